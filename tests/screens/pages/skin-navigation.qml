// The orb and brand skins' bottom navigation bars, with and without the logs entry.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Pane {
    implicitWidth: 420
    implicitHeight: 380
    padding: 0
    // The account router's destinations as the main window hands them over: icon-font glyphs.
    readonly property string iconFont: "Material Design Icons"
    readonly property var entries: [
        { icon: "\uF425", label: AppLocalizations.vuzuziHome, iconFont: iconFont },
        { icon: "\uF111", activeIcon: "\uF110", label: AppLocalizations.vuzuziPlans, iconFont: iconFont },
        { icon: "\uF013", activeIcon: "\uF004", label: AppLocalizations.userCenter, iconFont: iconFont },
        { icon: "\uF279", label: AppLocalizations.logs, iconFont: iconFont }
    ]

    Column {
        anchors.fill: parent
        spacing: 16
        topPadding: 16
        OrbNav {
            width: parent.width
            slots: NavSlots { currentIndex: 0; items: entries }
        }
        OrbNav {
            width: parent.width
            slots: NavSlots { currentIndex: 1; items: entries.slice(0, 3) }
        }
        BrandNav {
            width: parent.width
            slots: NavSlots { currentIndex: -1; items: entries }
        }
        BrandNav {
            width: parent.width
            brandText: "#E53935"
            slots: NavSlots { currentIndex: 2; items: entries.slice(0, 3) }
        }
    }
}
