/*
 * Talks to the privileged helper over local HTTP and keeps the secret both sides share. Requests
 * go through send, which checks who owns the port, adds the secret, limits the time and returns
 * either an HTTP answer or a kind of failure. pingHelper turns failures into the stored diagnosis,
 * while the start and stop calls reduce them to false. The secret is looked up in the cache before
 * the file, which lets an installation use a new one before it is saved. The shared alive flag
 * tells a resumed request whether the client still exists, so it must be checked before members
 * are touched after a wait.
 */
#include "core/helper_service_client.h"

#include "common/app_path.h"
#include "common/core_digest.h"
#include "platform/atomic_file.h"
#include "runtime/clock.h"
#include "state/http_overrides.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <openssl/rand.h>

#include <coroutine>
#include <stdexcept>

namespace vesk {

namespace {

std::expected<void, QString> writeOwnerOnly(const QString &path, const QString &content)
{
    // The rename replaces a link planted at the name instead of writing through it, so the secret never lands
    // anywhere else. A failure is the caller's to report: the helper's setup says it could not be written.
    if (auto written = platform::writeFileAtomically(path, content.toUtf8(), {.userData = false}); !written)
        return std::unexpected(written.error().message);
    return {};
}

// Resumes the awaiting coroutine when the reply has finished (at once when it already has).
struct HelperReplyFinished {
    // Not owned: the reply must live until the coroutine has resumed, and send releases it
    // afterwards.
    QNetworkReply *reply;
    bool await_ready() const { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // The single-shot connection resumes the handle once; resuming it again would be undefined
        // behaviour.
        QObject::connect(
            reply, &QNetworkReply::finished, reply, [handle] { handle.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const {}
};

} // namespace

HelperSecret::HelperSecret(QString homeDir) : home(std::move(homeDir)) {}

QString HelperSecret::helperAuthPath() const
{
    return QDir(home).filePath(QStringLiteral(".helper_auth"));
}

QString HelperSecret::handOverPath() const
{
    return QDir(home).filePath(QStringLiteral(".helper_auth_install"));
}

// A missing or blank file is not remembered, so the next call looks again. A secret once cached
// hides later changes to the file until clearCache.
std::optional<QString> HelperSecret::helperAuth()
{
    if (cached)
        return cached;
    QFile file(helperAuthPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The size limit bounds what an unexpectedly large file can load, and trimming drops a
    // trailing line break.
    const QString content = QString::fromUtf8(file.read(64 * 1024)).trimmed();
    if (content.isEmpty())
        return std::nullopt;
    cached = content;
    return cached;
}

QString HelperSecret::generateHelperAuth()
{
    unsigned char bytes[32];
    // Any result but 1 means that the buffer was not filled with random bytes, so it must not be
    // used.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("the secure random generator failed");
    // The size is passed because the bytes may include zeros. Hex digits also keep the secret fit
    // for a file line and an HTTP header.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}

std::expected<void, QString> HelperSecret::persistHelperAuth(const QString &secret) const
{
    return writeOwnerOnly(helperAuthPath(), secret);
}

std::expected<void, QString> HelperSecret::writeHandOver(const QString &secret) const
{
    return writeOwnerOnly(handOverPath(), secret);
}

void HelperSecret::removeHandOver() const
{
    // A file that is already gone is what we want.
    QFile::remove(handOverPath());
}

HelperServiceClient::HelperServiceClient(HelperSecret &secret, HelperClientOptions options,
                                         platform::ListenerOwner &owner)
    : secretStore(secret), settings(std::move(options)), owner(owner), network(new QNetworkAccessManager)
{
    // The helper is on this machine: whatever proxy the client's HTTP traffic uses, these requests go direct.
    network->setProxy(QNetworkProxy::NoProxy);
}

// The flag must fall before the aborts: abort() emits finished at once, so waiting requests resume
// inside this loop, while the members still exist.
HelperServiceClient::~HelperServiceClient()
{
    *alive = false;
    // Each abort finishes its reply, which resumes the request waiting for it; that request sees `alive` false.
    for (QNetworkReply *reply : network->findChildren<QNetworkReply *>())
        reply->abort();
}

// Looked up for each request, so a secret set by setCached is used from the next request on.
QList<std::pair<QByteArray, QByteArray>> HelperServiceClient::helperHeaders()
{
    const std::optional<QString> secret = secretStore.helperAuth();
    if (!secret)
        return {};
    return {{QByteArray(kSecretHeader), secret->toUtf8()}};
}

Task<std::expected<HelperServiceClient::Answer, HelperServiceClient::Failure>>
HelperServiceClient::send(QByteArray method, QString path, std::optional<QByteArray> body)
{
    // The secret goes only to a listener that root owns: any other account could have taken the port.
    const std::optional<uint> listenerUid = owner.ownerOf(settings.port);
    // Without a known owner of the port, no connection is attempted.
    if (!listenerUid)
        co_return std::unexpected(Failure::noListener);
    if (*listenerUid != 0)
        co_return std::unexpected(Failure::untrustedListener);

    // The coroutine keeps its own share of the flag, since the member cannot be read once the
    // client is gone.
    const std::shared_ptr<bool> life = alive;
    QNetworkRequest request(QUrl(QStringLiteral("http://%1:%2%3").arg(settings.host).arg(settings.port).arg(path)));
    request.setHeader(QNetworkRequest::UserAgentHeader, Request::currentUserAgent());
    for (const auto &[name, value] : helperHeaders())
        request.setRawHeader(name, value);
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network->sendCustomRequest(request, method, body.value_or(QByteArray()));
    bool timedOut = false;
    Timer limit;
    // The reference to the local flag holds because the coroutine frame lives while it is
    // suspended. The flag is set before abort(), which resumes the coroutine immediately and lets
    // the code below see it.
    limit.start(settings.limit, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    co_await HelperReplyFinished{reply};
    // Stopped before the reply is released, so that the timer cannot abort a deleted reply.
    limit.stop();
    // Deferred because this code may be running inside the reply's own finished signal.
    reply->deleteLater();
    if (!*life)
        co_return std::unexpected(Failure::error);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any HTTP status is an answer, 404 and 500 included, and the callers judge it. A timed-out
    // reply is not, even if its status line had arrived, because its body may be incomplete.
    if (!timedOut && status.isValid())
        co_return Answer{status.toInt(), reply->readAll()};
    // The listener can vanish between the owner check and the connection, so a refusal is reported
    // like a missing listener.
    if (!timedOut && reply->error() == QNetworkReply::ConnectionRefusedError)
        co_return std::unexpected(Failure::noListener);
    co_return std::unexpected(Failure::error);
}

// Checks two things in turn: /ping shows that the helper expects this build's core, and /auth
// shows that it accepts the secret. Each wait is followed by a check of the flag before the
// diagnosis is written.
Task<bool> HelperServiceClient::pingHelper()
{
    const std::shared_ptr<bool> life = alive;
    // Writes to the client through "this", so it may be called only after the flag was checked.
    const auto failed = [this](Failure failure) {
        switch (failure) {
        case Failure::noListener:
            lastDiagnosis = QStringLiteral("no_listener");
            break;
        case Failure::untrustedListener:
            lastDiagnosis = QStringLiteral("untrusted_listener");
            break;
        case Failure::error:
            lastDiagnosis = QStringLiteral("error");
            break;
        }
        return false;
    };
    try {
        const auto ping = co_await send(QByteArrayLiteral("GET"), QStringLiteral("/ping"), std::nullopt);
        if (!*life)
            co_return false;
        if (!ping)
            co_return failed(ping.error());
        if (ping->status != 200) {
            lastDiagnosis = QStringLiteral("http_") + QString::number(ping->status);
            co_return false;
        }
        // The whole body must equal the digest; even an added line break counts as a mismatch.
        if (QString::fromUtf8(ping->body) != settings.expectedDigest) {
            lastDiagnosis = QStringLiteral("token_mismatch");
            co_return false;
        }
        const auto auth = co_await send(QByteArrayLiteral("POST"), QStringLiteral("/auth"), std::nullopt);
        if (!*life)
            co_return false;
        if (!auth)
            co_return failed(auth.error());
        if (auth->status != 200) {
            lastDiagnosis = QStringLiteral("auth_") + QString::number(auth->status);
            co_return false;
        }
        // Clears the reason left by an earlier failed ping, so a diagnosis is present only after a
        // failure.
        lastDiagnosis.reset();
        co_return true;
    } catch (...) {
        if (*life)
            lastDiagnosis = QStringLiteral("error");
        co_return false;
    }
}

// Touches no member after the wait, so it needs no check of the flag. A missing listener, a
// timeout and a refusal all come back as false.
Task<bool> HelperServiceClient::startCoreByHelper(const QStringList &arguments)
{
    try {
        // The arguments travel as a JSON array, so one that contains blanks stays a single
        // argument.
        QJsonObject params{{QStringLiteral("path"), settings.coreExecutablePath},
                           {QStringLiteral("arg"), QString()},
                           {QStringLiteral("args"), QJsonArray::fromStringList(arguments)}};
        // A named body: g++ 12 mishandles temporaries made inside a co_await expression.
        std::optional<QByteArray> body = QJsonDocument(params).toJson(QJsonDocument::Compact);
        const auto answer = co_await send(QByteArrayLiteral("POST"), QStringLiteral("/start"), std::move(body));
        // The helper reports a refusal as text in a 200 answer.
        co_return answer && answer->status == 200 && answer->body.isEmpty();
    } catch (...) {
        co_return false;
    }
}

Task<bool> HelperServiceClient::stopCore()
{
    try {
        const auto answer = co_await send(QByteArrayLiteral("POST"), QStringLiteral("/stop"), std::nullopt);
        // As with /start, text in the body means a refusal even when the status is 200.
        co_return answer && answer->status == 200 && answer->body.isEmpty();
    } catch (...) {
        co_return false;
    }
}

// Drops the outcome, as its return type has no place for one; stopCore is the call that reports
// it.
Task<void> HelperServiceClient::stopCoreByHelper()
{
    co_await stopCore();
}

HelperServiceClient &desktopHelperClient()
{
    // Declared before the client, which keeps a reference to it, so the secret is also destroyed
    // after the client.
    static HelperSecret secret(AppPath::instance().homeDirPath());
    static HelperServiceClient client(secret,
                                      HelperClientOptions{.coreExecutablePath = AppPath::instance().corePath(),
                                                          .expectedDigest = QString::fromLatin1(build::coreSha256)});
    return client;
}

} // namespace vesk
