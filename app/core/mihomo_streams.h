#pragma once

#include "runtime/clock.h"
#include "runtime/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace vesk {

// Samples of the core's live streams. Numbers may come as integers or decimals and are truncated; a key present
// with a value that is not a number is an error (FormatException).
struct TrafficSample {
    qint64 up = 0;
    qint64 down = 0;
    bool operator==(const TrafficSample &) const = default;
};
struct MemorySample {
    qint64 inuse = 0;
    qint64 oslimit = 0;
    bool operator==(const MemorySample &) const = default;
};
struct LogSample {
    QString level = QStringLiteral("info");
    QString payload;
    bool operator==(const LogSample &) const = default;
};

// One listened stream: connects when made, reconnects after failures (1 s, 2 s … 5 s, then 5 s; the count
// starts again after each delivered sample) and gives up after ten reconnects in a row. Destroying it cancels
// it: the socket closes and nothing more is delivered.
class CoreStreamSubscription {
public:
    static constexpr int maxReconnects = 10;

    using Deliver = std::function<void(const Json &object)>; // throws on a sample it cannot parse
    CoreStreamSubscription(QUrl url, std::optional<QString> secret, Deliver deliver, std::function<void()> onDone);
    ~CoreStreamSubscription();
    CoreStreamSubscription(const CoreStreamSubscription &) = delete;
    CoreStreamSubscription &operator=(const CoreStreamSubscription &) = delete;

    void cancel();
    bool isDone() const { return done; }
    // Reconnects in a row since the last delivered sample.
    int attempts() const { return attemptCount; }
    // Between a failure and the next attempt.
    bool isWaiting() const { return backoff.isActive(); }

private:
    void connectNow();
    void fail();
    void onText(const QString &text);

    QUrl address;
    std::optional<QString> secretText;
    Deliver deliver;
    std::function<void()> onDone;
    QPointer<QWebSocket> socket;
    Timer backoff;
    int attemptCount = 0;
    bool done = false;
    bool cancelled = false;
    // A listener may drop the subscription from inside its own callback.
    std::shared_ptr<int> life = std::make_shared<int>(0);
};

// The client of the core's three streams for one subscription.
class MihomoStreams {
public:
    MihomoStreams(QString host, int port, std::optional<QString> secret);

    using Done = std::function<void()>;
    std::unique_ptr<CoreStreamSubscription> traffic(std::function<void(const TrafficSample &)> onSample,
                                                    Done onDone = {}) const;
    std::unique_ptr<CoreStreamSubscription> memory(std::function<void(const MemorySample &)> onSample,
                                                   Done onDone = {}) const;
    std::unique_ptr<CoreStreamSubscription> logs(std::function<void(const LogSample &)> onSample,
                                                 Done onDone = {}) const;

    static TrafficSample parseTraffic(const Json &object);
    static MemorySample parseMemory(const Json &object);
    static LogSample parseLog(const Json &object);

    // "ws://host:port"
    QString baseAddress() const { return base; }

private:
    QString base;
    std::optional<QString> secretText;
};

} // namespace vesk
