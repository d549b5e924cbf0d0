#pragma once

#include "desktop/log_export.h"

namespace vesk {

class ProviderContainer;

// What an export of the running client gathers: the connectivity self-test over the current connection, the
// in-app log of this run and the version. Every entry point (the tools page, the desktop shell) exports the same.
LogExportSources appLogExportSources(ProviderContainer &container);

} // namespace vesk
