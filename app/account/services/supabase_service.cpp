/*
 * Calls the routing backend's three remote procedures, all through post(), which sends one JSON
 * body, suspends until the reply finishes or a deadline passes, and hands back ok and the body.
 * queryUserBuiltin and syncUser both identify a user by hashEmail, so a change to the pepper or to
 * the normalisation would make a known user look unknown. The answers may come bare or wrapped:
 * coerceMode and coerceFlag dig the value out of scalars, arrays and objects. An unconfigured
 * service returns before any request is made.
 */
#include "account/services/supabase_service.h"

#include "account/account_build_settings.h"
#include "runtime/clock.h"
#include "runtime/frame_scope.h"
#include "state/http_overrides.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>
#include <coroutine>

namespace vesk::account {

namespace {

constexpr auto connectTimeout = std::chrono::seconds(3);
constexpr auto receiveTimeout = std::chrono::seconds(3);

// Reads up to the first zero byte; N only lets the array bind, so each array passed here must be
// zero-terminated.
template <size_t N> QString textOf(const unsigned char (&bytes)[N])
{
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes));
}

} // namespace

RoutingBackendSettings RoutingBackendSettings::fromBuild()
{
    return {textOf(build::routingBackendUrl), textOf(build::routingBackendKey), textOf(build::emailHashPepper)};
}

// Nothing is logged here, not even a build without the backend: the source-mode manager decides what a failed
// look-up means and says so.
SupabaseService::SupabaseService(RoutingBackendSettings value) : settings(std::move(value)) {}

// Defined here, where QNetworkAccessManager is a complete type: the header only declares it, and
// the unique_ptr needs the full type to delete it.
SupabaseService::~SupabaseService() = default;

QString SupabaseService::hashEmail(const QString &email, const QString &pepper)
{
    const QByteArray key = pepper.toUtf8();
    const QByteArray message = emailKey(email).toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The buffer fits the largest digest; SHA-256 sets length to 32, and only those bytes are
    // encoded.
    HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(message.constData()),
         size_t(message.size()), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toBase64());
}

