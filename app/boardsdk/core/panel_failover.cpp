/*
 * Tries to rescue a request after a transport failure, either by repeating it through a SOCKS5
 * proxy or by moving it to another base URL. Both routes replay a copy of the failed request
 * through run and mark its extras, which is what bounds the repeats. The proxy route needs
 * settings that a background check stores once the proxy's address and port have been tested.
 * Switching the base URL drops those settings and raises baseUrlEpoch, so a check begun under the
 * old URL discards its result. These coroutines share the service state, which can change at each
 * co_await and is therefore read again afterwards.
 */
#include "boardsdk/core/panel_failover.h"

#include "boardsdk/core/http_service_state.h"
#include "boardsdk/core/one_shot_event.h"
#include "boardsdk/core/panel_client.h"
#include "boardsdk/core/sdk_logger.h"
#include "common/socks5_url.h"
#include "runtime/clock.h"
#include "runtime/launch.h"

#include <QCoroAbstractSocket>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

#include <exception>

namespace vesk::boardsdk {

namespace {

// The count travels in the request's extras: failures arriving with 0, 1 or 2 may switch, one
// arriving with 3 is rethrown.
constexpr int maxFailovers = 3;
constexpr qint64 failoverReuseMs = 2000;
// Outlasts the two timed steps of a check, 3000 ms for DNS plus 2000 ms for the probe, so a waiter
// normally sees the outcome of a slow check instead of giving up first.
constexpr std::chrono::milliseconds prewarmWait{6000};
constexpr std::chrono::milliseconds dnsLimit{3000};
constexpr std::chrono::milliseconds probeLimit{2000};

// Compares in upper case, so "get" counts as GET. POST and PATCH are not listed, and repeating
// them could apply a change twice.
bool isIdempotent(const QByteArray &method)
{
    static const QList<QByteArray> methods = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"};
    return methods.contains(method.toUpper());
}

// Accepts the name localhost or a literal loopback address. Other names give a null QHostAddress
// and return false, since nothing is resolved here.
bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

namespace detail {

// Derives panelAnswer from the reply body; a failure without a reply counts as no panel answer.
bool failoverApplies(const TransportFailure &failure)
{
    return failoverApplies(failure, failure.reply && HttpService::isPanelBusinessJson(failure.reply->body));
}

// Decides whether another base URL may be tried. Where the request may already have been
// processed, it has to be idempotent or, for receive timeouts and connection errors, marked
// replaySafe.
bool failoverApplies(const TransportFailure &failure, bool panelAnswer)
{
    const bool idempotent = isIdempotent(failure.request.method);
    switch (failure.kind) {
    case FailureKind::connectionTimeout:
    case FailureKind::sendTimeout:
    case FailureKind::badCertificate:
        return true;
    case FailureKind::receiveTimeout:
    case FailureKind::connectionError:
        return idempotent || failure.request.extras.replaySafe;
    case FailureKind::badResponse: {
        // Without a reply the status is 0, which matches neither rule below. A 503 moves a GET but
        // not a POST; a 429 moves either one, unless the panel itself gave the answer.
        const int status = failure.reply ? failure.reply->status : 0;
        if (status == 429) {
            return !panelAnswer;
        }
        return status >= 500 && status <= 599 && idempotent;
    }
    default:
        return false;
    }
}

} // namespace detail

// Repeats the request once through the proxy client. An empty result means the route was not taken
// or failed too; standard exceptions from the replay are logged here and do not reach the caller.
Task<std::optional<Json>> HttpService::State::tryFallbackRoute(std::shared_ptr<HttpService> self,
                                                               const TransportFailure &failure)
{
    const bool tls = failure.request.extras.tlsFallback;
    const QByteArray method = failure.request.method.toUpper();
    // A receive timeout leaves open whether the server acted, and so does a connection error
    // unless non-delivery is certain. A POST that timed out is therefore not repeated, while a GET
    // is. Just the method counts here; replaySafe is not consulted.
    const bool mayHaveArrived =
        failure.kind == FailureKind::receiveTimeout ||
        (failure.kind == FailureKind::connectionError && !HttpService::definitelyNotDelivered(failure));
    const bool refused = mayHaveArrived && !isIdempotent(method);
    if (refused) {
        SdkLogger::w(QStringLiteral("[BoardSDK] ") + QString::fromLatin1(method) +
                     QStringLiteral(" 遇 receiveTimeout(可能已送达服务端),不做 fallback 重放以防重复提交: ") +
                     failure.request.plainPathWithoutQuery());
    }
    // A certificate failure may enter without proxy settings and wait for a check below. A network
    // failure needs settings that are already stored, so it does not wait for one.
    const bool certCase = !tls && !refused && HttpService::isCertHandshakeError(failure);
    const bool networkCase = !tls && !refused && fallbackProxySettings && HttpService::isNetworkFailover(failure);
    if (!certCase && !networkCase) {
        co_return std::nullopt;
    }
    SdkLogger::w(QStringLiteral("[BoardSDK] [METRIC:fallback_triggered] ") +
                 (certCase ? QStringLiteral("🔓 TLS 握手失败")
                           : QStringLiteral("🛡 直连失败 (") + toString(failure.kind) +
                                 QStringLiteral(")，切兜底代理重试")) +
                 QStringLiteral(", 使用兜底客户端重试: ") + failure.message);
    if (!fallbackProxySettings && fallbackProxyUrl && !fallbackPrewarm) {
        SdkLogger::i(QStringLiteral(
            "[BoardSDK] [METRIC:fallback_prewarm_retry] 兜底代理 settings 为空, 触发 lazy retry prewarm"));
        startPrewarm(self);
    }
    // The check may have been started just now or earlier. The local copy keeps the event alive,
    // because the finishing check clears the member before it fires.
    if (fallbackPrewarm && !fallbackProxySettings) {
        auto pending = fallbackPrewarm;
        co_await pending->wait(pending, prewarmWait);
    }
    // Tested again after the wait: the check may have failed or timed out, or the service may have
    // been disposed meanwhile.
    if (!fallbackProxySettings || disposed) {
        // Without a proxy the fallback client would only repeat the direct attempt.
        SdkLogger::w(QStringLiteral("[BoardSDK] 兜底代理未就绪, 跳过兜底路由"));
        co_return std::nullopt;
    }
    // This reference points into the optional, which a failover can reset during run, so it must
    // not be used after the co_await below.
    const auto &proxy = *fallbackProxySettings;
    if (!fallbackClient) {
        auto settings = clientSettings(self, true);
        settings.idleClose = std::chrono::seconds(25);
        fallbackClient = std::make_unique<PanelClient>(std::move(settings));
    }
    // The proxy settings current at this request, not those of the client's first use.
    fallbackClient->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, proxy.address.toString(), proxy.port,
                                           proxy.username.value_or(QString()), proxy.password.value_or(QString())));
    PanelRequest request = failure.request;
    // Both cases above require this flag to be unset, so a replay that fails cannot enter the
    // proxy route a second time.
    request.extras.tlsFallback = true;
    std::optional<Json> result;
    QString error;
    try {
        result = co_await run(self, true, std::move(request));
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!result) {
        SdkLogger::e(QStringLiteral("[BoardSDK] 兜底客户端也失败"), error);
    }
    co_return result;
}

