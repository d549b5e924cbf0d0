/*
 * Downloads a subscription document for an update and steps through other routes when the direct
 * request fails. fetchForUpdate notes the network gate's generation and starts fetchWithFallbacks,
 * which tries a direct request, then either the SOCKS5 proxy or repeated direct requests, and last
 * the running core's local port. Each of those requests ends in downloadWithProxy, which resumes
 * from reply signals or a timer. Failures travel as exception_ptr, and their exception type,
 * sometimes with their text, selects the next step. Changing which exception a failure becomes
 * therefore changes the route taken after it.
 */
#include "account/features/subscription/services/subscription_downloader.h"

#include "account/common/board_decrypt_helper.h"
#include "account/features/subscription/utils/socks_proxy_address.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "account/features/subscription/utils/transport_failure.h"
#include "account/security/encrypted_profile_files.h"
#include "account/services/user_agent_config.h"
#include "common/socks5_url.h"
#include "core/network_transition_gate.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/frame_scope.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/launch.h"
#include "runtime/worker.h"
#include "state/global_state.h"
#include "state/http_overrides.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>

#include <memory>
#include <optional>

namespace vesk::account {

namespace {

const FileLogger downloaderLogger(QStringLiteral("subscription_downloader"));

// Tests the type by rethrowing, so a class derived from E matches as well. The pointer must not be
// null, because std::rethrow_exception has no defined result for that.
template <typename E> bool holds(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

// NamedException is caught before std::exception so that its own message() is used when both
// handlers would match. isTransientReset searches this text, so it has to keep the wording
// transportError put in.
QString messageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NamedException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// What the reply is waiting for; the first of head, end or expiry wins.
enum class Wake { head, finished, expired };

// One wait of a request. The signal handlers share it through shared_ptr, so a late signal still
// finds valid memory after the coroutine has ended.
struct ReplyWait {
    std::shared_ptr<vesk::detail::SharedOutcome<Wake>> outcome = std::make_shared<vesk::detail::SharedOutcome<Wake>>();
    bool woken = false;
};

// Resumes the waiting request from the event loop, never inside one of the reply's own signals.
void wake(const std::shared_ptr<ReplyWait> &wait, Wake why)
{
    // The flag is set when the wake is requested, not when it is delivered, so a second signal
    // arriving before the timer fires cannot set the outcome twice.
    if (wait->woken) {
        return;
    }
    wait->woken = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [outcome = wait->outcome, why] { outcome->setValue(why); });
}

// The operating system's words for a socket failure, which Qt folds into its error codes; the reset test reads them.
QString osMessage(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        // A RemoteHostClosedError thus ends in "(OS Error: Connection reset by peer)", which
        // contains "reset" and makes isTransientReset answer true. "Connection refused" contains
        // none of its signs.
        return QStringLiteral("Connection reset by peer");
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("Failed host lookup");
    default:
        return {};
    }
}

// A failed reply as the error kinds the chain decides by. Qt's texts can carry the URL, so they are scrubbed.
std::exception_ptr transportError(QNetworkReply::NetworkError error, const QString &text)
{
    const QString message = scrubForLog(text);
    // Handshake and protocol errors get types of their own. Whatever remains, including codes
    // osMessage has no words for, becomes a SocketException.
    if (error == QNetworkReply::SslHandshakeFailedError) {
        return std::make_exception_ptr(HandshakeException(message));
    }
    if (error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError ||
        error == QNetworkReply::ProtocolInvalidOperationError) {
        return std::make_exception_ptr(HttpException(message));
    }
    const QString os = osMessage(error);
    return std::make_exception_ptr(
        SocketException(os.isEmpty() ? message : message + QStringLiteral(" (OS Error: ") + os + u')'));
}

// Errors Qt raises for an answered HTTP status; the status itself decides, not the error.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // A 403 answer makes Qt report ContentAccessDenied although its body arrived whole. Such codes
    // must not count as a broken connection, or downloadWithProxy would throw the answer away. The
    // two excluded protocol codes are the ones transportError turns into HttpException along with
    // ProtocolUnknownError.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::ProtocolUnknownError && error < QNetworkReply::ProtocolFailure &&
            error != QNetworkReply::ProtocolInvalidOperationError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

QString maskedSocks(const QString &socksUrl)
{
    return maskUrl(socksUrl);
}

} // namespace

