#pragma once

#include "models/common.h"
#include "state/provider_container.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk::account {

// The account home's card for the core's outbound mode and the sheet that offers rule, global and direct. A
// choice always goes to the controller, also the mode already in effect: the controller's apply re-selects the
// global group and refreshes the groups, which a user picking the same row may be after.
class OutboundModeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "rule", "global" or "direct".
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged FINAL)
    Q_PROPERTY(QString modeName READ modeName NOTIFY modeChanged FINAL)

public:
    explicit OutboundModeModel(QObject *parent = nullptr);
    OutboundModeModel(ProviderContainer *state, std::function<void(models::Mode)> changeMode,
                      QObject *parent = nullptr);

    QString mode() const;
    QString modeName() const;
    // The localized name of "rule", "global" or "direct".
    Q_INVOKABLE static QString nameOf(const QString &mode);
    // A row of the sheet; an unknown name changes nothing.
    Q_INVOKABLE void choose(const QString &mode);

signals:
    void modeChanged();

private:
    ProviderContainer *container;
    std::function<void(models::Mode)> changeMode;
    ProviderSubscription watch;
};

} // namespace vesk::account
