#include "desktop/link_manager.h"

#include "common/owner_only_files.h"

#include "log/common_print.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <QUrlQuery>
#include <algorithm>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {
std::function<void(const QString &)> processLog()
{
    return [](const QString &line) { commonPrint().log(line); };
}

// One line of the handover; empty for a link that cannot be one.
QByteArray linkPayload(const QUrl &link)
{
    const QByteArray payload = link.toString(QUrl::FullyEncoded).toUtf8();
    if (payload.size() > LinkHandover::kMaxLinkBytes || payload.contains('\n')) {
        return {};
    }
    return payload;
}

// How often a second start looks again for a first that has not begun to listen.
constexpr unsigned long kHandOverRetryMs = 100;

// The user on the other end of a connected local socket is this process's user.
bool peerIsThisUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return false;
    }
    return credentials.uid == ::geteuid();
}

// XDG_RUNTIME_DIR, when it is this user's private folder.
std::optional<QString> privateRuntimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && LinkHandover::isPrivateFolder(runtime)) {
        return QDir::cleanPath(runtime);
    }
    return std::nullopt;
}

} // namespace

Protocol::Protocol(platform::UrlSchemeRegistrar &registrar, Logger log)
    : registrar(registrar), log(log ? std::move(log) : processLog())
{
}

Task<void> Protocol::registerScheme(QString scheme, QString executablePath)
{
    try {
        co_await registrar.registerScheme(scheme, executablePath);
    } catch (...) {
        log(QStringLiteral("[Protocol.register] scheme=") + scheme + QStringLiteral(" 失败 (跳过, 不影响启动): ") +
            describeError(std::current_exception()));
    }
}

LinkHandover::LinkHandover(QString serverName, QObject *parent) : LinkSource(parent), name(std::move(serverName))
{
    // Only this user's processes may hand links over.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&server, &QLocalServer::newConnection, this, [this] { accept(); });
}

LinkHandover::~LinkHandover()
{
    server.close();
}

bool LinkHandover::isPrivateFolder(const QString &path)
{
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::optional<QString> LinkHandover::runtimeFolder()
{
    if (const std::optional<QString> runtime = privateRuntimeDir()) {
        return runtime;
    }
    // The shared temporary folder: a folder of our own, never one that someone else made first.
    for (const QString &candidate : OwnerOnlyFiles::temporaryRuntimeCandidates()) {
        if (::mkdir(QFile::encodeName(candidate).constData(), 0700) != 0 && errno != EEXIST) {
            continue;
        }
        if (isPrivateFolder(candidate)) {
            return candidate;
        }
    }
    // Someone else holds every name there: the user's own home, which no one else can take.
    const std::optional<QString> home = OwnerOnlyFiles::homeRuntimeFolder();
    return home && isPrivateFolder(*home) ? home : std::nullopt;
}

QString LinkHandover::defaultServerName(const QString &fileName)
{
    const std::optional<QString> folder = runtimeFolder();
    return folder ? *folder + QLatin1Char('/') + fileName : QString();
}

QStringList LinkHandover::runningServerNames(const QString &fileName)
{
    QStringList folders;
    if (const std::optional<QString> runtime = privateRuntimeDir()) {
        folders.append(*runtime);
    }
    QStringList candidates = OwnerOnlyFiles::temporaryRuntimeCandidates();
    candidates.append(OwnerOnlyFiles::homeRuntimePath());
    for (const QString &candidate : candidates) {
        if (isPrivateFolder(candidate)) {
            folders.append(candidate);
        }
    }
    QStringList names;
    for (const QString &folder : folders) {
        names.append(folder + QLatin1Char('/') + fileName);
    }
    return names;
}

bool LinkHandover::listen()
{
    failure.clear();
    if (name.isEmpty()) {
        failure = QStringLiteral("no private folder for the link socket");
        return false;
    }
    QLocalServer::removeServer(name);
    return server.listen(name);
}

QString LinkHandover::errorString() const
{
    return failure.isEmpty() ? server.errorString() : failure;
}

void LinkHandover::accept()
{
    while (QLocalSocket *peer = server.nextPendingConnection()) {
        if (!peerIsThisUser(peer->socketDescriptor())) {
            // Links come only from this user's own second start.
            peer->abort();
            peer->deleteLater();
            continue;
        }
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QObject::connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer->canReadLine()) {
                // A peer that never ends its line is not allowed to grow the buffer without bound.
                if (peer->bytesAvailable() > kMaxLinkBytes) {
                    peer->abort();
                }
                return;
            }
            const QByteArray line = peer->readLine(kMaxLinkBytes + 1).trimmed();
            peer->disconnectFromServer();
            // Whatever a second start brings, the user started the client to see it.
            emit activationRequested();
            const QUrl link(QString::fromUtf8(line), QUrl::StrictMode);
            if (link.isValid() && !link.scheme().isEmpty()) {
                emit linkReceived(link);
            }
        });
    }
}