// Replaceable hook. It may be emptied: fetchWithFallbacks then takes it as no port and skips the
// core step.
std::function<std::optional<quint16>()> SubscriptionDownloader::runningCoreProxyPort =
    &SubscriptionDownloader::defaultRunningCoreProxyPort;

// Replaceable hook, called for every request without a check, so it must hold a function. The
// lambda captures nothing, and url is a by-value parameter that lives in the coroutine's own frame
// across suspensions.
std::function<Task<QString>(QString)> SubscriptionDownloader::prepareRequestUrl = [](QString url) -> Task<QString> {
    co_return SubscriptionUrlHelper::ensureVeskFlagAndWrap(url);
};

// Gives a port only while a configuration is loaded and runTime is set. The range test comes
// before the cast because quint16 would wrap: 70000 would turn into 4464, a different port.
std::optional<quint16> SubscriptionDownloader::defaultRunningCoreProxyPort()
{
    try {
        const GlobalState &state = globalState();
        if (!state.hasConfig() || !state.appState().runTime) {
            return std::nullopt;
        }
        const int port = state.config().patchClashConfig.mixedPort;
        if (port > 0 && port <= 65535) {
            return static_cast<quint16>(port);
        }
    } catch (...) {
        // Nothing to go through: the caller keeps its own error.
    }
    return std::nullopt;
}

// Handlers are tried from top to bottom, so the specific types must stay above std::exception,
// which would otherwise swallow them. The logs use this name where the full message is not wanted.
QString SubscriptionDownloader::typeName(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SocketException &) {
        return QString::fromLatin1(SocketException::typeName);
    } catch (const TimeoutException &) {
        return QString::fromLatin1(TimeoutException::typeName);
    } catch (const HandshakeException &) {
        return QString::fromLatin1(HandshakeException::typeName);
    } catch (const HttpException &) {
        return QString::fromLatin1(HttpException::typeName);
    } catch (const FormatException &) {
        return QString::fromLatin1(FormatException::typeName);
    } catch (const std::exception &) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("Object");
    }
}

bool SubscriptionDownloader::isTransportError(std::exception_ptr error)
{
    return isTransportFailure(error, {.httpException = true});
}

// Decides whether the same direct request is worth repeating. An HttpException counts whatever its
// text, so a 502 answer is repeated. Handshake and socket failures count only when their
// lower-cased text holds one of the signs, and other types, a timeout among them, do not.
bool SubscriptionDownloader::isTransientReset(std::exception_ptr error)
{
    if (holds<HttpException>(error)) {
        return true;
    }
    const QString text = messageOf(error).toLower();
    if (holds<HandshakeException>(error)) {
        for (const char *sign : {"connection terminated", "connection closed", "connection reset", "unexpected eof"}) {
            if (text.contains(QLatin1String(sign))) {
                return true;
            }
        }
        return false;
    }
    if (holds<SocketException>(error)) {
        for (const char *sign :
             {"reset", "read failed", "broken pipe", "connection abort", "software caused connection abort"}) {
            if (text.contains(QLatin1String(sign))) {
                return true;
            }
        }
    }
    return false;
}

