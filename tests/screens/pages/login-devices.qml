// The signed-in devices of a panel that does not say which one is this client's: the warning, this device first,
// one device being signed out.
import QtQuick
import QtQuick.Controls.Material
import Vesk

LoginDevicesPage {
    id: shot
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    implicitWidth: 420
    implicitHeight: 720
    model: QtObject {
        property bool loading: false
        property string view: "list"
        property bool unknownCurrentWarning: true
        property bool kickDelayNote: true
        property var sessions: [
            { id: "11", title: "Windows 11 Pro", subtitle: "192.0.*.*\n" + AppLocalizations.mineSessionLastActive("2026-12-16 09:12") + "\n" + AppLocalizations.mineSessionLoginAt("2026-12-01 18:40"), lines: 3, current: true, unknown: false, kicking: false },
            { id: "12", title: "Windows · Chrome", subtitle: "198.51.*.*\n" + AppLocalizations.mineSessionLoginAt("2026-12-10 08:03"), lines: 2, current: false, unknown: true, kicking: false },
            { id: "13", title: "iOS · Safari", subtitle: "2001:db8:*", lines: 1, current: false, unknown: true, kicking: true },
            { id: "14", title: AppLocalizations.mineSessionLabel("14"), subtitle: "", lines: 0, current: false, unknown: true, kicking: false }
        ]
        function reload() {}
        function kick(id) {}
        function kickConfirmBody(id) { return AppLocalizations.mineSessionKickConfirmBody }
    }
}
