/*
 * Puts the owner's tag in front of each message and passes it to the BoardLogger call of the same
 * level.
 */
#include "log/file_logger.h"

#include "log/board_logger.h"

namespace vesk {

// A tag of net and the message up give [net] up; error and stack trace texts are passed on without
// it.
QString FileLogger::prefixed(const QString &message) const
{
    return QLatin1Char('[') + tag + QStringLiteral("] ") + message;
}

void FileLogger::debug(const QString &message) const
{
    BoardLogger::debug(prefixed(message));
}

void FileLogger::info(const QString &message) const
{
    BoardLogger::info(prefixed(message));
}

void FileLogger::warning(const QString &message, const std::optional<QString> &error) const
{
    BoardLogger::warning(prefixed(message), error);
}

void FileLogger::error(const QString &message, const std::optional<QString> &error,
                       const std::optional<QString> &stackTrace) const
{
    BoardLogger::error(prefixed(message), error, stackTrace);
}

} // namespace vesk