// Throws FormatException instead of returning an empty result, so a caller that gets a value has a
// non-empty host and a port number.
SubscriptionProxyConfig SubscriptionDownloader::parseProxyConfig(const QString &proxyUrl)
{
    // The client's one SOCKS5 reading: only socks5:// and socks5h:// name a proxy, as for racing and the panel SDK.
    // The address goes into the error masked: it may carry the proxy's credentials.
    const auto parsed = parseSocks5Url(proxyUrl);
    if (!parsed) {
        throw FormatException(QStringLiteral("代理配置格式错误: ") + maskUrl(proxyUrl));
    }
    // This second reading only selects the message: an address that parses but has no port written
    // out is told that the port is missing.
    if (!parseSocks5UrlWithPort(proxyUrl)) {
        throw FormatException(QStringLiteral("代理配置格式错误，缺少端口号: ") + maskUrl(proxyUrl));
    }
    const auto port = parsed->portNumber();
    if (parsed->host.isEmpty() || !port) {
        throw FormatException(QStringLiteral("代理配置格式错误: ") + maskUrl(proxyUrl));
    }
    return {parsed->host, *port, parsed->username, parsed->password};
}

void SubscriptionDownloader::applyRoute(QNetworkAccessManager &client, std::optional<quint16> port)
{
    // Never the system's or the environment's proxy: direct, or the running core's own port.
    client.setProxy(port ? QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), *port)
                         : QNetworkProxy(QNetworkProxy::NoProxy));
}

