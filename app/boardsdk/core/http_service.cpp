/*
 * Carries a panel request from the public GET and POST calls to an envelope or an exception. Those
 * calls fill in a request and pass it to send, which awaits run. There the path is encoded,
 * headers are set and a client sends; a failure goes through the fallback route, the failure
 * reading and then failover. What escapes is sorted by send into the SDK's exception types. All
 * stages share one State, and the waiting ones hold the service by shared pointer. Services come
 * from create, because run uses the interceptor without a check.
 */
#include "boardsdk/core/http_service.h"

#include "boardsdk/core/auth_interceptor.h"
#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service_state.h"
#include "boardsdk/core/middleware_path.h"
#include "boardsdk/core/panel_client.h"
#include "boardsdk/core/panel_reply.h"
#include "boardsdk/core/sdk_logger.h"
#include "boardsdk/core/server_clock.h"
#include "runtime/worker.h"

#include <QRegularExpression>
#include <QSslCertificate>
#include <QUrl>

#include <exception>
#include <stdexcept>

namespace vesk::boardsdk {

namespace {

HttpService::ContentLanguageProvider &contentLanguageProvider()
{
    // Built on first use, so it does not depend on the initialisation order of other statics; the
    // setter and run share this one object.
    static HttpService::ContentLanguageProvider provider;
    return provider;
}

HttpService::InvalidCertificateObserver &invalidCertificateObserver()
{
    static HttpService::InvalidCertificateObserver observer;
    return observer;
}

QString withoutQuery(const QString &path)
{
    const auto q = path.indexOf(QLatin1Char('?'));
    return q < 0 ? path : path.left(q);
}

// A request line for the log: method and masked URL, never the query.
QString logTarget(const PanelRequest &request)
{
    // maskHost gets the whole URL here, and the colon after the scheme is enough for it to answer
    // "[ip]", so a usual line reads "GET [ip]".
    return QString::fromLatin1(request.method) + QLatin1Char(' ') +
           HttpService::maskHost(request.baseUrl + withoutQuery(request.path));
}

bool isAuthPath(const QString &path)
{
    // Lower case first, so "/Passport/login" matches too. The result only picks log levels and
    // whether a success is logged.
    const QString lower = path.toLower();
    return lower.contains(QLatin1String("passport")) || lower.contains(QLatin1String("/auth/"));
}

Task<detail::FailureReading> readFailureOffLoop(std::optional<PanelReply> reply)
{
    // Without a reply there is no body to read, and the default reading stands for that.
    if (!reply) {
        co_return detail::FailureReading{};
    }
    // The lambda owns copies of the body and status, so the worker does not reach into this
    // coroutine's frame.
    Task<detail::FailureReading> reading = onWorkerFor(
        reply->body.size(), [body = reply->body, status = reply->status] { return detail::readFailure(body, status); });
    co_return co_await reading;
}

TransportFailure handleClientError(TransportFailure failure, const detail::FailureReading &reading)
{
    // A failure without a reply keeps the client's own error text, which the later decisions look
    // at.
    if (!failure.reply) {
        return failure;
    }
    const QString method = QString::fromLatin1(failure.request.method);
    const QString path = failure.request.plainPathWithoutQuery();
    SdkLogger::w(QStringLiteral("[HttpService] Error Response (") + method + QLatin1Char(' ') + path +
                 QStringLiteral(", status: ") + QString::number(failure.reply->status) + QStringLiteral(", type: ") +
                 reading.bodyKind + QStringLiteral(")"));
    const QString &message = reading.message;
    SdkLogger::w(QStringLiteral("[HttpService] Extracted error message (") + method + QLatin1Char(' ') + path +
                 QStringLiteral("): ") + message);
    // Both fields get the panel's text, since send prefers the message when there is a reply and
    // other readers may take the error.
    failure.error = message;
    failure.message = message;
    return failure;
}

} // namespace

// ---- the public face

QString PanelRequest::plainPathWithoutQuery() const
{
    return withoutQuery(extras.mwPlain.value_or(path));
}

std::optional<QByteArray> PanelReply::header(const QByteArray &lowerName) const
{
    // Compares bytes exactly, so the caller must pass the name in lower case; of repeated headers
    // the first one wins.
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return std::nullopt;
}

HttpService::HttpService(Options options) : state(std::make_unique<State>())
{
    // Copied before the options are moved from on the next line.
    state->currentBaseUrl = options.baseUrl;
    state->options = std::move(options);
}

// Defined here because the unique_ptr needs the complete State to delete it. Closing again after
// dispose does no harm, as a closed client has already given up its manager.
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
    // An empty base URL is let through. A text such as "example.com" without a scheme parses as a
    // path, has no host and is refused.
    if (!options.baseUrl.isEmpty() && QUrl(options.baseUrl).host().isEmpty()) {
        throw std::invalid_argument("base URL has no host: " + options.baseUrl.toStdString());
    }
    // The constructor is protected, so make_shared cannot call it. The clients are made afterwards
    // because their settings need a weak reference to the finished shared pointer.
    std::shared_ptr<HttpService> service(new HttpService(std::move(options)));
    auto &s = *service->state;
    if (s.options.config.enableCertificatePinning) {
        s.pinning.loadCertificate(s.options.config);
    }
    const auto &proxyUrl = s.options.config.fallbackProxyUrl;
    if (proxyUrl && !proxyUrl->isEmpty()) {
        s.fallbackProxyUrl = *proxyUrl;
        s.startPrewarm(service);
    }
    s.authInterceptor = std::make_unique<AuthInterceptor>(s.options.tokenManager, s.options.useBearerPrefix);
    s.client = std::make_unique<PanelClient>(s.clientSettings(service, false));
    co_return service;
}

