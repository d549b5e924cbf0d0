import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// The bottom sheet of the mobile view: handle bar, centred title, rounded top corners, only as high as
// its content.
Rectangle {
    id: galleryRoot
    implicitWidth: 400
    implicitHeight: 700
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: galleryRoot.Material.theme === Material.Dark
    }
    anchors.fill: parent
    color: KitColors.surface

    Label {
        anchors.centerIn: parent
        text: "Talmir"
        font.pixelSize: 28
    }
    BottomSheet {
        id: sheet
        content: Component {
            AdaptiveSheetScaffold {
                type: SheetKit.bottomSheet
                title: AppLocalizations.nodeLine
                implicitHeight: 16 + 4 + 56 + lines.implicitHeight
                Column {
                    id: lines
                    width: parent.width
                    Repeater {
                        model: ["默认线路 Default", "香港中转 HK relay", "日本直连 JP direct"]
                        ListItem {
                            required property string modelData
                            required property int index
                            width: lines.width
                            title: modelData
                            delegate: RadioDelegate { value: index; groupValue: 0 }
                        }
                    }
                }
            }
        }
    }
    Component.onCompleted: sheet.open()
}
