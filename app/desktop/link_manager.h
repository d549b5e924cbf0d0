#pragma once

#include "platform/url_scheme.h"
#include "runtime/task.h"

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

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
signals:
    void linkReceived(const QUrl &link);
};

// Hands a link that started a second process over to the running one. The first process listens on a
// local socket only its user can open; a second process writes the link and a line break and exits.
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

    // From a second process: delivers `link` to the running instance; false when none answers in time.
    static bool sendToRunning(const QString &serverName, const QUrl &link,
                              std::chrono::milliseconds limit = std::chrono::seconds(3));
    // The per-user socket name of this client.
    static QString defaultServerName();

private:
    void accept();

    QString name;
    QLocalServer server;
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
