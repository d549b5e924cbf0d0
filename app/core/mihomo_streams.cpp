/*
 * Keeps WebSocket connections to the core's live streams and turns their JSON messages into typed
 * samples. MihomoStreams chooses address and parser; the subscription it returns owns the socket
 * and runs a loop in which connectNow opens it, onText delivers samples, and fail drops it and
 * schedules connectNow again. A listener may destroy the subscription from its callback, so code
 * that runs after a callback checks `life` before touching a member, or touches none.
 */
#include "core/mihomo_streams.h"

#include "common/core_executable.h"
#include "runtime/exceptions.h"
#include "runtime/json.h"
#include "runtime/launch.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QWebSocket>

#include <algorithm>
#include <chrono>

namespace vesk {

namespace {

// A missing key counts as 0, so {"up": 12.7} parses as up 12 and down 0.
qint64 integerOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (const auto whole = json::integerPart(*it))
        return *whole;
    if (it->is_number())
        throw FormatException(QStringLiteral("\"%1\" is out of range").arg(QString::fromLatin1(key)));
    throw FormatException(QStringLiteral("\"%1\" is not a number").arg(QString::fromLatin1(key)));
}

// Unlike in integerOf, null counts as missing here and gives the fallback.
QString fieldText(const Json &object, const char *key, const QString &fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw FormatException(QStringLiteral("\"%1\" is not a text").arg(QString::fromLatin1(key)));
    return json::toQString(*it);
}

} // namespace

CoreStreamSubscription::CoreStreamSubscription(QUrl url, std::optional<QString> secret, Deliver deliver,
                                               std::function<void()> onDone)
    : address(std::move(url)), secretText(std::move(secret)), deliver(std::move(deliver)), onDone(std::move(onDone))
{
    connectNow();
}

CoreStreamSubscription::~CoreStreamSubscription()
{
    cancel();
}

void CoreStreamSubscription::cancel()
{
    // Set first, so that connectNow and fail do nothing from now on. `done` stays as it was and
    // onDone is not called.
    cancelled = true;
    backoff.stop();
    if (QWebSocket *old = socket) {
        socket = nullptr;
        // Signals are cut before the abort, which could otherwise report a disconnect and lead
        // into fail. Deletion is deferred because this can run inside a signal of the same socket.
        old->disconnect();
        old->abort();
        old->deleteLater();
    }
}

void CoreStreamSubscription::connectNow()
{
    if (cancelled || done)
        return;
    auto *ws = new QWebSocket;
    // Stored before the signals are connected, since the handlers below act only while their
    // socket is the current one.
    socket = ws;
    // The controller is on this machine: never through a proxy.
    ws->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this, ws](const QString &text) {
        if (ws == socket)
            runGuarded(QStringLiteral("core stream"), [&] { onText(text); });
    });
    // One broken connection can raise both signals; fail clears `socket` on the first, so it is
    // counted once.
    const auto lost = [this, ws] {
        if (ws == socket)
            fail();
    };
    QObject::connect(ws, &QWebSocket::disconnected, ws, lost);
    QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), ws, lost);
    QNetworkRequest request(address);
    if (secretText && !secretText->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + secretText->toUtf8());
    ws->open(request);
}

void CoreStreamSubscription::onText(const QString &text)
{
    if (text.isEmpty())
        return;
    const auto decoded = json::parse(text);
    // Text that is not JSON breaks the connection, while valid JSON other than an object is
    // skipped without touching the count.
    if (!decoded) {
        fail();
        return;
    }
    if (!decoded->is_object())
        return;
    // Held on the stack, so it can still be asked after `deliver` has destroyed the subscription.
    const std::weak_ptr<int> alive = life;
    try {
        deliver(*decoded);
    } catch (const std::exception &) {
        // A sample that does not parse ends this connection like a broken one.
        if (!alive.expired())
            fail();
        return;
    }
    if (!alive.expired())
        attemptCount = 0;
}

// Drops the current socket, then either plans the next attempt or gives up for good.
void CoreStreamSubscription::fail()
{
    if (QWebSocket *old = socket) {
        socket = nullptr;
        old->disconnect();
        old->abort();
        old->deleteLater();
    }
    if (cancelled || done)
        return;
    ++attemptCount;
    // Failures 1 to 10 wait 1, 2, 3, 4 and then six times 5 seconds, 40 in all; the eleventh in a
    // row ends the subscription. Only a delivered sample resets the count, so a connection that
    // opens and drops without one still moves towards the limit.
    if (attemptCount > maxReconnects) {
        // Set before the callback, which may already ask isDone or destroy the subscription;
        // nothing is touched after it.
        done = true;
        if (onDone)
            onDone();
        return;
    }
    backoff.start(std::chrono::seconds(std::min(attemptCount, 5)), [this] { connectNow(); });
}

MihomoStreams::MihomoStreams(QString host, int port, std::optional<QString> secret)
    : base(QStringLiteral("ws://%1:%2").arg(host).arg(port)), secretText(std::move(secret))
{
}

std::unique_ptr<CoreStreamSubscription> MihomoStreams::traffic(std::function<void(const TrafficSample &)> onSample,
                                                               Done onDone) const
{
    // The subscription gets its own address and secret, so it may outlive this object. The base
    // has no trailing slash, so the path must start with one. Parsing runs inside `deliver`, so a
    // FormatException reaches onText and onSample is not called for that message.
    return std::make_unique<CoreStreamSubscription>(
        QUrl(base + QString::fromLatin1(coreTrafficPath)), secretText,
        [onSample = std::move(onSample)](const Json &object) { onSample(parseTraffic(object)); }, std::move(onDone));
}

std::unique_ptr<CoreStreamSubscription> MihomoStreams::memory(std::function<void(const MemorySample &)> onSample,
                                                              Done onDone) const
{
    return std::make_unique<CoreStreamSubscription>(
        QUrl(base + QString::fromLatin1(coreMemoryPath)), secretText,
        [onSample = std::move(onSample)](const Json &object) { onSample(parseMemory(object)); }, std::move(onDone));
}

std::unique_ptr<CoreStreamSubscription> MihomoStreams::logs(std::function<void(const LogSample &)> onSample,
                                                            Done onDone) const
{
    return std::make_unique<CoreStreamSubscription>(
        QUrl(base + QString::fromLatin1(coreLogsPath)), secretText,
        [onSample = std::move(onSample)](const Json &object) { onSample(parseLog(object)); }, std::move(onDone));
}

TrafficSample MihomoStreams::parseTraffic(const Json &object)
{
    return {integerOf(object, "up"), integerOf(object, "down")};
}

MemorySample MihomoStreams::parseMemory(const Json &object)
{
    return {integerOf(object, "inuse"), integerOf(object, "oslimit")};
}

LogSample MihomoStreams::parseLog(const Json &object)
{
    return {fieldText(object, "type", QStringLiteral("info")), fieldText(object, "payload", QString())};
}

} // namespace vesk
