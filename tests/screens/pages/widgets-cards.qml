import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// Cards, chips, texts and icons.
Rectangle {
    id: galleryRoot
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: galleryRoot.Material.theme === Material.Dark
    }
    anchors.fill: parent
    color: KitColors.surface

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32

        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16

            Flow {
                width: parent.width
                spacing: 12
                Repeater {
                    model: [
                        { type: 0, selected: false, text: "🇭🇰 香港 01", delay: "38 ms" },
                        { type: 0, selected: true, text: "🇯🇵 東京 02", delay: "120 ms" },
                        { type: 1, selected: false, text: "Filled", delay: "Timeout" },
                        { type: 1, selected: true, text: "Filled ✓", delay: "6 ms" }
                    ]
                    CommonCard {
                        required property var modelData
                        width: 180
                        height: 72
                        type: modelData.type
                        isSelected: modelData.selected
                        pressAction: () => {}
                        Column {
                            x: 12
                            y: 10
                            spacing: 4
                            EmojiText { source: modelData.text; lines: 1; width: 150; font.pixelSize: 15 }
                            Label { text: modelData.delay; font.pixelSize: 12; color: KitColors.onSurfaceVariant }
                        }
                        SelectIcon {
                            visible: modelData.selected
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 6
                        }
                    }
                }
            }
            Flow {
                width: parent.width
                spacing: 8
                CommonChip { label: "DIRECT"; type: 1 }
                CommonChip { label: "规则 Rule"; type: 0 }
                CommonChip { label: "Selector"; type: 1 }
            }
            Row {
                spacing: 16
                CommonTargetIcon { size: 32; src: "" }
                CommonTargetIcon {
                    size: 32
                    src: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAYAAADED76LAAAAE0lEQVR4nGPQPPnpPz7MMDIUAAD0KrjBTP2dEgAAAABJRU5ErkJggg=="
                }
                CommonExpandIcon { expand: false }
                CommonExpandIcon { expand: true }
                CommonCheckBox { value: true }
                CommonCheckBox { value: false }
            }
            TooltipText {
                width: 220
                text: "A text too long for its room is cut with an ellipsis and gets a tooltip"
            }
            EmojiText {
                width: parent.width
                source: "Emoji 🚀🇨🇳👍🏽 in a line of 中文 text, cut after two lines when it runs on and on and on and on and on and on and on"
                lines: 2
            }
            NullStatus {
                width: parent.width
                height: 60
                label: AppLocalizations.noData
            }
        }
    }
}
