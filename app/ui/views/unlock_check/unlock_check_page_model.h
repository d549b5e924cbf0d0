#pragma once

#include "account/features/unlock_check/unlock_check_service.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vesk {

// The unlock check page: whether each streaming and AI service works from the current exit node. It never starts a
// run by itself; a run needs a connection, because every probe leaves through the core's mixed port. Rows fill in as
// the services answer; a newer run or the page's end silences every older run.
class UnlockCheckPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One map per service in service order: title, titleKey (a message key, or empty for a fixed name), region,
    // state ("idle", "available", "partial", "unavailable", "failed"), reasonKey, detail, busy (spinner instead of
    // the chip).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed FINAL)
    Q_PROPERTY(bool running READ running NOTIFY changed FINAL)
    Q_PROPERTY(bool needConnect READ needConnect NOTIFY changed FINAL)
    // The button's message key: "unlockCheckRecheck" while running or once a result is shown, else "unlockCheckStart".
    Q_PROPERTY(QString buttonKey READ buttonKey NOTIFY changed FINAL)

public:
    struct Seams {
        // The running core's mixed port; none while disconnected.
        std::function<std::optional<quint16>()> proxyPort;
        std::function<std::shared_ptr<account::UnlockHttp>(quint16 port)> makeClient;
        account::UnlockEndpoints endpoints;
    };
    // The product's: the subscription downloader's running-core port, the core-bound client and the public hosts.
    static Seams productSeams();

    explicit UnlockCheckPageModel(QObject *parent = nullptr);
    UnlockCheckPageModel(Seams seams, QObject *parent = nullptr);
    ~UnlockCheckPageModel() override;

    QVariantList rows() const;
    bool running() const { return isRunning; }
    bool needConnect() const { return connectNeeded; }
    QString buttonKey() const;
    const std::map<account::UnlockService, account::UnlockResult> &results() const { return shown; }

    // The button: starts a run, or shows the connection message when there is no connection.
    Q_INVOKABLE void start();

    // The fixed name of a service; empty for the two whose names are message keys.
    static QString serviceName(account::UnlockService service);
    static QString serviceNameKey(account::UnlockService service);
    static QString reasonKey(account::UnlockReason reason);

signals:
    void changed();

private:
    struct RunState;
    static Task<void> run(std::shared_ptr<RunState> state, std::shared_ptr<account::UnlockHttp> client, int generation,
                          account::UnlockEndpoints endpoints);

    Seams seams;
    std::shared_ptr<RunState> state;
    std::shared_ptr<account::UnlockHttp> client;
    std::map<account::UnlockService, account::UnlockResult> shown;
    bool isRunning = false;
    bool connectNeeded = false;
};

} // namespace vesk
