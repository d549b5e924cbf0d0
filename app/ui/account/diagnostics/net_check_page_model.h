#pragma once

#include "account/features/diagnostics/net_check.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// The network diagnostics page of the user centre: resolves a test domain, then checks three public endpoints
// directly and, while a connection is up, through the core. Every step runs after the previous one; the model is the
// page's state, so a page that has gone away stops the diagnosis at its next step.
class NetCheckPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString domain READ domain WRITE setDomain NOTIFY domainChanged FINAL)
    Q_PROPERTY(QString defaultDomain READ defaultDomain CONSTANT FINAL)
    Q_PROPERTY(bool running READ running NOTIFY changed FINAL)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed FINAL)
    Q_PROPERTY(QString status READ status NOTIFY changed FINAL)
    // The connection judged anew at every read (the shield's colour).
    Q_PROPERTY(bool connected READ connected NOTIFY changed FINAL)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY changed FINAL)
    // Each list one map a line: label, ok, detail, ms.
    Q_PROPERTY(QVariantList dns READ dnsForQml NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList direct READ directForQml NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList proxied READ proxiedForQml NOTIFY changed FINAL)

public:
    struct Seams {
        NetCheckProbes probes;
        // The connection's start time; none while disconnected.
        std::function<std::optional<QDateTime>()> startTime;
        std::function<void(const QString &)> copyText;
        std::function<void(const QString &)> notify;

        // The system resolver, the real endpoints, the connection lifecycle, the clipboard and the account notices.
        static Seams product();
    };

    explicit NetCheckPageModel(QObject *parent = nullptr);
    NetCheckPageModel(Seams seams, QObject *parent = nullptr);
    ~NetCheckPageModel() override;

    QString domain() const { return field; }
    void setDomain(const QString &text);
    QString defaultDomain() const { return defaultNetCheckDomain(); }
    bool running() const { return busy; }
    bool hasStatus() const { return statusLine.has_value(); }
    QString status() const { return statusLine.value_or(QString()); }
    bool connected() const;
    bool canCopy() const { return !busy && statusLine.has_value(); }
    const QList<NetCheckStep> &dnsLines() const { return dnsList; }
    const QList<NetCheckStep> &directLines() const { return directList; }
    const QList<NetCheckStep> &proxiedLines() const { return proxiedList; }
    QVariantList dnsForQml() const;
    QVariantList directForQml() const;
    QVariantList proxiedForQml() const;

    // The start button: nothing while a diagnosis runs or for an empty domain.
    Q_INVOKABLE void start();
    // The copy button.
    Q_INVOKABLE void copyReport();
    // The report as copied.
    QString reportText() const;

    // The diagnosis itself (start() launches it); ends early when the model goes away.
    Task<void> run();

signals:
    void domainChanged();
    void changed();

private:
    // Checks the endpoints one after another, showing each line as it comes; false when the page went away.
    Task<bool> checkPass(QNetworkAccessManager *client, QList<NetCheckStep> NetCheckPageModel::*list,
                         std::shared_ptr<bool> shown, QList<QUrl> endpoints);

    Seams seams;
    QString field = defaultNetCheckDomain();
    bool busy = false;
    std::optional<QString> statusLine;
    QList<NetCheckStep> dnsList;
    QList<NetCheckStep> directList;
    QList<NetCheckStep> proxiedList;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
