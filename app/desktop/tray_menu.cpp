/*
 * Builds the tray menu as plain data, without any widget, along with the proxy commands for the
 * clipboard. An entry's place in the returned list is what identifies it when it is chosen, so
 * display and lookup must use the same list.
 */
#include "desktop/tray_menu.h"

#include "common/app_localizations.h"

namespace vesk {

namespace {

// The mode matters only for changeMode entries; for the others the default is a filler.
TrayMenuItem item(TrayMenuItem::Kind kind, const QString &key, const QString &label, bool checked, TrayAction action,
                  models::Mode mode = models::Mode::rule)
{
    return TrayMenuItem{kind, key, label, checked, action, mode};
}

TrayMenuItem separator()
{
    return TrayMenuItem{TrayMenuItem::Kind::separator, {}, {}, false, TrayAction::none, models::Mode::rule};
}

} // namespace

// The length depends on isStart: 11 entries when stopped, 14 when started, because tun,
// systemProxy and a separator are added. This moves autoLaunch from index 7 to 10, so an index is
// meaningful only with the list it came from.
QList<TrayMenuItem> buildTrayMenu(const models::TrayState &state, const AppLocalizations &texts)
{
    using K = TrayMenuItem::Kind;
    QList<TrayMenuItem> menu;
    menu << item(K::plain, QStringLiteral("show"), texts.show(), false, TrayAction::show);
    // A tick box that is never ticked: the label alone tells the state.
    menu << (state.isStart ? item(K::checkbox, QStringLiteral("stop"), texts.stop(), false, TrayAction::toggleStart)
                           : item(K::checkbox, QStringLiteral("start"), texts.start(), false, TrayAction::toggleStart));
    menu << separator();
    // Each mode entry is ticked by comparing with the one current mode, so at most one of the
    // three is ticked.
    menu << item(K::checkbox, QStringLiteral("rule"), texts.rule(), state.mode == models::Mode::rule,
                 TrayAction::changeMode, models::Mode::rule);
    menu << item(K::checkbox, QStringLiteral("global"), texts.global(), state.mode == models::Mode::global,
                 TrayAction::changeMode, models::Mode::global);
    menu << item(K::checkbox, QStringLiteral("direct"), texts.direct(), state.mode == models::Mode::direct,
                 TrayAction::changeMode, models::Mode::direct);
    menu << separator();
    if (state.isStart) {
        menu << item(K::checkbox, QStringLiteral("tun"), texts.tun(), state.tunEnable, TrayAction::toggleTun);
        menu << item(K::checkbox, QStringLiteral("systemProxy"), texts.systemProxy(), state.systemProxy,
                     TrayAction::toggleSystemProxy);
        menu << separator();
    }
    menu << item(K::checkbox, QStringLiteral("autoLaunch"), texts.autoLaunch(), state.autoLaunch,
                 TrayAction::toggleAutoLaunch);
    menu << item(K::plain, QStringLiteral("copyEnvVar"), texts.copyEnvVar(), false, TrayAction::copyEnv);
    menu << separator();
    menu << item(K::plain, QStringLiteral("exit"), texts.exit(), false, TrayAction::exit);
    return menu;
}

QString trayEnvCommandWindows(int port)
{
    return QStringLiteral("set $env:all_proxy=http://127.0.0.1:") + QString::number(port);
}

QString trayEnvCommandShell(int port)
{
    const QString url = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    return QStringLiteral("export http_proxy=%1 https_proxy=%1 all_proxy=%1").arg(url);
}

} // namespace vesk