bool LinkHandover::sendToRunning(const QStringList &serverNames, const QUrl &link, std::chrono::milliseconds limit)
{
    for (const QString &serverName : serverNames) {
        if (sendToRunning(serverName, link, limit)) {
            return true;
        }
    }
    return false;
}

bool LinkHandover::sendToRunning(const QString &serverName, const QUrl &link, std::chrono::milliseconds limit)
{
    const QByteArray payload = linkPayload(link);
    return !payload.isEmpty() && sendLine(serverName, payload, limit);
}

bool LinkHandover::activateRunning(const QStringList &serverNames, std::chrono::milliseconds limit)
{
    return std::any_of(serverNames.begin(), serverNames.end(),
                       [limit](const QString &serverName) { return sendLine(serverName, QByteArray(), limit); });
}

bool LinkHandover::handOver(const std::function<QStringList()> &serverNames, QList<QUrl> links,
                            std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    // A link that no instance could take is not waited for; the window is still asked for.
    links.removeIf([](const QUrl &link) { return linkPayload(link).isEmpty(); });
    const bool activateOnly = links.isEmpty();
    for (;;) {
        const QStringList running = serverNames();
        if (activateOnly) {
            if (activateRunning(running)) {
                return true;
            }
        } else {
            // In their order: a link that finds no listener yet holds back the ones after it, which a listener
            // that opened in between would otherwise take first.
            while (!links.isEmpty() && sendToRunning(running, links.constFirst())) {
                links.removeFirst();
            }
            if (links.isEmpty()) {
                return true;
            }
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(kHandOverRetryMs);
    }
}

bool LinkHandover::sendLine(const QString &serverName, const QByteArray &payload, std::chrono::milliseconds limit)
{
    if (serverName.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(static_cast<int>(limit.count()))) {
        return false;
    }
    // The name may have been taken by someone else: the link goes only to a listener of this user.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write(payload + '\n');
    if (!socket.waitForBytesWritten(static_cast<int>(limit.count()))) {
        return false;
    }
    // Wait for the running instance to close: then the link has been read.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(static_cast<int>(limit.count()));
    }
    return true;
}

LinkManager::LinkManager(LinkSource &source, Logger log) : source(&source), log(log ? std::move(log) : processLog()) {}

LinkManager::~LinkManager()
{
    destroy();
}

void LinkManager::initAppLinksListen(Handler handler)
{
    log(QStringLiteral("initAppLinksListen"));
    destroy();
    if (!source) {
        return;
    }
    subscription = QObject::connect(source.data(), &LinkSource::linkReceived, source.data(),
                                    [this, handler = std::move(handler)](const QUrl &link) {
                                        // The link carries a subscription address with its token.
                                        log(QStringLiteral("onAppLink: ") + scrubForLog(link.toString()));
                                        dispatchUri(link, handler);
                                    });
    source->releaseHeld();
}

void LinkManager::destroy()
{
    if (subscription) {
        QObject::disconnect(subscription);
    }
    subscription = {};
}

void LinkManager::dispatchUri(const QUrl &link, const Handler &handler)
{
    if (link.host() != QStringLiteral("install-config")) {
        log(QStringLiteral("onAppLink: ignored unknown host=") + link.host());
        return;
    }
    const QString url = QUrlQuery(link).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
    if (!url.isEmpty() && handler) {
        handler(url);
    }
}

} // namespace vesk
