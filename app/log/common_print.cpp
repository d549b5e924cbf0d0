#include "log/common_print.h"

#include "log/board_logger.h"
#include "log/file_log_sink.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"

namespace vesk {

CommonPrint &CommonPrint::instance()
{
    static CommonPrint print;
    return print;
}

void CommonPrint::log(const QString &message)
{
    const QString text = QStringLiteral("[") + QLatin1StringView(kLogDisplayName) + QStringLiteral("] ") + message;
    // The console and the in-app list are sanitised like the file: both are read, exported and quoted to support as
    // much as the file is, and a line must not carry a secret there that the file hides.
    const QString scrubbed = scrubForLog(text);
    printConsoleLine(scrubbed);
    // Logging never fails its caller: a failed file line is dropped and the in-app step still runs.
    try {
        FileLogSink::instance().write(formatLogTime(Clock::instance().now()) + QStringLiteral(" [APP    ] ") + text);
    } catch (...) {
    }
    if (hasInAppLogHook()) {
        try {
            addInAppLog({InAppLogLine::Level::app, scrubbed, formatInAppLogTime(Clock::instance().now())});
        } catch (...) {
        }
    }
}

} // namespace vesk