std::optional<QString> SubscriptionDownloader::fileNameFrom(const QByteArray &contentDisposition)
{
    // The quotes are optional and the name stops at a quote, semicolon or line break: filename="a
    // b.yaml" gives a b.yaml, and filename=x.yaml; size=3 gives x.yaml. The form filename*= does
    // not match. A name of blanks only is trimmed to nothing and reported as none.
    static const QRegularExpression pattern(QStringLiteral("filename=\"?([^\";\\n]+)\"?"));
    const auto match = pattern.match(QString::fromUtf8(contentDisposition));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString name = match.captured(1).trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

// Makes one request over one route: direct, the core's port or SOCKS5. It suspends for the address
// lookup, the URL preparation, the head, the body and the decoding. Only status 200 and 403 come
// back as a result; another status, a timeout, an oversized body or text that is not UTF-8 is
// thrown. It does not retry, which is left to the callers.
Task<DownloadRawResult> SubscriptionDownloader::downloadWithProxy(QString url, std::optional<QString> socksUrl,
                                                                  bool useSocks, std::optional<quint16> coreProxyPort,
                                                                  std::optional<std::chrono::milliseconds> timeout)
{
    const std::chrono::milliseconds limit = timeout.value_or(kDefaultTimeout);
    // Deleted later: the last reference may go while one of its replies is still emitting.
    const std::shared_ptr<QNetworkAccessManager> client(new QNetworkAccessManager,
                                                        [](QNetworkAccessManager *m) { m->deleteLater(); });
    // Set first so that the SOCKS5 proxy below replaces it. When both are given, SOCKS5 wins and
    // the core's port goes unused.
    applyRoute(*client, coreProxyPort);
    if (useSocks && socksUrl && !socksUrl->trimmed().isEmpty()) {
        const SubscriptionProxyConfig proxy = parseProxyConfig(*socksUrl);
        Task<QHostAddress> lookup = resolveSocksProxyHost(proxy.host);
        const QHostAddress address = co_await lookup;
        client->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, address.toString(), proxy.port,
                                       proxy.username.value_or(QString()), proxy.password.value_or(QString())));
    }

    Task<QString> prepared = prepareRequestUrl(url);
    const QString requestUrl = co_await prepared;
    QNetworkRequest request{QUrl(requestUrl)};
    request.setRawHeader("user-agent", UserAgentConfig::get(UserAgentScenario::subscription).toUtf8());
    // Panels may move a subscription; an https answer never redirects to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The default TLS configuration is process-wide and can be changed elsewhere. Setting the mode
    // on the request makes this download check the server's certificate whatever that default
    // says.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    // The handlers below write into this frame: they die with it.
    FrameScope scope;
    // A QPointer turns null when the reply is deleted, which can happen while this coroutine is
    // suspended. It has to be tested again after each wait before it is used.
    QPointer<QNetworkReply> reply = client->get(request);
    const auto closeReply = [&reply] { giveUpReply(reply); };

    // Connection, head and body each get the whole limit.
    auto headWait = std::make_shared<ReplyWait>();
    Timer &timer = scope.timer();
    // The clock starts only here, so the proxy host lookup and prepareRequestUrl are not covered
    // by the limit. With a limit of 10 s, a request without redirects may take about 30 s: 10
    // until it is sent, 10 for the head and 10 for the body.
    timer.start(limit, [headWait] { wake(headWait, Wake::expired); });
    // This handler refers to the frame's timer, so it is tied to the scope's context. The ones
    // below capture only shared state and the QPointer and can be tied to the reply.
    QObject::connect(reply, &QNetworkReply::requestSent, scope.context(),
                     [&timer, limit, headWait] { timer.start(limit, [headWait] { wake(headWait, Wake::expired); }); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, headWait] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A redirect's head is followed by the next one; one that is not followed ends the reply instead.
        const int code = status.toInt();
        // A 302 with a location header keeps the wait going, while a 302 without one counts as the
        // final head and is later thrown as "HTTP 302".
        const bool redirect = code >= 300 && code < 400 && reply->hasRawHeader("location");
        if (status.isValid() && !redirect) {
            wake(headWait, Wake::head);
        }
    });
    // Created before the head is awaited because a small reply can finish while the resumption for
    // its head is still queued. The finished handler then already has a body wait to wake.
    auto bodyWait = std::make_shared<ReplyWait>();
    QObject::connect(reply, &QNetworkReply::finished, reply, [headWait, bodyWait] {
        wake(headWait, Wake::finished);
        wake(bodyWait, Wake::finished);
    });
    // Checked as the body streams in, never after it was all read: the reply is given up once the cap passes, or as
    // soon as the head declares more.
    const auto overCap = std::make_shared<bool>(false);
    // Runs on the head and on each piece of body, since a head need not declare a length. The
    // shared flag keeps it from acting again once the cap has been passed.
    const auto checkSize = [reply, overCap, headWait, bodyWait] {
        if (reply && !*overCap && subscriptionBodyOverCap(*reply, kMaxSubscriptionBodyBytes)) {
            *overCap = true;
            wake(headWait, Wake::finished);
            wake(bodyWait, Wake::finished);
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, checkSize);

    const Wake head = co_await vesk::detail::SharedOutcome<Wake>::wait(headWait->outcome);
    // The flag is read before the wake reason because that reason does not tell. An oversized head
    // wakes the wait with Wake::head first, as that handler was connected earlier, and the cap's
    // own wake is then ignored. The flag is already set by the time the queued resumption runs.
    if (*overCap) {
        closeReply();
        throwSubscriptionTooLarge(kMaxSubscriptionBodyBytes);
    }
    if (head == Wake::expired) {
        closeReply();
        throw TimeoutException(QStringLiteral("下载超时 (") + QString::number(limit.count() / 1000) +
                               QStringLiteral("s)"));
    }
    // A vanished reply yields an invalid status and is thrown just below. There is no suspension
    // between here and the body wait, so reply can be dereferenced until then.
    const QVariant statusValue = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    if (!statusValue.isValid()) {
        // Error and text are read before closeReply, since the reply cannot be relied on
        // afterwards.
        const auto error = transportError(reply ? reply->error() : QNetworkReply::UnknownNetworkError,
                                          reply ? reply->errorString() : QStringLiteral("connection closed"));
        closeReply();
        std::rethrow_exception(error);
    }
    const int status = statusValue.toInt();
    // A 403 is handed back as a result, so fetchWithFallbacks takes a direct 403 as its answer and
    // tries no other route; fetchForUpdate then throws "HTTP 403". A 503 is thrown here instead
    // and reaches the fall-backs.
    if (status != 200 && status != 403) {
        closeReply();
        throw HttpException(QStringLiteral("HTTP ") + QString::number(status));
    }

    // A reply that ended while the head's resumption was queued needs no second wait. Otherwise
    // the timer is restarted for the body, now waking bodyWait, because headWait has been used up.
    if (!reply->isFinished()) {
        timer.start(limit, [bodyWait] { wake(bodyWait, Wake::expired); });
        const Wake body = co_await vesk::detail::SharedOutcome<Wake>::wait(bodyWait->outcome);
        timer.stop();
        if (*overCap) {
            closeReply();
            throwSubscriptionTooLarge(kMaxSubscriptionBodyBytes);
        }
        if (body == Wake::expired) {
            closeReply();
            throw TimeoutException(QStringLiteral("读取订阅内容超时 (") + QString::number(limit.count() / 1000) +
                                   QStringLiteral("s)"));
        }
    }
    timer.stop();
    // The body wait suspended this coroutine, so the reply may have been deleted in the meantime.
    if (!reply) {
        throw SocketException(QStringLiteral("connection closed"));
    }
    // A connection that broke in the middle of the body leaves status 200 in place, so the error
    // code has to be checked as well. Without this a truncated document would pass as complete.
    if (reply->error() != QNetworkReply::NoError && !isStatusError(reply->error())) {
        const auto error = transportError(reply->error(), reply->errorString());
        closeReply();
        std::rethrow_exception(error);
    }

    // Everything needed is copied out of the reply before it is closed, because decoding suspends
    // again.
    DownloadRawResult result;
    result.statusCode = status;
    result.bytes = reply->readAll();
    result.fileName = fileNameFrom(reply->rawHeader("content-disposition"));
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        headers.append({name, value});
    }
    closeReply();
    // A subscription of thousands of nodes is megabytes to decode: on a worker, never the event loop.
    Task<std::optional<QString>> decoding =
        onWorkerFor(result.bytes.size(), [bytes = result.bytes]() -> std::optional<QString> {
            // Stateless makes an incomplete sequence at the end an error instead of leaving it
            // pending, so a body cut inside a multi-byte character is rejected. The worker reports
            // this as an empty optional, and the exception is raised back in the coroutine.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = utf8.decode(bytes);
            return utf8.hasError() ? std::nullopt : std::optional<QString>(std::move(text));
        });
    std::optional<QString> content = co_await decoding;
    if (!content) {
        throw FormatException(QStringLiteral("Unexpected extension byte: the subscription is not UTF-8"));
    }
    result.content = std::move(*content);
    if (const auto userinfo = readSubscriptionUserinfoIo(headers)) {
        result.subscriptionInfo = models::SubscriptionInfo::formHString(*userinfo);
    }
    co_return result;
}

