#pragma once

#include "boardsdk/panels/vuzuzi/models/vuzuzi_session_models.h"
#include "runtime/task.h"
#include "ui/account/mine/mine_services.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesk::account {

// Marks this client's session when the panel does not say which one it is: among the unmarked sessions whose user
// agent carries this install id, the one used most recently (the first on a tie or without times) becomes
// current and every other unmarked one not current; current sessions then lead, the rest keep their order.
QList<boardsdk::ActiveSession> markCurrentByInstallId(const QList<boardsdk::ActiveSession> &sessions,
                                                      const QString &installId);
// A short device name from a user agent: this client's own label and system, else the system and the program
// ("Windows · Chrome"), else the agent itself cut at 40 characters.
QString summarizeUserAgent(const QString &userAgent);
// An address shortened for display: IPv4 keeps its first two groups ("192.0.*.*"), IPv6 its first two pieces
// ("fe80:1:*"); a blank address gives none, and a text that is neither is shown as it is (IPv6-looking text with
// other characters as "*").
std::optional<QString> maskIpForDisplay(const std::optional<QString> &address);

// The signed-in devices page: the panel's active sessions with this client's marked, and signing other devices out.
class LoginDevicesPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    // "loading", "error" or "list" (the notes and the rows, or the empty text).
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    Q_PROPERTY(bool unknownCurrentWarning READ unknownCurrentWarning NOTIFY changed FINAL)
    Q_PROPERTY(bool kickDelayNote READ kickDelayNote NOTIFY changed FINAL)
    // One map a row: id, title, subtitle, lines (subtitle line count), current, kicking, unknown (isCurrent none).
    Q_PROPERTY(QVariantList sessions READ sessionsForQml NOTIFY changed FINAL)

public:
    explicit LoginDevicesPageModel(QObject *parent = nullptr);
    LoginDevicesPageModel(MineServices services, QObject *parent = nullptr);
    ~LoginDevicesPageModel() override;

    bool loading() const { return busy; }
    QString view() const;
    bool unknownCurrentWarning() const;
    bool kickDelayNote() const;
    QVariantList sessionsForQml() const;
    const std::optional<QList<boardsdk::ActiveSession>> &sessions() const { return list; }

    // Entry, pull-to-refresh and retry.
    Q_INVOKABLE void reload();
    Task<void> load();
    // The confirmation's body for a row; the page shows it before `kick`.
    Q_INVOKABLE QString kickConfirmBody(const QString &id) const;
    // After the user confirmed: signs that session out (never the current one).
    Q_INVOKABLE void kick(const QString &id);
    Task<void> kickNow(QString id);

    QString titleOf(const boardsdk::ActiveSession &session) const;
    static QString subtitleOf(const boardsdk::ActiveSession &session);

signals:
    void changed();

private:
    const boardsdk::ActiveSession *find(const QString &id) const;

    MineServices services;
    std::optional<QList<boardsdk::ActiveSession>> list;
    bool busy = true;
    bool failed = false;
    QSet<QString> kicking;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
