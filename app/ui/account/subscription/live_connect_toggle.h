#pragma once

#include "ui/account/subscription/connect_toggle_mixin.h"
#include "ui/widgets/skins/live_status.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vesk::account {

// The skins' connect control driven by the connect toggle: it shows the toggle's connected and readiness state and
// hands every tap to it. Unlike the circular button it has no animation to follow external changes.
class LiveConnectToggle : public LiveConnectBinding {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit LiveConnectToggle(QObject *parent = nullptr);
    // Tests: a toggle of their own (owned by this object).
    LiveConnectToggle(ConnectToggleMixin *toggle, QObject *parent = nullptr);

    ConnectToggleMixin &toggle() { return *logic; }

private:
    void mirror();

    ConnectToggleMixin *logic;
};

} // namespace vesk::account
