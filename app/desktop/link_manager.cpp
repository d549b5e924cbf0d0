#include "desktop/link_manager.h"

#include "log/common_print.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"

#include <QLocalSocket>
#include <QUrlQuery>

#include <unistd.h>

namespace vesk {

namespace {
std::function<void(const QString &)> processLog()
{
    return [](const QString &line) { commonPrint().log(line); };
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

QString LinkHandover::defaultServerName()
{
    return QStringLiteral("vesk-links-") + QString::number(::getuid());
}

bool LinkHandover::listen()
{
    QLocalServer::removeServer(name);
    return server.listen(name);
}

QString LinkHandover::errorString() const
{
    return server.errorString();
}

void LinkHandover::accept()
{
    while (QLocalSocket *peer = server.nextPendingConnection()) {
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
            const QUrl link(QString::fromUtf8(line), QUrl::StrictMode);
            if (link.isValid() && !link.scheme().isEmpty()) {
                emit linkReceived(link);
            }
        });
    }
}

bool LinkHandover::sendToRunning(const QString &serverName, const QUrl &link, std::chrono::milliseconds limit)
{
    const QByteArray payload = link.toString(QUrl::FullyEncoded).toUtf8();
    if (payload.isEmpty() || payload.size() > kMaxLinkBytes || payload.contains('\n')) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(static_cast<int>(limit.count()))) {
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