Task<Json> HttpService::getRequest(QString path, RequestExtras extra)
{
    PanelRequest request;
    request.method = "GET";
    // The base URL is fixed when the request is built; a later switch of the current one does not
    // alter this copy.
    request.baseUrl = state->currentBaseUrl;
    // Plain joining with no slash added: "/api/v1" and "/user/info" give "/api/v1/user/info".
    request.path = state->options.apiPrefix + path;
    request.extras = std::move(extra);
    co_return co_await state->send(shared_from_this(), std::move(request));
}

Task<Json> HttpService::postRequest(QString path, Json body, RequestExtras extra,
                                    std::optional<std::chrono::milliseconds> receiveTimeout)
{
    PanelRequest request;
    request.method = "POST";
    request.baseUrl = state->currentBaseUrl;
    request.path = state->options.apiPrefix + path;
    request.body = std::move(body);
    // When empty, the client's configured receive time-out applies.
    request.receiveTimeout = receiveTimeout;
    request.extras = std::move(extra);
    co_return co_await state->send(shared_from_this(), std::move(request));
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
    // Set before the clients close: aborting a reply finishes it, so a waiting request may
    // continue while this method is still running. The closed clients stay in place and answer
    // later sends with a connection error.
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
    // An empty function switches the header off, since run tests the provider before calling it.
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
    // The colon test covers IPv6 addresses and also anything with a port or a scheme.
    if (digitsAndDots.match(host).hasMatch() || host.contains(QLatin1Char(':'))) {
        return QStringLiteral("[ip]");
    }
    if (!host.contains(QLatin1Char('.'))) {
        return host.left(1) + QStringLiteral("***");
    }
    const QStringList labels = host.split(QLatin1Char('.'));
    // "panel.example.com" becomes "p***.com"; the labels between are dropped.
    return labels.first().left(1) + QStringLiteral("***.") + labels.last();
}

// ---- the run

PanelClient::Settings HttpService::State::clientSettings(const std::shared_ptr<HttpService> &self, bool viaProxy) const
{
    PanelClient::Settings settings;
    const auto &config = options.config;
    settings.userAgent = config.userAgent.value_or(QStringLiteral("Vesk-SDK")).toUtf8();
    // A client marked this way never overrides the platform's certificate errors, even for the
    // pinned certificate; the pin check itself still applies to both clients.
    settings.viaProxy = viaProxy;
    settings.pinning = config.enableCertificatePinning;
    std::weak_ptr<HttpService> weak = self;
    settings.verifyPinned = [weak](const QSslCertificate &certificate, const QString &host, int port) {
        const auto service = weak.lock();
        // Once the service is gone the lock yields null and the certificate counts as refused.
        return service && service->state->pinning.verifyCertificate(certificate, host, port);
    };
    return settings;
}