// Last step of the chain. error must not be null: it is rethrown when there is no port, when it is
// no transport error, when the attempt throws and when accept refuses the result. The caller
// therefore sees why the earlier routes failed, while the attempt's own failure is only logged.
Task<DownloadResult> SubscriptionDownloader::viaRunningCoreOr(std::function<Task<DownloadResult>(quint16)> attempt,
                                                              std::optional<quint16> port, std::exception_ptr error,
                                                              std::function<bool(const DownloadResult &)> accept)
{
    if (!port || !isTransportError(error)) {
        std::rethrow_exception(error);
    }
    downloaderLogger.info(QStringLiteral("🛟 改走本机内核代理口再试 (") + typeName(error) + u')');
    std::optional<DownloadResult> result;
    try {
        Task<DownloadResult> running = attempt(*port);
        result = co_await running;
    } catch (...) {
        downloaderLogger.warning(QStringLiteral("本机内核代理口也失败: ") + typeName(std::current_exception()));
    }
    if (result && accept(*result)) {
        co_return std::move(*result);
    }
    std::rethrow_exception(error);
}

// Downloads through SOCKS5, with kSocksAttempts counting all tries including the first, so there
// is one pause fewer than tries. A result with status 403 ends the loop, since downloadWithProxy
// does not throw for it.
Task<DownloadResult> SubscriptionDownloader::downloadWithMethod(QString url, QString socksUrl)
{
    const QString label = QStringLiteral("代理(") + maskedSocks(socksUrl) + u')';
    downloaderLogger.info(QStringLiteral("[任务0] 开始下载: ") + label);
    for (int attemptNo = 1;; ++attemptNo) {
        // Kept outside the try because C++ does not allow co_await in a catch handler. The pause
        // before the next try has to come after the handler has ended.
        std::exception_ptr failure;
        try {
            Task<DownloadRawResult> request = downloadWithProxy(url, socksUrl, true);
            DownloadRawResult result = co_await request;
            downloaderLogger.info(QStringLiteral("[任务0] 下载成功: ") + label + QStringLiteral("，大小: ") +
                                  QString::number(result.bytes.size()) + QStringLiteral(" bytes"));
            co_return result;
        } catch (...) {
            failure = std::current_exception();
        }
        // Only these three kinds are tried again. A malformed proxy address or a body that is not
        // UTF-8 is thrown on the first attempt.
        const bool retryable =
            holds<HttpException>(failure) || holds<SocketException>(failure) || holds<TimeoutException>(failure);
        if (!retryable || attemptNo >= kSocksAttempts) {
            downloaderLogger.warning(QStringLiteral("[任务0] 下载失败(第") + QString::number(attemptNo) +
                                     QStringLiteral("次，不再重试): ") + label + QStringLiteral(" - ") +
                                     describeError(failure));
            std::rethrow_exception(failure);
        }
        downloaderLogger.warning(QStringLiteral("[任务0] 下载失败(第") + QString::number(attemptNo) + u'/' +
                                 QString::number(kSocksAttempts) + QStringLiteral("次，2s后重试): ") + label +
                                 QStringLiteral(" - ") + describeError(failure));
        co_await sleepFor(kRetryPause);
    }
}

