#pragma once

#include "boardsdk/api/models/checkin_models.h"
#include "runtime/task.h"
#include "ui/account/mine/mine_services.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesk::account {

// The daily check-in chip of the account card. Hidden unless the configuration enables check-in and the panel
// offers it to the user; a status that cannot be read hides it too. The status is read when the chip appears
// and again whenever the client returns to the foreground, so yesterday's check-in turns into today's offer.
class CheckinTileModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool visible READ visible NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    Q_PROPERTY(bool checkedToday READ checkedToday NOTIFY changed FINAL)
    // Tappable and drawn in the primary colour.
    Q_PROPERTY(bool canCheckin READ canCheckin NOTIFY changed FINAL)
    Q_PROPERTY(bool showLabel READ showLabel NOTIFY changed FINAL)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed FINAL)

public:
    explicit CheckinTileModel(QObject *parent = nullptr);
    CheckinTileModel(MineServices services, QObject *parent = nullptr);
    ~CheckinTileModel() override;

    bool visible() const;
    bool busy() const { return running; }
    bool checkedToday() const { return status.checkedToday; }
    bool canCheckin() const;
    bool showLabel() const { return !status.checkedToday && !running; }
    QString tooltip() const;

    // The chip was built: reads the status once, as soon as the configuration enables check-in.
    Q_INVOKABLE void maybeProbe();
    Task<void> probe();
    Q_INVOKABLE void checkin();
    Task<void> checkinNow();
    void applicationStateChanged(Qt::ApplicationState state);

signals:
    void changed();

private:
    MineServices services;
    boardsdk::CheckinStatus status;
    bool running = false;
    bool probed = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