// Each level of nesting follows only its first element or member: [{"mode": "1"}] passes through
// array, object and string and gives 1. A boolean, or text that is not wholly a number, gives
// none.
std::optional<qint64> SupabaseService::coerceMode(const Json &reply)
{
    if (reply.is_null())
        return std::nullopt;
    if (reply.is_number_integer())
        return reply.get<qint64>();
    if (reply.is_number()) {
        const double value = reply.get<double>();
        // Casting NaN, an infinity or a value beyond qint64 is undefined; 9.0e18 stays below the
        // limit of about 9.22e18. What passes is cut toward zero, so 1.9 gives 1 and -1.9 gives
        // -1.
        if (!std::isfinite(value) || std::fabs(value) > 9.0e18)
            return std::nullopt;
        return static_cast<qint64>(std::trunc(value));
    }
    if (reply.is_string()) {
        bool ok = false;
        const qint64 value = QString::fromStdString(reply.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    if (reply.is_array()) {
        if (reply.empty())
            return std::nullopt;
        return coerceMode(reply.front());
    }
    if (reply.is_object()) {
        if (reply.empty())
            return std::nullopt;
        return coerceMode(reply.begin().value());
    }
    return std::nullopt;
}

// Whatever is not recognised counts as false: null, empty containers, or a word such as "yes".
// [{"enabled": "T"}] gives true, since the text is lower-cased before the comparison.
bool SupabaseService::coerceFlag(const Json &reply)
{
    if (reply.is_boolean())
        return reply.get<bool>();
    if (reply.is_number())
        return reply.get<double>() != 0.0;
    if (reply.is_string()) {
        const QString text = QString::fromStdString(reply.get<std::string>()).toLower().trimmed();
        return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("t");
    }
    if (reply.is_array() && !reply.empty()) {
        const Json &first = reply.front();
        if (first.is_object() && !first.empty())
            return coerceFlag(first.begin().value());
        return coerceFlag(first);
    }
    if (reply.is_object() && !reply.empty())
        return coerceFlag(reply.begin().value());
    return false;
}

Task<SupabaseService::Reply> SupabaseService::post(QString path, Json body)
{
    if (!client) {
        client = std::make_unique<QNetworkAccessManager>();
        applyInsecureTlsIfAllowed(client.get());
    }
    QString base = settings.baseUrl;
    // The procedure paths start with their own slash, so any at the end of the base must go or the
    // URL would hold a double one.
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + path);
    // The client's process-wide rule: direct, or through the core while connected.
    client->setProxy(VeskHttpOverrides::isInstalled() ? VeskHttpOverrides::proxyFor(url)
                                                      : QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request{url};
    request.setRawHeader("apikey", settings.apiKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + settings.apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");

    // The handlers below write into this frame: they die with it.
    FrameScope scope;
    QPointer<QNetworkReply> reply = client->post(request, json::dump(body));
    // Shared by the awaiter and the callbacks. wake() sets done first, so an await reached later
    // does not suspend, and empties waiter before resuming, so the handle is resumed only once.
    struct Wait {
        bool done = false;
        std::coroutine_handle<> waiter;
        void wake()
        {
            done = true;
            if (waiter)
                std::exchange(waiter, {}).resume();
        }
    };
    auto wait = std::make_shared<Wait>();
    // A reply that takes too long is given up and deleted, never aborted: Qt may already have queued its failure,
    // and an abort would end the reply a second time.
    auto gaveUp = std::make_shared<bool>(false);
    // Like the reply's end, from the event loop: the timer that calls it lives in this frame.
    const auto wakeLater = [wait] {
        QTimer::singleShot(0, QCoreApplication::instance(), [wait] {
            if (!wait->done)
                wait->wake();
        });
    };
    // The mark is set before the wake, so the resumed code leaves the reply unread. If the finish
    // and the deadline both queue a wake, the first sets done and the second does nothing.
    const auto giveUp = [wait, gaveUp, wakeLater] {
        if (wait->done)
            return;
        *gaveUp = true;
        wakeLater();
    };
    Timer &timer = scope.timer();
    // Two limits in turn: 3 seconds until the request is sent, then 3 seconds for the whole reply,
    // which arriving data does not extend. With one requestSent a call therefore lasts about 6
    // seconds at most.
    timer.start(connectTimeout, giveUp);
    QObject::connect(reply, &QNetworkReply::requestSent, scope.context(),
                     [&timer, giveUp] { timer.start(receiveTimeout, giveUp); });
    // Resumed from the event loop, not from inside the reply's own signal.
    QObject::connect(reply, &QNetworkReply::finished, reply, wakeLater);
    struct Awaiter {
        std::shared_ptr<Wait> w;
        bool await_ready() const noexcept { return w->done; }
        void await_suspend(std::coroutine_handle<> h) { w->waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{wait};
    co_await awaiter;
    timer.stop();
    Reply out;
    // The pointer is null if the reply was deleted during the wait; out then stays not ok with an
    // empty body, just as after giving up.
    if (reply) {
        if (!*gaveUp) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            out.ok = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
            out.body = reply->readAll();
        }
        reply->deleteLater();
    }
    co_return out;
}

Task<UserLookupResult> SupabaseService::queryUserBuiltin(QString email)
{
    if (email.isEmpty() || !isConfigured())
        co_return UserLookupResult{};
    // Named: GCC 12 miscompiles braced temporaries inside co_await expressions.
    Json body = Json::object();
    body["p_uid"] = hashEmail(email, settings.pepper).toStdString();
    const Reply reply = co_await post(QString::fromLatin1(lookupPath), body);
    if (!reply.ok)
        co_return UserLookupResult{std::nullopt, true};
    const auto decoded = json::parse(QByteArrayView(reply.body));
    // An empty or unreadable body names no user.
    co_return UserLookupResult{decoded ? coerceMode(*decoded) : std::nullopt, false};
}

Task<bool> SupabaseService::syncUser(QString email, qint64 mode)
{
    if (email.isEmpty() || (mode != 0 && mode != 1) || !isConfigured())
        co_return false;
    Json body = Json::object();
    body["p_uid"] = hashEmail(email, settings.pepper).toStdString();
    body["p_data"] = email.toStdString();
    body["p_v"] = mode;
    // post() takes the body by value, so the same object serves each attempt. Any reply that is
    // not ok is retried, a refusal by status included.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const Reply reply = co_await post(QString::fromLatin1(registerPath), body);
        if (reply.ok)
            co_return true;
        if (attempt < 3)
            co_await sleepFor(std::chrono::milliseconds(400 << (attempt - 1)));
    }
    co_return false;
}

// An unreachable backend, an unreadable body and a flag that is off all give false, so the caller
// cannot tell them apart.
Task<bool> SupabaseService::isDualOssEnabled()
{
    if (!isConfigured())
        co_return false;
    const Json emptyObject = Json::object();
    const Reply reply = co_await post(QString::fromLatin1(flagPath), emptyObject);
    if (!reply.ok)
        co_return false;
    const auto decoded = json::parse(QByteArrayView(reply.body));
    co_return decoded ? coerceFlag(*decoded) : false;
}

} // namespace vesk::account
