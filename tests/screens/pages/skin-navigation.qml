// The orb and brand skins' bottom navigation bars, with and without the logs entry.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Pane {
    implicitWidth: 420
    implicitHeight: 380
    padding: 0
    readonly property var entries: [
        { icon: "⌂", label: AppLocalizations.vuzuziHome },
        { icon: "◇", activeIcon: "◆", label: AppLocalizations.vuzuziPlans },
        { icon: "☺", label: AppLocalizations.userCenter },
        { icon: "≡", label: AppLocalizations.logs }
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
