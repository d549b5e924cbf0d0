#include "boardsdk/core/http_service.h"

#include "boardsdk/core/auth_interceptor.h"
#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/one_shot_event.h"
#include "boardsdk/core/panel_client.h"
#include "boardsdk/core/response_guard.h"
#include "boardsdk/core/sdk_logger.h"
#include "boardsdk/core/server_clock.h"
#include "boardsdk/core/token_manager.h"
#include "common/socks5_url.h"
#include "runtime/clock.h"
#include "runtime/launch.h"

#include <QCoroAbstractSocket>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

#include <stdexcept>

namespace vesk::boardsdk {

namespace {

HttpService::ContentLanguageProvider &contentLanguageProvider()
{
    static HttpService::ContentLanguageProvider provider;
    return provider;
}

HttpService::InvalidCertificateObserver &invalidCertificateObserver()
{
    static HttpService::InvalidCertificateObserver observer;
    return observer;
}

constexpr int maxFailovers = 3;
constexpr qint64 failoverReuseMs = 2000;
constexpr std::chrono::milliseconds prewarmWait{6000};
constexpr std::chrono::milliseconds dnsLimit{3000};
constexpr std::chrono::milliseconds probeLimit{2000};

QString jsonText(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// The body as JSON when it looks like JSON and decodes; else none (it is then kept as text).
std::optional<Json> parseBody(const QByteArray &body)
{
    const QByteArray trimmed = body.trimmed();
    if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) {
        return std::nullopt;
    }
    Json parsed = Json::parse(trimmed.constBegin(), trimmed.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

QString bodyKindName(const std::optional<Json> &parsed, const QByteArray &body)
{
    if (!parsed) {
        return body.isEmpty() ? QStringLiteral("empty") : QStringLiteral("String");
    }
    return parsed->is_object()  ? QStringLiteral("Map")
           : parsed->is_array() ? QStringLiteral("List")
                                : QStringLiteral("other");
}

bool isIdempotent(const QByteArray &method)
{
    static const QList<QByteArray> methods = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"};
    return methods.contains(method.toUpper());
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString withoutQuery(const QString &path)
{
    const auto q = path.indexOf(QLatin1Char('?'));
    return q < 0 ? path : path.left(q);
}

// A request line for the log: method and masked URL, never the query.
QString logTarget(const PanelRequest &request)
{
    return QString::fromLatin1(request.method) + QLatin1Char(' ') +
           HttpService::maskHost(request.baseUrl + withoutQuery(request.path));
}

bool isAuthPath(const QString &path)
{
    const QString lower = path.toLower();
    return lower.contains(QLatin1String("passport")) || lower.contains(QLatin1String("/auth/"));
}

struct ProxySettings {
    QHostAddress address;
    quint16 port = 0;
    std::optional<QString> username;
    std::optional<QString> password;
};

} // namespace

struct HttpService::State {
    Options options;
    QString initialBaseUrl;
    QString currentBaseUrl;
    std::unique_ptr<PanelClient> client;
    std::unique_ptr<PanelClient> fallbackClient;
    std::unique_ptr<AuthInterceptor> authInterceptor;
    std::optional<QString> expectedCertificate;
    bool certificateLoadFailed = false;
    std::optional<qint64> lastFailoverAtMs;
    std::optional<QString> lastFailoverTarget;
    // The candidate lookup in flight, shared by every request that fails over meanwhile.
    std::shared_ptr<OneShotEvent> pendingNextBaseUrl;
    std::optional<QString> pendingResult;
    std::optional<ProxySettings> fallbackProxySettings;
    int baseUrlEpoch = 0;
    std::shared_ptr<OneShotEvent> fallbackPrewarm;
    std::optional<QString> fallbackProxyUrl;
    bool disposed = false;
};

// The service's stages, kept out of the public header.
struct HttpServiceAccess {
    static bool verifyCertificate(HttpService::State &s, const QSslCertificate &certificate, const QString &host,
                                  int port);
    static void loadCertificate(HttpService::State &s);
    static PanelClient::Settings clientSettings(const std::shared_ptr<HttpService> &self, bool viaProxy);
    static Task<Json> run(std::shared_ptr<HttpService> self, bool fallback, PanelRequest request);
    static Task<std::optional<Json>> tryFallbackRoute(std::shared_ptr<HttpService> self,
                                                      const TransportFailure &failure);
    static Task<Json> failover(std::shared_ptr<HttpService> self, TransportFailure failure);
    static Task<void> prewarm(std::weak_ptr<HttpService> weak, QString url);
    static void startPrewarm(const std::shared_ptr<HttpService> &self);
    static TransportFailure handleClientError(TransportFailure failure);
    static bool failoverApplies(const TransportFailure &failure);
    static Task<Json> send(std::shared_ptr<HttpService> self, PanelRequest request);
};

// ---- certificates

void HttpServiceAccess::loadCertificate(HttpService::State &s)
{
    const auto &config = s.options.config;
    SdkLogger::i(QStringLiteral("[HttpService] 📋 开始加载证书..."));
    SdkLogger::i(QStringLiteral("[HttpService]   - 证书固定: ") +
                 (config.enableCertificatePinning ? QStringLiteral("true") : QStringLiteral("false")));
    SdkLogger::i(QStringLiteral("[HttpService]   - 证书路径: ") +
                 config.certificateAssetPath.value_or(QStringLiteral("null")));
    if (!config.certificateAssetPath || config.certificateAssetPath->isEmpty()) {
        s.certificateLoadFailed = true;
        s.expectedCertificate.reset();
        SdkLogger::w(QStringLiteral("[HttpService] ⚠️ 证书路径未配置"));
        return;
    }
    SdkLogger::i(QStringLiteral("[HttpService] 🔄 正在从 assets 加载证书: ") + *config.certificateAssetPath);
    QFile file(*config.certificateAssetPath);
    if (!file.open(QIODevice::ReadOnly)) {
        s.certificateLoadFailed = true;
        s.expectedCertificate.reset();
        SdkLogger::e(QStringLiteral("[HttpService] ❌ 证书加载失败！"));
        SdkLogger::e(QStringLiteral("[HttpService]   - 错误: ") + file.errorString());
        SdkLogger::e(QStringLiteral("[HttpService]   - 所有 HTTPS 连接将被拒绝"));
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    s.expectedCertificate = text;
    s.certificateLoadFailed = false;
    SdkLogger::i(QStringLiteral("[HttpService] ✅ 证书加载成功！"));
    SdkLogger::i(QStringLiteral("[HttpService]   - 证书内容长度: ") + QString::number(text.size()) +
                 QStringLiteral(" 字符"));
    SdkLogger::i(QStringLiteral("[HttpService]   - 证书前100字符: ") + text.left(100));
}

bool HttpServiceAccess::verifyCertificate(HttpService::State &s, const QSslCertificate &certificate,
                                          const QString &host, int port)
{
    const QString where = host + QLatin1Char(':') + QString::number(port);
    try {
        SdkLogger::i(QStringLiteral("[HttpService] 🔐 开始验证证书: ") + where);
        if (s.certificateLoadFailed) {
            SdkLogger::e(QStringLiteral("[HttpService] ❌ 证书加载失败，拒绝连接"));
            throw CertificateException(QStringLiteral("Certificate pinning is enabled but certificate failed to load. "
                                                      "Refusing connection for security reasons."));
        }
        if (!s.expectedCertificate) {
            SdkLogger::e(QStringLiteral("[HttpService] ❌ 证书固定已启用但未加载期望证书"));
            throw CertificateException(QStringLiteral("Certificate pinning is enabled but no expected certificate is "
                                                      "available. Refusing connection for security reasons."));
        }
        if (certificate.isNull()) {
            throw CertificateException(QStringLiteral("Certificate verification failed for ") + where +
                                       QStringLiteral(". The server presented no certificate."));
        }
        SdkLogger::i(QStringLiteral("[HttpService] 📜 服务器证书信息:"));
        SdkLogger::i(QStringLiteral("[HttpService]   - 主体: ") + certificate.subjectDisplayName());
        SdkLogger::i(QStringLiteral("[HttpService]   - 签发者: ") + certificate.issuerDisplayName());
        SdkLogger::i(QStringLiteral("[HttpService]   - 有效期: ") + certificate.effectiveDate().toString(Qt::ISODate) +
                     QStringLiteral(" ~ ") + certificate.expiryDate().toString(Qt::ISODate));
        const QString expected = *s.expectedCertificate;
        const QString actual = QString::fromLatin1(certificate.toPem());
        SdkLogger::i(QStringLiteral("[HttpService] 🔍 比较证书指纹..."));
        SdkLogger::i(QStringLiteral("[HttpService]   - 期望证书长度: ") + QString::number(expected.size()) +
                     QStringLiteral(" 字符"));
        SdkLogger::i(QStringLiteral("[HttpService]   - 服务器证书长度: ") + QString::number(actual.size()) +
                     QStringLiteral(" 字符"));
        static const QRegularExpression space(QStringLiteral("\\s+"));
        const QString a = QString(expected).remove(space);
        const QString b = QString(actual).remove(space);
        SdkLogger::i(QStringLiteral("[HttpService]   - 标准化后期望证书长度: ") + QString::number(a.size()));
        SdkLogger::i(QStringLiteral("[HttpService]   - 标准化后服务器证书长度: ") + QString::number(b.size()));
        if (a == b) {
            SdkLogger::i(QStringLiteral("[HttpService] ✅ 证书验证成功！"));
            return true;
        }
        SdkLogger::e(QStringLiteral("[HttpService] ❌ 证书不匹配！"));
        SdkLogger::e(QStringLiteral("[HttpService]   - 期望证书前100字符: ") + a.left(100));
        SdkLogger::e(QStringLiteral("[HttpService]   - 服务器证书前100字符: ") + b.left(100));
        throw CertificateException(QStringLiteral("Certificate verification failed for ") + where +
                                   QStringLiteral(". The certificate does not match the expected certificate."));
    } catch (const std::exception &e) {
        SdkLogger::e(QStringLiteral("[HttpService] ⛔ 证书验证异常: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

PanelClient::Settings HttpServiceAccess::clientSettings(const std::shared_ptr<HttpService> &self, bool viaProxy)
{
    PanelClient::Settings settings;
    const auto &config = self->state->options.config;
    settings.userAgent = config.userAgent.value_or(QStringLiteral("Vesk-SDK")).toUtf8();
    settings.viaProxy = viaProxy;
    settings.pinning = config.enableCertificatePinning;
    std::weak_ptr<HttpService> weak = self;
    settings.verifyPinned = [weak](const QSslCertificate &certificate, const QString &host, int port) {
        const auto service = weak.lock();
        return service && verifyCertificate(*service->state, certificate, host, port);
    };
    return settings;
}

// ---- the stages

TransportFailure HttpServiceAccess::handleClientError(TransportFailure failure)
{
    if (!failure.reply) {
        return failure;
    }
    const int status = failure.reply->status;
    const QString fallbackText = QStringLiteral("请求失败 (状态码: ") + QString::number(status) + QStringLiteral(")");
    const QString method = QString::fromLatin1(failure.request.method);
    const QString path = failure.request.plainPathWithoutQuery();
    const auto parsed = parseBody(failure.reply->body);
    SdkLogger::w(QStringLiteral("[HttpService] Error Response (") + method + QLatin1Char(' ') + path +
                 QStringLiteral(", status: ") + QString::number(status) + QStringLiteral(", type: ") +
                 bodyKindName(parsed, failure.reply->body) + QStringLiteral(")"));
    QString message = fallbackText;
    const auto present = [](const Json &map, const char *key) {
        const auto it = map.find(key);
        return it != map.end() && !it->is_null() && !jsonText(*it).isEmpty();
    };
    if (parsed && parsed->is_object()) {
        if (present(*parsed, "message")) {
            message = jsonText((*parsed)["message"]);
        } else if (present(*parsed, "error")) {
            const Json &error = (*parsed)["error"];
            message = error.is_string() || error.is_object() ? jsonText(error) : fallbackText;
        } else if (parsed->contains("data") && (*parsed)["data"].is_string()) {
            message = jsonText((*parsed)["data"]);
        }
    } else if (!parsed && !failure.reply->body.isEmpty()) {
        const QString text = QString::fromUtf8(failure.reply->body);
        if (looksLikeHtml(text) || text.size() > 200) {
            message = status >= 500 && status <= 599
                          ? QStringLiteral("服务器繁忙或暂时不可用,请稍后重试;若持续出现,请联系客服")
                          : QStringLiteral("服务器返回异常(可能被 CDN 拦截或网络中间设备干扰),请稍后重试或联系客服");
        } else {
            message = text;
        }
    }
    SdkLogger::w(QStringLiteral("[HttpService] Extracted error message (") + method + QLatin1Char(' ') + path +
                 QStringLiteral("): ") + message);
    failure.error = message;
    failure.message = message;
    return failure;
}

Task<Json> HttpServiceAccess::run(std::shared_ptr<HttpService> self, bool fallback, PanelRequest request)
{
    auto &s = *self->state;
    // Request phase. A failure here goes straight to the caller, past every error stage.
    if (s.options.pathEncoder) {
        std::optional<QString> encoded;
        QString failureText;
        try {
            const QString plain = request.extras.mwPlain.value_or(
                composeMiddlewarePlain(request.path, request.query, s.options.apiPrefix));
            request.extras.mwPlain = plain;
            encoded = co_await s.options.pathEncoder(plain);
        } catch (const std::exception &e) {
            failureText = QString::fromUtf8(e.what());
        }
        if (!encoded) {
            SdkLogger::w(QStringLiteral("[HttpService] 中间件路径加密失败,fail-closed 拒绝请求(不降级明文): ") +
                         failureText);
            TransportFailure f;
            f.request = request;
            f.kind = FailureKind::other;
            f.error = QStringLiteral("middleware_path_encrypt_failed: ") + failureText;
            f.message = QStringLiteral("路径加密失败,已按 fail-closed 阻断(避免泄露明文面板路径)");
            throw TransportError(std::move(f));
        }
        request.path = *encoded;
        request.query.clear();
    }
    const QString shownPath = request.plainPathWithoutQuery();
    if (!fallback) {
        const QString line = QStringLiteral("[BoardSDK] 📡 ") + logTarget(request);
        isAuthPath(shownPath) ? SdkLogger::i(line) : SdkLogger::d(line);
        if (const auto &provider = contentLanguageProvider()) {
            if (const auto language = provider(); language && !language->isEmpty()) {
                request.headers.removeIf([](const auto &h) { return h.first == "Content-Language"; });
                request.headers.append({QByteArrayLiteral("Content-Language"), language->toUtf8()});
            }
        }
    }
    request.headers.removeIf([](const auto &h) { return h.first == "Authorization"; });
    co_await s.authInterceptor->onRequest(request);

    PanelClient *client = fallback ? s.fallbackClient.get() : s.client.get();
    std::optional<TransportFailure> failed;
    PanelReply reply;
    try {
        if (!client) {
            throw TransportError(TransportFailure{request, FailureKind::connectionError, std::nullopt, std::nullopt,
                                                  QStringLiteral("Connection closed before the request was sent")});
        }
        reply = co_await client->send(request);
    } catch (const TransportError &e) {
        failed = e.failure;
    }
    if (!failed) {
        const auto okHook = s.options.onBaseUrlOk;
        if (!fallback) {
            const auto date = reply.header("date");
            ServerClock::recordDateHeader(date ? std::optional<QString>(QString::fromLatin1(*date)) : std::nullopt);
        }
        if (okHook) {
            try {
                okHook(request.baseUrl);
            } catch (...) {
                // The hook only marks the address healthy; the reply stands whatever it does.
            }
        }
        if (!fallback && isAuthPath(shownPath)) {
            SdkLogger::i(QStringLiteral("[BoardSDK] ✅ ") + QString::fromLatin1(request.method) + QLatin1Char(' ') +
                         shownPath + QStringLiteral(" → HTTP ") + QString::number(reply.status));
        }
        co_return HttpService::normalizeResponse(reply.body);
    }
    // Error phase.
    TransportFailure failure = std::move(*failed);
    if (!fallback) {
        if (failure.reply) {
            if (const auto date = failure.reply->header("date")) {
                ServerClock::recordDateHeader(QString::fromLatin1(*date));
            }
        }
        if (auto routed = co_await tryFallbackRoute(self, failure)) {
            co_return std::move(*routed);
        }
        failure = handleClientError(std::move(failure));
    }
    co_await s.authInterceptor->onError(failure);
    co_return co_await HttpServiceAccess::failover(self, std::move(failure));
}

Task<std::optional<Json>> HttpServiceAccess::tryFallbackRoute(std::shared_ptr<HttpService> self,
                                                              const TransportFailure &failure)
{
    auto &s = *self->state;
    const bool tls = failure.request.extras.tlsFallback;
    const QByteArray method = failure.request.method.toUpper();
    const bool mayHaveArrived =
        failure.kind == FailureKind::receiveTimeout ||
        (failure.kind == FailureKind::connectionError && !HttpService::definitelyNotDelivered(failure));
    const bool refused = mayHaveArrived && !isIdempotent(method);
    if (refused) {
        SdkLogger::w(QStringLiteral("[BoardSDK] ") + QString::fromLatin1(method) +
                     QStringLiteral(" 遇 receiveTimeout(可能已送达服务端),不做 fallback 重放以防重复提交: ") +
                     failure.request.plainPathWithoutQuery());
    }
    const bool certCase = !tls && !refused && HttpService::isCertHandshakeError(failure);
    const bool networkCase = !tls && !refused && s.fallbackProxySettings && HttpService::isNetworkFailover(failure);
    if (!certCase && !networkCase) {
        co_return std::nullopt;
    }
    SdkLogger::w(QStringLiteral("[BoardSDK] [METRIC:fallback_triggered] ") +
                 (certCase ? QStringLiteral("🔓 TLS 握手失败")
                           : QStringLiteral("🛡 直连失败 (") + toString(failure.kind) +
                                 QStringLiteral(")，切兜底代理重试")) +
                 QStringLiteral(", 使用兜底客户端重试: ") + failure.message);
    if (!s.fallbackProxySettings && s.fallbackProxyUrl && !s.fallbackPrewarm) {
        SdkLogger::i(QStringLiteral(
            "[BoardSDK] [METRIC:fallback_prewarm_retry] 兜底代理 settings 为空, 触发 lazy retry prewarm"));
        startPrewarm(self);
    }
    if (s.fallbackPrewarm && !s.fallbackProxySettings) {
        auto pending = s.fallbackPrewarm;
        co_await pending->wait(pending, prewarmWait);
    }
    if (!s.fallbackProxySettings || s.disposed) {
        // Without a proxy the fallback client would only repeat the direct attempt.
        SdkLogger::w(QStringLiteral("[BoardSDK] 兜底代理未就绪, 跳过兜底路由"));
        co_return std::nullopt;
    }
    const auto &proxy = *s.fallbackProxySettings;
    if (!s.fallbackClient) {
        s.fallbackClient = std::make_unique<PanelClient>(clientSettings(self, true));
    }
    // The proxy settings current at this request, not those of the client's first use.
    s.fallbackClient->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, proxy.address.toString(), proxy.port,
                                             proxy.username.value_or(QString()), proxy.password.value_or(QString())));
    PanelRequest request = failure.request;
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

bool HttpServiceAccess::failoverApplies(const TransportFailure &failure)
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
        const int status = failure.reply ? failure.reply->status : 0;
        if (status == 429) {
            return !HttpService::isPanelBusinessJson(failure.reply->body);
        }
        return status >= 500 && status <= 599 && idempotent;
    }
    default:
        return false;
    }
}

Task<Json> HttpServiceAccess::failover(std::shared_ptr<HttpService> self, TransportFailure failure)
{
    auto &s = *self->state;
    if (!failoverApplies(failure)) {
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
    if (s.lastFailoverAtMs && s.lastFailoverTarget && nowMs - *s.lastFailoverAtMs < failoverReuseMs) {
        candidate = s.lastFailoverTarget;
        SdkLogger::d(QStringLiteral("[HttpService] 复用 2s 窗口内的切换目标: ") + HttpService::maskHost(*candidate));
    } else if (s.options.nextBaseUrl) {
        if (!s.pendingNextBaseUrl) {
            auto event = std::make_shared<OneShotEvent>();
            s.pendingNextBaseUrl = event;
            s.pendingResult.reset();
            auto lookup = [](std::shared_ptr<HttpService> service, std::shared_ptr<OneShotEvent> done) -> Task<void> {
                auto &st = *service->state;
                std::optional<QString> value;
                try {
                    value = co_await st.options.nextBaseUrl();
                } catch (const std::exception &e) {
                    SdkLogger::w(QStringLiteral("[HttpService] nextBaseUrl failed: ") + QString::fromUtf8(e.what()));
                }
                if (st.pendingNextBaseUrl == done) {
                    st.pendingResult = value;
                    st.pendingNextBaseUrl.reset();
                }
                done->fire();
            };
            launch(QStringLiteral("panel base-URL lookup"), lookup(self, event));
        }
        if (auto pending = s.pendingNextBaseUrl) {
            co_await pending->wait(pending);
        }
        candidate = s.pendingResult;
    }
    QString next = candidate.value_or(QString());
    if (next.endsWith(QLatin1Char('/'))) {
        next.chop(1);
    }
    const QUrl nextUrl(next);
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
    s.lastFailoverAtMs = Clock::instance().monotonicMs();
    s.lastFailoverTarget = next;
    SdkLogger::w(QStringLiteral("[HttpService] 🔄 [") + toString(failure.kind) +
                 (failure.reply ? QLatin1Char('/') + QString::number(failure.reply->status) : QString()) +
                 QStringLiteral("] 故障，切换到候选 #") + QString::number(count + 1) + QStringLiteral(": ") +
                 HttpService::maskHost(next));
    s.currentBaseUrl = next;
    s.fallbackProxySettings.reset();
    ++s.baseUrlEpoch;
    PanelRequest request = failure.request;
    request.baseUrl = next;
    request.extras.failoverCount = count + 1;
    const bool throughFallback = request.extras.tlsFallback && s.fallbackClient;
    std::optional<Json> result;
    std::optional<TransportFailure> replayFailure;
    try {
        result = co_await run(self, throughFallback, std::move(request));
    } catch (const TransportError &e) {
        replayFailure = e.failure;
    } catch (const std::exception &) {
        replayFailure = failure;
    }
    if (result) {
        co_return std::move(*result);
    }
    throw TransportError(std::move(*replayFailure));
}

void HttpServiceAccess::startPrewarm(const std::shared_ptr<HttpService> &self)
{
    auto &s = *self->state;
    auto event = std::make_shared<OneShotEvent>();
    s.fallbackPrewarm = event;
    auto body = [](std::weak_ptr<HttpService> weak, QString url, std::shared_ptr<OneShotEvent> done) -> Task<void> {
        co_await prewarm(weak, url);
        if (const auto service = weak.lock(); service && service->state->fallbackPrewarm == done) {
            service->state->fallbackPrewarm.reset();
        }
        done->fire();
    };
    launch(QStringLiteral("panel fallback proxy check"), body(self, *s.fallbackProxyUrl, event));
}

Task<void> HttpServiceAccess::prewarm(std::weak_ptr<HttpService> weak, QString url)
{
    int epoch = 0;
    if (const auto service = weak.lock()) {
        epoch = service->state->baseUrlEpoch;
    } else {
        co_return;
    }
    const auto parsed = HttpService::parseProxyConfig(url);
    if (!parsed || parsed->host.isEmpty()) {
        SdkLogger::w(QStringLiteral("[BoardSDK] ⚠️ 兜底代理 URL 异常，禁用兜底: ") +
                     SdkLogger::redactSecrets(HttpService::maskHost(url)));
        co_return;
    }
    bool portOk = false;
    const int port = parsed->port.toInt(&portOk);
    if (!portOk || port < 1 || port > 65535) {
        SdkLogger::w(QStringLiteral("[BoardSDK] ⚠️ 兜底代理端口异常 (") + parsed->port +
                     QStringLiteral(")，禁用兜底"));
        co_return;
    }
    const QString maskedHost = HttpService::maskHost(parsed->host);
    QHostAddress address(parsed->host);
    const bool local = parsed->host == QLatin1String("127.0.0.1") || parsed->host == QLatin1String("localhost");
    if (address.isNull()) {
        auto resolved = std::make_shared<OneShotEvent>();
        auto info = std::make_shared<QHostInfo>();
        auto context = std::make_unique<QObject>();
        QHostInfo::lookupHost(parsed->host, context.get(), [resolved, info](const QHostInfo &result) {
            *info = result;
            resolved->fire();
        });
        const bool inTime = co_await resolved->wait(resolved, dnsLimit);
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
    if (s.baseUrlEpoch != epoch) {
        SdkLogger::i(QStringLiteral("[BoardSDK] 🛡 兜底代理预检完成但 epoch 已变 (") +
                     QString::number(epoch) + QStringLiteral("→") + QString::number(s.baseUrlEpoch) +
                     QStringLiteral("), 丢弃结果 (baseUrl 已切换)"));
        co_return;
    }
    s.fallbackProxySettings = ProxySettings{address, static_cast<quint16>(port), parsed->username, parsed->password};
    SdkLogger::i(QStringLiteral("[BoardSDK] 🛡 兜底代理预检通过: socks5://") + maskedHost + QLatin1Char(':') +
                 parsed->port + QStringLiteral(" (auth=") +
                 (parsed->username ? QStringLiteral("true") : QStringLiteral("false")) +
                 QStringLiteral(", localhost=") + (local ? QStringLiteral("true") : QStringLiteral("false")) +
                 QStringLiteral(")"));
}

Task<Json> HttpServiceAccess::send(std::shared_ptr<HttpService> self, PanelRequest request)
{
    std::optional<Json> envelope;
    std::exception_ptr error;
    try {
        envelope = co_await run(self, false, std::move(request));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const BoardException &) {
            throw;
        } catch (const TransportError &e) {
            const auto &f = e.failure;
            if (!f.reply) {
                throw NetworkException(f.error && !f.error->isEmpty() ? *f.error
                                       : !f.message.isEmpty()         ? f.message
                                                                      : toString(f.kind));
            }
            const QString message = !f.message.isEmpty()             ? f.message
                                    : f.error && !f.error->isEmpty() ? *f.error
                                                                     : QStringLiteral("请求失败");
            if (f.reply->status == 401) {
                throw AuthException(message);
            }
            throw ApiException(message, f.reply->status);
        } catch (const std::exception &e) {
            throw ApiException(QString::fromUtf8(e.what()));
        }
    }
    Json body = std::move(*envelope);
    if (body.is_object()) {
        if (const auto it = body.find("success"); it != body.end() && it->is_boolean() && !it->get<bool>()) {
            const auto message = body.find("message");
            throw ApiException(message == body.end() || message->is_null() ? QStringLiteral("请求失败")
                                                                           : jsonText(*message));
        }
    }
    co_return body;
}

// ---- the public face

QString PanelRequest::plainPathWithoutQuery() const
{
    return withoutQuery(extras.mwPlain.value_or(path));
}

std::optional<QByteArray> PanelReply::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return std::nullopt;
}

QString toString(FailureKind kind)
{
    switch (kind) {
    case FailureKind::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case FailureKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case FailureKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case FailureKind::badCertificate:
        return QStringLiteral("badCertificate");
    case FailureKind::badResponse:
        return QStringLiteral("badResponse");
    case FailureKind::cancelled:
        return QStringLiteral("cancel");
    case FailureKind::connectionError:
        return QStringLiteral("connectionError");
    case FailureKind::other:
        break;
    }
    return QStringLiteral("unknown");
}

HttpService::HttpService(Options options) : state(std::make_unique<State>())
{
    state->initialBaseUrl = options.baseUrl;
    state->currentBaseUrl = options.baseUrl;
    state->options = std::move(options);
}

HttpService::~HttpService()
{
    if (state->client) {
        state->client->close();
    }
    if (state->fallbackClient) {
        state->fallbackClient->close();
    }
}

Task<std::shared_ptr<HttpService>> HttpService::create(Options options)
{
    if (!options.baseUrl.isEmpty() && QUrl(options.baseUrl).host().isEmpty()) {
        throw std::invalid_argument("base URL has no host: " + options.baseUrl.toStdString());
    }
    std::shared_ptr<HttpService> service(new HttpService(std::move(options)));
    auto &s = *service->state;
    if (s.options.config.enableCertificatePinning) {
        HttpServiceAccess::loadCertificate(s);
    }
    const auto &proxyUrl = s.options.config.fallbackProxyUrl;
    if (proxyUrl && !proxyUrl->isEmpty()) {
        s.fallbackProxyUrl = *proxyUrl;
        HttpServiceAccess::startPrewarm(service);
    }
    s.authInterceptor = std::make_unique<AuthInterceptor>(s.options.tokenManager, s.options.useBearerPrefix);
    s.client = std::make_unique<PanelClient>(HttpServiceAccess::clientSettings(service, false));
    co_return service;
}

Task<Json> HttpService::getRequest(QString path, RequestExtras extra)
{
    PanelRequest request;
    request.method = "GET";
    request.baseUrl = state->currentBaseUrl;
    request.path = state->options.apiPrefix + path;
    request.extras = std::move(extra);
    co_return co_await HttpServiceAccess::send(shared_from_this(), std::move(request));
}

Task<Json> HttpService::postRequest(QString path, Json body, RequestExtras extra,
                                    std::optional<std::chrono::milliseconds> receiveTimeout)
{
    PanelRequest request;
    request.method = "POST";
    request.baseUrl = state->currentBaseUrl;
    request.path = state->options.apiPrefix + path;
    request.body = std::move(body);
    request.receiveTimeout = receiveTimeout;
    request.extras = std::move(extra);
    co_return co_await HttpServiceAccess::send(shared_from_this(), std::move(request));
}

QString HttpService::currentBaseUrl() const
{
    return state->currentBaseUrl;
}

const QString &HttpService::apiPrefix() const
{
    return state->options.apiPrefix;
}

std::shared_ptr<TokenManager> HttpService::tokenManager() const
{
    return state->options.tokenManager;
}

void HttpService::dispose()
{
    state->disposed = true;
    if (state->client) {
        state->client->close();
    }
    if (state->fallbackClient) {
        state->fallbackClient->close();
    }
    state->fallbackProxySettings.reset();
    state->fallbackProxyUrl.reset();
    state->fallbackPrewarm.reset();
    state->pendingNextBaseUrl.reset();
}

void HttpService::setContentLanguageProvider(ContentLanguageProvider provider)
{
    contentLanguageProvider() = std::move(provider);
}

void HttpService::setInvalidCertificateObserver(InvalidCertificateObserver observer)
{
    invalidCertificateObserver() = std::move(observer);
}

QString HttpService::maskHost(const QString &host)
{
    if (host.isEmpty()) {
        return host;
    }
    static const QRegularExpression digitsAndDots(QStringLiteral("^[0-9.]+$"));
    if (digitsAndDots.match(host).hasMatch() || host.contains(QLatin1Char(':'))) {
        return QStringLiteral("[ip]");
    }
    if (!host.contains(QLatin1Char('.'))) {
        return host.left(1) + QStringLiteral("***");
    }
    const QStringList labels = host.split(QLatin1Char('.'));
    return labels.first().left(1) + QStringLiteral("***.") + labels.last();
}

bool HttpService::isPanelBusinessJson(const Json &body)
{
    if (body.is_object()) {
        const auto it = body.find("message");
        return it != body.end() && it->is_string();
    }
    if (body.is_string()) {
        return isPanelBusinessJson(QByteArray::fromStdString(body.get<std::string>()));
    }
    return false;
}

bool HttpService::isPanelBusinessJson(const QByteArray &bodyText)
{
    qsizetype start = 0;
    while (start < bodyText.size() && QChar::isSpace(static_cast<uchar>(bodyText.at(start)))) {
        ++start;
    }
    if (start == bodyText.size() || bodyText.at(start) != '{') {
        return false;
    }
    const Json parsed = Json::parse(bodyText.constBegin() + start, bodyText.constEnd(), nullptr, false);
    return !parsed.is_discarded() && isPanelBusinessJson(parsed);
}

Json HttpService::normalizeResponse(const QByteArray &bodyText)
{
    const auto parsed = parseBody(bodyText);
    const Json body = parsed ? *parsed : Json(bodyText.toStdString());
    const auto field = [&body](const char *key) {
        const auto it = body.find(key);
        return it == body.end() ? Json() : *it;
    };
    if (body.is_object()) {
        if (body.contains("status")) {
            Json envelope = Json::object();
            envelope["success"] = body["status"].is_string() && body["status"].get<std::string>() == "success";
            envelope["status"] = field("status");
            envelope["message"] = field("message");
            envelope["data"] = field("data");
            envelope["total"] = field("total");
            return envelope;
        }
        if (body.contains("success")) {
            return body;
        }
        if (body.contains("data")) {
            Json envelope = body;
            envelope["success"] = true;
            return envelope;
        }
        if (body.contains("message")) {
            Json envelope = Json::object();
            envelope["success"] = false;
            envelope["message"] = field("message");
            return envelope;
        }
    }
    Json envelope = Json::object();
    envelope["success"] = true;
    envelope["data"] = body;
    return envelope;
}

std::optional<HttpService::ProxyConfig> HttpService::parseProxyConfig(const QString &url)
{
    const auto parsed = parseSocks5Url(url);
    if (!parsed) {
        return std::nullopt;
    }
    return ProxyConfig{parsed->host, parsed->port, parsed->username, parsed->password};
}

QHostAddress HttpService::preferIpv4(const QList<QHostAddress> &addresses)
{
    for (const auto &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            return address;
        }
    }
    return addresses.value(0);
}

bool HttpService::definitelyNotDelivered(const TransportFailure &failure)
{
    if (failure.tlsError) {
        return true;
    }
    const QString text = (failure.error.value_or(QString()) + QLatin1Char(' ') + failure.message).toLower();
    for (const auto *needle : {"failed host lookup", "connection refused", "network is unreachable", "no route to host",
                               "no address associated with hostname"}) {
        if (text.contains(QLatin1String(needle))) {
            return true;
        }
    }
    return false;
}

bool HttpService::isNetworkFailover(const TransportFailure &failure)
{
    switch (failure.kind) {
    case FailureKind::connectionError:
    case FailureKind::connectionTimeout:
    case FailureKind::sendTimeout:
    case FailureKind::receiveTimeout:
    case FailureKind::badCertificate:
        return true;
    default:
        return false;
    }
}

bool HttpService::isCertHandshakeError(const TransportFailure &failure)
{
    if (!failure.tlsHandshake || !failure.error) {
        return false;
    }
    for (const auto *needle : {"CERTIFICATE_VERIFY_FAILED", "unable to get local issuer certificate",
                               "self signed certificate", "certificate has expired", "hostname mismatch"}) {
        if (failure.error->contains(QLatin1String(needle))) {
            return true;
        }
    }
    return false;
}

namespace {
QString dataFailure(const Json &envelope, const QString &label, const QString &lastReason)
{
    const auto data = envelope.find("data");
    QString reason;
    if (data != envelope.end() && data->is_string() && !data->get<std::string>().empty()) {
        reason = jsonText(*data);
    } else if (const auto message = envelope.find("message"); message != envelope.end() && !message->is_null()) {
        reason = jsonText(*message);
    } else {
        reason = lastReason;
    }
    return label + QStringLiteral("失败：") + reason;
}
} // namespace

Json requireDataMap(const Json &envelope, const QString &label)
{
    const auto data = envelope.find("data");
    if (data != envelope.end() && data->is_object()) {
        return *data;
    }
    throw ApiException(dataFailure(envelope, label, QStringLiteral("响应数据为空")));
}

std::optional<Json> requireDataMapNullable(const Json &envelope, const QString &label)
{
    const auto data = envelope.find("data");
    if (data == envelope.end() || data->is_null()) {
        return std::nullopt;
    }
    if (data->is_object()) {
        return *data;
    }
    throw ApiException(dataFailure(envelope, label, QStringLiteral("响应数据格式异常")));
}

} // namespace vesk::boardsdk