// One pass of a request through all stages. With `fallback` set it uses the proxy client and skips
// the logging, language, clock and fallback-route steps, so a fallback pass cannot start another
// one.
Task<Json> HttpService::State::run(std::shared_ptr<HttpService> self, bool fallback, PanelRequest request)
{
    // Request phase. A failure here goes straight to the caller, past every error stage.
    if (options.pathEncoder) {
        std::optional<QString> encoded;
        QString failureText;
        try {
            // On a replay the path is already encoded, so the plain path kept from the first pass
            // is used; composing again would encode the encoded text.
            const QString plain =
                request.extras.mwPlain.value_or(composeMiddlewarePlain(request.path, request.query, options.apiPrefix));
            request.extras.mwPlain = plain;
            encoded = co_await options.pathEncoder(plain);
        } catch (const std::exception &e) {
            failureText = QString::fromUtf8(e.what());
        }
        if (!encoded) {
            SdkLogger::w(QStringLiteral("[HttpService] 中间件路径加密失败,fail-closed 拒绝请求(不降级明文): ") +
                         failureText);
            // No reply and a non-empty error: send turns this into a NetworkException whose text
            // starts with "middleware_path_encrypt_failed". No client has been touched by then.
            TransportFailure f;
            f.request = request;
            f.kind = FailureKind::other;
            f.error = QStringLiteral("middleware_path_encrypt_failed: ") + failureText;
            f.message = QStringLiteral("路径加密失败,已按 fail-closed 阻断(避免泄露明文面板路径)");
            throw TransportError(std::move(f));
        }
        request.path = *encoded;
        // The parameters are already inside the encoded path; left here, the client would append
        // them again in plain text.
        request.query.clear();
    }
    const QString shownPath = request.plainPathWithoutQuery();
    if (!fallback) {
        const QString line = QStringLiteral("[BoardSDK] 📡 ") + logTarget(request);
        isAuthPath(shownPath) ? SdkLogger::i(line) : SdkLogger::d(line);
        if (const auto &provider = contentLanguageProvider()) {
            if (const auto language = provider(); language && !language->isEmpty()) {
                // A replayed request may still carry the header from its earlier pass, and
                // appending alone would leave two.
                request.headers.removeIf([](const auto &h) { return h.first == "Content-Language"; });
                request.headers.append({QByteArrayLiteral("Content-Language"), language->toUtf8()});
            }
        }
    }
    // Drops the value left by an earlier pass, so the interceptor starts without an old token.
    request.headers.removeIf([](const auto &h) { return h.first == "Authorization"; });
    co_await authInterceptor->onRequest(request);

    PanelClient *sender = fallback ? fallbackClient.get() : client.get();
    std::optional<TransportFailure> failed;
    PanelReply reply;
    try {
        if (!sender) {
            // Same kind and text as a closed client reports, so later stages handle a missing
            // client alike.
            throw TransportError(TransportFailure{request, FailureKind::connectionError, std::nullopt, std::nullopt,
                                                  QStringLiteral("Connection closed before the request was sent")});
        }
        reply = co_await sender->send(request);
    } catch (const TransportError &e) {
        // Copied out because a coroutine may not await inside a catch handler, and the error phase
        // does. Other exception types skip that phase and go to send.
        failed = e.failure;
    }
    if (!failed) {
        const auto okHook = options.onBaseUrlOk;
        if (!fallback) {
            const auto date = reply.header("date");
            ServerClock::recordDateHeader(date ? std::optional<QString>(QString::fromLatin1(*date)) : std::nullopt);
        }
        if (okHook) {
            try {
                // The address this request used, not the current one, which may have moved during
                // the wait.
                okHook(request.baseUrl);
            } catch (...) {
                // The hook only marks the address healthy; the reply stands whatever it does.
            }
        }
        if (!fallback && isAuthPath(shownPath)) {
            SdkLogger::i(QStringLiteral("[BoardSDK] ✅ ") + QString::fromLatin1(request.method) + QLatin1Char(' ') +
                         shownPath + QStringLiteral(" → HTTP ") + QString::number(reply.status));
        }
        // A body may be as large as the caps allow, seconds of parsing: the runtime's rule sends it to a worker.
        const QByteArray body = std::move(reply.body);
        // The bytes are implicitly shared, so the worker's copy costs no second buffer.
        Task<Json> normalizing = onWorkerFor(body.size(), [body] { return HttpService::normalizeResponse(body); });
        co_return co_await normalizing;
    }
    // Error phase.
    TransportFailure failure = std::move(*failed);
    if (!fallback) {
        if (failure.reply) {
            if (const auto date = failure.reply->header("date")) {
                ServerClock::recordDateHeader(QString::fromLatin1(*date));
            }
        }
        // Tried before the failure is read or the base URL switched. An empty result means the
        // route gave no envelope, and the normal error handling goes on.
        if (auto routed = co_await tryFallbackRoute(self, failure)) {
            co_return std::move(*routed);
        }
    }
    // The body is read once, off the event loop; both the message extraction and failover use the
    // result.
    Task<detail::FailureReading> reading = readFailureOffLoop(failure.reply);
    const detail::FailureReading read = co_await reading;
    if (!fallback) {
        failure = handleClientError(std::move(failure), read);
    }
    // Runs after the message was replaced and before failover, so on the main pass the interceptor
    // sees the panel's own text.
    co_await authInterceptor->onError(failure);
    co_return co_await failover(self, std::move(failure), read.panelAnswer);
}

Task<Json> HttpService::State::send(std::shared_ptr<HttpService> self, PanelRequest request)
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
            // Handled ahead of the general case below, so an SDK exception keeps its type and is
            // not wrapped again.
            throw;
        } catch (const TransportError &e) {
            const auto &f = e.failure;
            if (!f.reply) {
                // Without a reply the underlying error comes first, then the message, then the
                // kind's name: a refused connection reads "SocketException: Connection refused"
                // rather than Qt's wording.
                throw NetworkException(f.error && !f.error->isEmpty() ? *f.error
                                       : !f.message.isEmpty()         ? f.message
                                                                      : toString(f.kind));
            }
            // With a reply the order is reversed, as the message holds the text extracted from the
            // body. Status 401 becomes an AuthException; 422, say, an ApiException carrying 422.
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
        // A good HTTP status can still carry a refusal: a body with "success" false and "message"
        // "expired" throws ApiException "expired", without a status. A missing or non-boolean
        // "success" passes as it is.
        if (const auto it = body.find("success"); it != body.end() && it->is_boolean() && !it->get<bool>()) {
            const auto message = body.find("message");
            throw ApiException(message == body.end() || message->is_null() ? QStringLiteral("请求失败")
                                                                           : detail::jsonText(*message));
        }
    }
    co_return body;
}

} // namespace vesk::boardsdk