// Moves the service to the next base URL and replays the request there. Returns the replay's
// result or throws TransportError; a refusal before the switch rethrows the original failure and
// leaves the current URL as it was.
Task<Json> HttpService::State::failover(std::shared_ptr<HttpService> self, TransportFailure failure, bool panelAnswer)
{
    if (!detail::failoverApplies(failure, panelAnswer)) {
        SdkLogger::d(QStringLiteral("[HttpService] 故障转移不触发：type=") + toString(failure.kind) +
                     QStringLiteral(" status=") +
                     (failure.reply ? QString::number(failure.reply->status) : QStringLiteral("null")) +
                     QStringLiteral(" path=") + failure.request.plainPathWithoutQuery());
        throw TransportError(std::move(failure));
    }
    const int count = failure.request.extras.failoverCount;
    if (count >= maxFailovers) {
        SdkLogger::w(QStringLiteral("[HttpService] ⛔ 故障转移次数已达上限 (") + QString::number(count) +
                     QStringLiteral(")，放弃重试"));
        throw TransportError(std::move(failure));
    }
    std::optional<QString> candidate;
    const qint64 nowMs = Clock::instance().monotonicMs();
    // Failures close together follow one switch instead of each advancing to a further candidate:
    // 1999 ms after the last switch the target is reused, at 2000 ms a new one is looked up. A
    // reuse renews the time as well, so the window slides.
    if (lastFailoverAtMs && lastFailoverTarget && nowMs - *lastFailoverAtMs < failoverReuseMs) {
        candidate = lastFailoverTarget;
        SdkLogger::d(QStringLiteral("[HttpService] 复用 2s 窗口内的切换目标: ") + HttpService::maskHost(*candidate));
    } else if (options.nextBaseUrl) {
        // Concurrent failures share one lookup: the first creates the event, later ones find it
        // and wait for the same pendingResult.
        if (!pendingNextBaseUrl) {
            auto event = std::make_shared<OneShotEvent>();
            pendingNextBaseUrl = event;
            pendingResult.reset();
            // The lambda captures nothing and takes its state as parameters, which are copied into
            // the coroutine frame. Captures would dangle once this scope ends while the lookup is
            // still suspended.
            auto lookup = [](std::shared_ptr<HttpService> service, std::shared_ptr<OneShotEvent> done) -> Task<void> {
                auto &st = *service->state;
                std::optional<QString> value;
                try {
                    value = co_await st.options.nextBaseUrl();
                } catch (const std::exception &e) {
                    SdkLogger::w(QStringLiteral("[HttpService] nextBaseUrl failed: ") + QString::fromUtf8(e.what()));
                }
                // The result is stored before the event fires, so woken waiters find it. A lookup
                // that threw stores an empty value, which ends in the original failure being
                // rethrown.
                if (st.pendingNextBaseUrl == done) {
                    st.pendingResult = value;
                    st.pendingNextBaseUrl.reset();
                }
                done->fire();
            };
            launch(QStringLiteral("panel base-URL lookup"), lookup(self, event));
        }
        // Empty if the lookup already finished inside launch; the result is then read without
        // waiting.
        if (auto pending = pendingNextBaseUrl) {
            co_await pending->wait(pending);
        }
        candidate = pendingResult;
    }
    QString next = candidate.value_or(QString());
    if (next.endsWith(QLatin1Char('/'))) {
        next.chop(1);
    }
    const QUrl nextUrl(next);
    // Candidates come from the remote configuration and its mirrors; a plain-http one would carry the sign-in
    // password (a public path, sent without the token) in clear to whoever answers there.
    const bool secure =
        nextUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 || isLoopbackHost(nextUrl.host());
    if (next.isEmpty() || nextUrl.host().isEmpty() || !secure) {
        if (!next.isEmpty() && !nextUrl.host().isEmpty()) {
            SdkLogger::w(QStringLiteral("[HttpService] ⛔ 候选 URL 不是 https, 拒绝切换: ") +
                         HttpService::maskHost(next));
        }
        SdkLogger::w(QStringLiteral("[HttpService] ⛔ 无更多候选 URL，放弃重试"));
        throw TransportError(std::move(failure));
    }
    // Recorded before the replay suspends, so that requests failing in the meantime pick up this
    // target.
    lastFailoverAtMs = Clock::instance().monotonicMs();
    lastFailoverTarget = next;
    SdkLogger::w(QStringLiteral("[HttpService] 🔄 [") + toString(failure.kind) +
                 (failure.reply ? QLatin1Char('/') + QString::number(failure.reply->status) : QString()) +
                 QStringLiteral("] 故障，切换到候选 #") + QString::number(count + 1) + QStringLiteral(": ") +
                 HttpService::maskHost(next));
    currentBaseUrl = next;
    // No co_await separates the new URL, the cleared settings and the new epoch, so other
    // coroutines see them change together.
    fallbackProxySettings.reset();
    ++baseUrlEpoch;
    PanelRequest request = failure.request;
    request.baseUrl = next;
    request.extras.failoverCount = count + 1;
    // A request that was already on the proxy route stays on that client after the switch.
    const bool throughFallback = request.extras.tlsFallback && fallbackClient;
    std::optional<Json> result;
    std::optional<TransportFailure> replayFailure;
    try {
        result = co_await run(self, throughFallback, std::move(request));
    } catch (const TransportError &e) {
        replayFailure = e.failure;
    } catch (const std::exception &) {
        // An error that is not a transport failure carries no details to pass on, so the original
        // failure is reported instead.
        replayFailure = failure;
    }
    if (result) {
        co_return std::move(*result);
    }
    throw TransportError(std::move(*replayFailure));
}

