import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// A globe button whose menu switches the interface language; the current language is marked.
IconButton {
    id: selector

    property QtObject model: LanguageSelectorModel {}

    objectName: "languageSelector"
    glyph: "\uF1E7"
    Accessible.name: AppLocalizations.switchLanguage
    ToolTip.visible: hovered
    ToolTip.text: AppLocalizations.switchLanguage
    onClicked: menu.open()

    Menu {
        id: menu
        y: selector.height
        Repeater {
            model: selector.model ? selector.model.entries : []
            MenuItem {
                required property var modelData
                objectName: "language_" + modelData.code
                // Closed first: the choice rebuilds the entries, and with them this item, before the menu would
                // close itself.
                onTriggered: {
                    const code = modelData.code
                    menu.close()
                    selector.model.choose(code)
                }
                contentItem: RowLayout {
                    spacing: 10
                    Label {
                        textFormat: Text.PlainText
                        text: modelData.flag
                        font.pixelSize: 16
                    }
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: modelData.name
                        font.pixelSize: 14
                        font.weight: modelData.current ? Font.DemiBold : Font.Normal
                        color: modelData.current ? KitColors.primary : KitColors.onSurface
                    }
                    Label {
                        visible: modelData.current
                        textFormat: Text.PlainText
                        text: "\uF12C"
                        font.family: "Material Design Icons"
                        font.pixelSize: 18
                        color: KitColors.primary
                    }
                }
            }
        }
    }
}