// Repeats the direct request up to kResetRetries times, on top of the one that already failed. A
// failure that is no transient reset ends the loop at once and is thrown in place of the first; if
// all tries are reset, the latest failure is thrown.
Task<DownloadResult> SubscriptionDownloader::retryDirectAfterReset(QString url, std::exception_ptr error,
                                                                   quint64 gateGeneration)
{
    NetworkTransitionGate &gate = NetworkTransitionGate::instance();
    std::exception_ptr ofRecord = error;
    for (int number = 1; number <= kResetRetries; ++number) {
        const QString counter = QString::number(number) + u'/' + QString::number(kResetRetries);
        // gateGeneration dates from before the first request. A different value now, or a
        // transition in progress, means the network changed underneath the download, so a fixed
        // pause could end too early and the gate is awaited instead. The value is not refreshed
        // between rounds.
        if (gate.generation() == gateGeneration && !gate.transitioning()) {
            downloaderLogger.info(QStringLiteral("🔁 直连被中断 (") + typeName(ofRecord) +
                                  QStringLiteral(")，2s 后重试 ") + counter);
            co_await sleepFor(kRetryPause);
        } else {
            downloaderLogger.info(QStringLiteral("🔁 直连被中断 (") + typeName(ofRecord) +
                                  QStringLiteral(")：下载期间内核/隧道在重建，等稳定后重试 ") + counter);
            co_await gate.waitUntilSettled();
        }
        try {
            Task<DownloadRawResult> retry = downloadWithProxy(url, std::nullopt, false, std::nullopt, kDirectTimeout);
            DownloadRawResult result = co_await retry;
            downloaderLogger.info(QStringLiteral("✅ 重试直连成功"));
            co_return result;
        } catch (...) {
            const auto failure = std::current_exception();
            if (!isTransientReset(failure)) {
                std::rethrow_exception(failure);
            }
            ofRecord = failure;
        }
    }
    std::rethrow_exception(ofRecord);
}