// Requires fallbackProxyUrl to be set, as it is dereferenced here. The event is stored before the
// launch so that later callers can find the running check and wait for it.
void HttpService::State::startPrewarm(const std::shared_ptr<HttpService> &self)
{
    auto event = std::make_shared<OneShotEvent>();
    fallbackPrewarm = event;
    auto body = [](std::weak_ptr<HttpService> weak, QString url, std::shared_ptr<OneShotEvent> done) -> Task<void> {
        co_await prewarm(weak, url);
        // Clears the member only if it still belongs to this check, which lets a later failure
        // start a new one. Firing comes last and also happens after a failed check, so waiters are
        // released either way.
        if (const auto service = weak.lock(); service && service->state->fallbackPrewarm == done) {
            service->state->fallbackPrewarm.reset();
        }
        done->fire();
    };
    launch(QStringLiteral("panel fallback proxy check"), body(self, *fallbackProxyUrl, event));
}

// Tests the proxy and stores its settings on success; the other exits leave the stored settings
// untouched. The service is held weakly, so a slow lookup or probe does not prolong its life.
Task<void> HttpService::State::prewarm(std::weak_ptr<HttpService> weak, QString url)
{
    int epoch = 0;
    // The strong reference ends with this block, before the first wait; the epoch is kept to
    // detect a base URL switch during the check.
    if (const auto service = weak.lock()) {
        epoch = service->state->baseUrlEpoch;
    } else {
        co_return;
    }
    const auto parsed = HttpService::parseProxyConfig(url);
    // The proxy's host and credentials stay out of the log lines below: the URL carries the proxy's password, and
    // the host is where the user's traffic goes.
    if (!parsed || parsed->host.isEmpty()) {
        SdkLogger::w(QStringLiteral("[BoardSDK] ⚠️ 兜底代理 URL 异常，禁用兜底: ") +
                     SdkLogger::redactSecrets(HttpService::maskHost(url)));
        co_return;
    }
    bool portOk = false;
    const int port = parsed->port.toInt(&portOk);
    // The range check keeps the later casts to quint16 exact: 70000 would otherwise wrap to 4464.
    if (!portOk || port < 1 || port > 65535) {
        SdkLogger::w(QStringLiteral("[BoardSDK] ⚠️ 兜底代理端口异常 (") + parsed->port +
                     QStringLiteral(")，禁用兜底"));
        co_return;
    }
    const QString maskedHost = HttpService::maskHost(parsed->host);
    QHostAddress address(parsed->host);
    const bool local = parsed->host == QLatin1String("127.0.0.1") || parsed->host == QLatin1String("localhost");
    // Null means the host is a name and not a literal address, so it has to be resolved first.
    if (address.isNull()) {
        // Event and result are shared with the callback, so both stay valid for as long as it
        // exists.
        auto resolved = std::make_shared<OneShotEvent>();
        auto info = std::make_shared<QHostInfo>();
        auto context = std::make_unique<QObject>();
        QHostInfo::lookupHost(parsed->host, context.get(), [resolved, info](const QHostInfo &result) {
            *info = result;
            resolved->fire();
        });
        const bool inTime = co_await resolved->wait(resolved, dnsLimit);
        // Destroying the context drops a callback that is still outstanding after the timeout. In
        // that case info was not filled in, which is why inTime is tested before it.
        context.reset();
        if (!inTime || info->error() != QHostInfo::NoError) {
            SdkLogger::w(QStringLiteral("[BoardSDK] ⚠️ 兜底代理域名 ") + maskedHost +
                         QStringLiteral(" DNS 失败 (") + (inTime ? info->errorString() : QStringLiteral("timeout")) +
                         QStringLiteral(")，禁用兜底"));
            co_return;
        }
        if (info->addresses().isEmpty()) {
            SdkLogger::w(QStringLiteral("[BoardSDK] ⚠️ 兜底代理域名 ") + maskedHost +
                         QStringLiteral(" DNS 返空，禁用兜底"));
            co_return;
        }
        address = HttpService::preferIpv4(info->addresses());
        SdkLogger::i(QStringLiteral("[BoardSDK] 🌐 兜底代理域名 ") + maskedHost + QStringLiteral(" → [ip]"));
    }
    // Tests that the TCP port accepts a connection; no SOCKS handshake is made, so wrong
    // credentials go unnoticed here. The two local spellings skip the probe.
    if (!local) {
        QTcpSocket socket;
        socket.connectToHost(address, static_cast<quint16>(port));
        const bool connected = co_await qCoro(socket).waitForConnected(probeLimit);
        if (!connected) {
            SdkLogger::w(QStringLiteral("[BoardSDK] ⚠️ 兜底代理 socks5://") + maskedHost + QLatin1Char(':') +
                         parsed->port + QStringLiteral(" 连不上 (") + socket.errorString() +
                         QStringLiteral(")，禁用兜底"));
            co_return;
        }
        socket.abort();
    }
    const auto service = weak.lock();
    if (!service || service->state->disposed) {
        co_return;
    }
    auto &s = *service->state;
    // With epoch 4 at the start and 5 now, a failover has cleared the settings in between, and
    // storing this result would undo that.
    if (s.baseUrlEpoch != epoch) {
        SdkLogger::i(QStringLiteral("[BoardSDK] 🛡 兜底代理预检完成但 epoch 已变 (") +
                     QString::number(epoch) + QStringLiteral("→") + QString::number(s.baseUrlEpoch) +
                     QStringLiteral("), 丢弃结果 (baseUrl 已切换)"));
        co_return;
    }
    // Stores the resolved address, so the proxy client is given an IP and need not look up the
    // name again.
    s.fallbackProxySettings =
        detail::ProxySettings{address, static_cast<quint16>(port), parsed->username, parsed->password};
    SdkLogger::i(QStringLiteral("[BoardSDK] 🛡 兜底代理预检通过: socks5://") + maskedHost + QLatin1Char(':') +
                 parsed->port + QStringLiteral(" (auth=") +
                 (parsed->username ? QStringLiteral("true") : QStringLiteral("false")) +
                 QStringLiteral(", localhost=") + (local ? QStringLiteral("true") : QStringLiteral("false")) +
                 QStringLiteral(")"));
}

// The port stays text here; prewarm converts it and checks its range.
std::optional<HttpService::ProxyConfig> HttpService::parseProxyConfig(const QString &url)
{
    const auto parsed = parseSocks5Url(url);
    if (!parsed) {
        return std::nullopt;
    }
    return ProxyConfig{parsed->host, parsed->port, parsed->username, parsed->password};
}

// Takes the first IPv4 address, else the first of any kind; an empty list gives a null address.
QHostAddress HttpService::preferIpv4(const QList<QHostAddress> &addresses)
{
    for (const auto &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            return address;
        }
    }
    return addresses.value(0);
}

} // namespace vesk::boardsdk
