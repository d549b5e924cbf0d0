import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// The modal side sheet (at most 360 wide, flush right, over the blurred page) with the sheet scaffold.
Rectangle {
    id: page
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: page.Material.theme === Material.Dark
    }
    anchors.fill: parent
    color: KitColors.surface

    Label {
        anchors.centerIn: parent
        text: "Talmir · 背景页面 page behind"
        font.pixelSize: 28
    }
    ModalSideSheet {
        id: sheet
        content: Component {
            AdaptiveSheetScaffold {
                type: SheetKit.sideSheet
                title: AppLocalizations.bypassDomain
                ListInputPage {
                    anchors.fill: parent
                    title: AppLocalizations.bypassDomain
                    items: ["localhost", "*.lan", "*.local", "10.*", "172.16.*", "192.168.*", "<local>"]
                }
            }
        }
    }
    Component.onCompleted: sheet.open()
}
