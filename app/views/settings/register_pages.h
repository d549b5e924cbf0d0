#pragma once

namespace vesk {

// Makes the tools page (with the network settings and the override editor it opens) known to the shell.
void registerSettingsPages();

} // namespace vesk
