#pragma once

// The core's log lines on their way into the client: the message bus they travel on, the rule that keeps routine
// connection noise out of the user's notices, the throttle that keeps one error from flooding them, and the watch
// that turns a burst of failed dials into one diagnostic report.

#include "enum/enum.h"
#include "models/common.h"
#include "runtime/json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {

// True for core error lines that are routine (health checks, torn-down connections, listeners already bound) and
// must not become notices. Case-sensitive substring tests only: this runs for every core log line.
bool isCoreLogNotifyNoise(const QString &payload);

// Lets one notice text through at most once per window; remembers at most kMaxTexts texts.
class CoreNotifyThrottle {
public:
    static constexpr std::chrono::milliseconds kWindow{10'000};
    static constexpr int kMaxTexts = 64;

    // True when the text may be shown now; records it as shown.
    bool shouldNotify(const QString &text);
    int rememberedTexts() const { return static_cast<int>(lastShown.size()); }

private:
    QMap<QString, qint64> lastShown; // monotonic ms
};

using models::DialOutbound;
using models::DialReason;
using models::DialTransport;

struct DialFailureKey {
    DialTransport transport = DialTransport::other;
    DialOutbound outbound = DialOutbound::proxy;
    DialReason reason = DialReason::other;

    // "tcp/proxy/io_timeout"
    QString tag() const;
    bool operator==(const DialFailureKey &) const = default;
};

// The counts of one window, in the order the keys first appeared.
using DialFailureSnapshot = std::vector<std::pair<DialFailureKey, int>>;

// The key of a failed dial ("... error: ... dial <outbound> ..."); none for any other line.
std::optional<DialFailureKey> classifyDialFailure(const QString &line);

// Counts failed dials in 120 s windows and hands out one snapshot when a window reaches 30, at most once per
// 1800 s. Cancelled dials are the client's own doing and never count.
class DialFailureWatch {
public:
    static constexpr int kThreshold = 30;
    static constexpr std::chrono::milliseconds kWindow{120'000};
    static constexpr std::chrono::milliseconds kReportGap{1'800'000};

    std::optional<DialFailureSnapshot> feed(const QString &line);
    int total() const;
    void reset();

private:
    DialFailureSnapshot counts;
    std::optional<qint64> windowStart; // monotonic ms
    std::optional<qint64> lastReport;
};

// The process-wide watch.
DialFailureWatch &dialFailureWatch();

// "dial_fail_total", "dial_fail_kinds", "dial_fail_dominant" and "dial_fail_dominant_count"; empty for an empty
// snapshot. Among keys with the same highest count the first seen is the dominant one.
QMap<QString, QString> dialFailureTags(const DialFailureSnapshot &snapshot);
// "tcp/proxy/io_timeout×12 tcp/direct/connection_refused×3"
QString dialFailureDetail(const DialFailureSnapshot &snapshot);

// One handler per message type; only log messages are ever produced.
class AppMessageListener {
public:
    virtual ~AppMessageListener() = default;
    virtual void onLog(const models::Log &log) = 0;
};

// The core-message bus: maps added here reach the registered listeners in order of arrival, each map once, the
// listeners in registration order. A map added by a listener is handled after the current one.
class MihomoMessage {
public:
    void add(const Json &message);
    void addListener(AppMessageListener *listener);
    void removeListener(AppMessageListener *listener);
    int listenerCount() const { return static_cast<int>(listeners.size()); }

private:
    void dispatch(const Json &message);

    QList<AppMessageListener *> listeners;
    std::deque<Json> pending;
    bool dispatching = false;
};

// The process-wide bus.
MihomoMessage &clashMessage();

} // namespace vesk