// The middle step is either SOCKS5 or repeated direct requests, never both: with a usable SOCKS5
// address and a transport error, the direct retries are skipped even if the proxy fails too. The
// core's port comes last, whichever of them ran.
Task<DownloadResult> SubscriptionDownloader::fetchWithFallbacks(QString url, std::optional<QString> socksUrl,
                                                                quint64 gateGeneration)
{
    // Each step's task is made in a statement of its own: GCC 12 destroys the temporaries of a co_await expression
    // twice when the awaited task throws.
    downloaderLogger.info(QStringLiteral("🌐 [direct-first] 直连尝试 (10s)..."));
    std::exception_ptr directError;
    try {
        Task<DownloadRawResult> direct = downloadWithProxy(url, std::nullopt, false, std::nullopt, kDirectTimeout);
        DownloadRawResult result = co_await direct;
        downloaderLogger.info(QStringLiteral("✅ 直连成功"));
        co_return result;
    } catch (...) {
        directError = std::current_exception();
    }

    const bool haveSocks = socksUrl && !socksUrl->trimmed().isEmpty();
    // After the block below exactly one of these two is set: fallback holds a result or chainError
    // a failure. viaRunningCoreOr depends on that, as it rethrows chainError. When the middle step
    // fails, its error takes the place of the direct one.
    std::exception_ptr chainError;
    std::optional<DownloadResult> fallback;
    try {
        if (haveSocks && isTransportError(directError)) {
            downloaderLogger.info(QStringLiteral("🛡 直连失败 (") + typeName(directError) +
                                  QStringLiteral(")，切代理兜底重试: ") + maskedSocks(*socksUrl));
            Task<DownloadResult> viaSocks = downloadWithMethod(url, *socksUrl);
            fallback = co_await viaSocks;
        } else if (isTransientReset(directError)) {
            Task<DownloadResult> retries = retryDirectAfterReset(url, directError, gateGeneration);
            fallback = co_await retries;
        } else {
            chainError = directError;
        }
    } catch (...) {
        chainError = std::current_exception();
    }
    if (fallback) {
        co_return std::move(*fallback);
    }

    // Asked only now, after the other routes have failed, so the port reflects the core's state at
    // this moment and not at the start of the download.
    const std::optional<quint16> port = runningCoreProxyPort ? runningCoreProxyPort() : std::nullopt;
    // Not a coroutine itself: a capturing coroutine lambda would outlive its captures.
    std::function<Task<DownloadResult>(quint16)> attempt = [url](quint16 corePort) {
        return downloadWithProxy(url, std::nullopt, false, corePort, kCoreProxyTimeout);
    };
    // Stricter than downloadWithProxy, which also returns a 403: through the core such an answer
    // is dropped and chainError is thrown instead.
    std::function<bool(const DownloadResult &)> accept = [](const DownloadResult &result) {
        return result.statusCode == 200;
    };
    Task<DownloadResult> lastResort = viaRunningCoreOr(attempt, port, chainError, accept);
    DownloadResult viaCore = co_await lastResort;
    downloaderLogger.info(QStringLiteral("✅ 经本机内核代理下载成功"));
    co_return viaCore;
}

Task<SubscriptionFetchResult> SubscriptionDownloader::fetchForUpdate(QString url, std::optional<QString> socksUrl)
{
    // Must be read before the first request. Taken later, it would already include a rebuild that
    // broke the download, and retryDirectAfterReset would not notice the change.
    const quint64 generation = NetworkTransitionGate::instance().generation();
    Task<DownloadResult> chain = fetchWithFallbacks(url, socksUrl, generation);
    DownloadResult result = co_await chain;
    // Turns a 403 that came back as a result into an exception, so callers receive only documents
    // answered with 200.
    if (result.statusCode != 200) {
        throw HttpException(QStringLiteral("HTTP ") + QString::number(result.statusCode));
    }
    co_return result;
}

} // namespace vesk::account
