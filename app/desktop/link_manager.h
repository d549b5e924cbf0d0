#pragma once

#include "platform/url_scheme.h"
#include "runtime/task.h"

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vesk {

// Writes the registration of the client's URL scheme at every start. Never fails: a failure is logged and
// start-up goes on without it.
class Protocol {
public:
    using Logger = std::function<void(const QString &line)>;
    // `log` defaults to the process log.
    explicit Protocol(platform::UrlSchemeRegistrar &registrar, Logger log = {});
    Task<void> registerScheme(QString scheme, QString executablePath);

private:
    platform::UrlSchemeRegistrar &registrar;
    Logger log;
};

// The stream of links that reach this client.
class LinkSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Links that arrived before anyone listened (those that started this process): kept for the first
    // listener, so a link opened while the client was closed is not lost.
    void holdUntilListened(const QList<QUrl> &links) { held += links; }
    // Hands the held links to the stream once.
    void releaseHeld()
    {
        const QList<QUrl> links = std::exchange(held, {});
        for (const QUrl &link : links) {
            emit linkReceived(link);
        }
    }
signals:
    void linkReceived(const QUrl &link);

private:
    QList<QUrl> held;
};

// Hands a link that started a second process over to the running one. The first process listens on a
// local socket in a folder only its user can enter; a second process makes sure the listener is its own
// user's, writes the link (or nothing, to have the window shown) and a line break and exits. A link carries a
// subscription address with its token: it must never reach another user's process.
class LinkHandover : public LinkSource {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLinkBytes = 64 * 1024;

    explicit LinkHandover(QString serverName, QObject *parent = nullptr);
    ~LinkHandover() override;

    // Starts listening. Call only while holding the single-instance lock: a socket left by a crashed run is
    // removed first, which would otherwise cut off the running instance.
    bool listen();
    QString errorString() const;

    // From a second process: delivers `link` to the running instance; false when none answers in time or
    // the listener belongs to another user.
    static bool sendToRunning(const QString &serverName, const QUrl &link,
                              std::chrono::milliseconds limit = std::chrono::seconds(3));
    // The same, to the first of `serverNames` where this user's instance answers.
    static bool sendToRunning(const QStringList &serverNames, const QUrl &link,
                              std::chrono::milliseconds limit = std::chrono::seconds(3));
    // From a second process started without a link: asks the running instance to show its window (an empty line);
    // false when none of `serverNames` answers in time.
    static bool activateRunning(const QStringList &serverNames,
                                std::chrono::milliseconds limit = std::chrono::seconds(3));
    // From a second process: delivers each of `links` to the running instance, or asks it for its window when there
    // are none. A first start holds the single-instance lock a moment before it listens, so the instance is looked
    // for again (at `serverNames`, asked anew each time) until `wait` has passed; a link delivered is not sent again.
    static bool handOver(const std::function<QStringList()> &serverNames, QList<QUrl> links,
                         std::chrono::milliseconds wait = std::chrono::seconds(5));
    // The socket path of this client in its runtime folder; empty when it has no such folder.
    static QString defaultServerName(const QString &fileName = QStringLiteral("vesk-links"));
    // Where a running instance of this user may listen as `fileName`: in each of this user's private folders
    // that a first start may have taken, the runtime folder first. The first start's choice need not be the
    // second's: another user's folder that pushed it to a later fallback name may since have gone, or the two
    // starts may not share XDG_RUNTIME_DIR. No folder is made.
    static QStringList runningServerNames(const QString &fileName = QStringLiteral("vesk-links"));
    // XDG_RUNTIME_DIR when it is this user's private folder, else a private folder of this user's own under
    // the temporary folder (created when missing), else one in the user's home; none when none can be had.
    static std::optional<QString> runtimeFolder();
    // A folder, not a link, owned by this user, that nobody else may read, write or enter.
    static bool isPrivateFolder(const QString &path);

signals:
    // A second start of this user's reached us, with a link or without: the window comes forward.
    void activationRequested();

private:
    void accept();
    static bool sendLine(const QString &serverName, const QByteArray &payload, std::chrono::milliseconds limit);

    QString name;
    QLocalServer server;
    QString failure;
};

// Receives the links and picks out the ones this client understands.
class LinkManager {
public:
    using Handler = std::function<void(const QString &subscriptionUrl)>;
    using Logger = std::function<void(const QString &line)>;

    explicit LinkManager(LinkSource &source, Logger log = {});
    ~LinkManager();

    // Replaces any earlier subscription, so a second call never delivers a link twice.
    void initAppLinksListen(Handler handler);
    void destroy();
    // Only the host decides; the scheme is not looked at.
    void dispatchUri(const QUrl &link, const Handler &handler);

private:
    QPointer<LinkSource> source;
    Logger log;
    QMetaObject::Connection subscription;
};

} // namespace vesk
