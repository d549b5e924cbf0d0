#include "log/log_cid.h"

#include "runtime/clock.h"

namespace vesk {

QString newLogCid(const QString &prefix)
{
    // Only the event loop makes ids; uniqueness within a run comes from the counter, the time
    // part only helps to tell runs apart.
    static quint64 counter = 0;
    ++counter;
    const qint64 ms = Clock::instance().now().toMSecsSinceEpoch();
    return prefix + QLatin1Char('-') + QString::number(counter, 36) + QLatin1Char('-') +
           QString::number(ms % 46656, 36);
}

std::optional<QString> currentLogCid()
{
    const QString &id = currentAsyncContext().logCid;
    if (id.isEmpty()) {
        return std::nullopt;
    }
    return id;
}

} // namespace vesk
