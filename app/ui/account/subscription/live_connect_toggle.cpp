/*
 * Adapts a ConnectToggleMixin to the skins' binding: taps go down to the toggle, and each change
 * signal copies its state back up.
 */
#include "ui/account/subscription/live_connect_toggle.h"

namespace vesk::account {

LiveConnectToggle::LiveConnectToggle(QObject *parent) : LiveConnectToggle(new ConnectToggleMixin(), parent) {}

LiveConnectToggle::LiveConnectToggle(ConnectToggleMixin *toggle, QObject *parent)
    : LiveConnectBinding(parent), logic(toggle)
{
    logic->setParent(this);
    connect(logic, &ConnectToggleMixin::changed, this, &LiveConnectToggle::mirror);
    connect(this, &LiveConnectBinding::switchStart, logic, &ConnectToggleMixin::handleSwitchStart);
    // The toggle read its state before the connection above existed, so the first copy is made by
    // hand.
    mirror();
}

void LiveConnectToggle::mirror()
{
    setConnected(logic->connected());
    setNotReady(logic->isNotReady());
}

} // namespace vesk::account
