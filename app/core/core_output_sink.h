#pragma once

#include <QString>

#include <functional>

namespace vesk {

// Where directly started cores copy their output lines ("stdout" or "stderr", the line). Empty until the
// first setup installs the log writer; while empty, nothing is copied.
using CoreOutputSink = std::function<void(const QString &stream, const QString &line)>;
CoreOutputSink &coreOutputSink();

} // namespace vesk
