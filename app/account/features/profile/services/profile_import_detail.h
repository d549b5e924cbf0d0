#pragma once

#include "log/file_logger.h"
#include "models/profile.h"
#include "runtime/clock.h"
#include "runtime/launch.h"

#include <QString>

#include <exception>

// What the import service's own files share; nothing else includes it.
namespace vesk::account::import_detail {

// One log tag for the whole import, whichever file writes the line.
inline const FileLogger logger(QStringLiteral("profile_import_service"));

inline QString textOf(std::exception_ptr error)
{
    return describeError(error);
}

inline QString elapsedSince(qint64 startedMs)
{
    return QString::number(Clock::instance().monotonicMs() - startedMs);
}

inline QString labelOrId(const models::Profile &profile)
{
    return profile.label.value_or(profile.id);
}

} // namespace vesk::account::import_detail
