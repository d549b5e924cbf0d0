import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The account home's card for the outbound mode; a tap opens a sheet with rule, global and direct, the mode in
// effect marked. Any row (also the marked one) goes to the controller and closes the sheet.
HomeModuleCard {
    id: card

    // An OutboundModeModel, or an object with the same members.
    property QtObject model: null
    // The client's own model only when none was given: pictures and tests bring theirs.
    Component {
        id: ownModel
        OutboundModeModel {}
    }
    Component.onCompleted: {
        if (!card.model) card.model = ownModel.createObject(card)
    }

    glyph: "\uF4E1" // swap horizontal
    label: AppLocalizations.mode
    value: model ? model.modeName : ""
    // Up, as on the node card: both open a sheet that rises from the bottom edge.
    trailingGlyph: "\uF143" // chevron up
    onClicked: sheet.openWith(card.model ? card.model.mode : "rule")

    Popup {
        id: sheet
        objectName: "outboundModeSheet"
        // The mode the sheet marks is the one shown when it opened.
        property string marked: "rule"
        property real progress: 0
        function openWith(mode) {
            marked = mode
            open()
        }
        parent: Overlay.overlay
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        x: 0
        width: parent ? parent.width : 0
        height: column.implicitHeight
        y: parent ? parent.height - height * sheet.progress : 0
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54 * sheet.progress) }
        enter: Transition { NumberAnimation { property: "progress"; from: 0; to: 1; duration: 250; easing.type: Easing.OutCubic } }
        exit: Transition { NumberAnimation { property: "progress"; to: 0; duration: 200 } }
        background: Rectangle {
            color: KitColors.surface
            radius: 24
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 24; color: parent.color }
        }
        contentItem: SkinPopupScope {
            implicitHeight: column.implicitHeight
            ColumnLayout {
                id: column
                width: parent.width
                spacing: 0
                Item { Layout.preferredHeight: 12 }
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 40
                    implicitHeight: 4
                    objectName: "modeSheetHandle"
                    radius: 2
                    color: KitColors.outlineVariant
                }
                Item { Layout.preferredHeight: 10 }
                Label {
                    Layout.leftMargin: 20
                    textFormat: Text.PlainText
                    text: AppLocalizations.mode
                    font.pixelSize: 16
                    font.bold: true
                    color: KitColors.onSurface
                }
                Repeater {
                    // The bundled icon font has neither sparkles nor an outlined bolt: the nearest glyphs stand in.
                    model: [
                        { key: "rule", glyph: "\uF068" },   // auto fix (sparkles)
                        { key: "global", glyph: "\uF1E7" }, // earth
                        { key: "direct", glyph: "\uF241" }  // flash
                    ]
                    delegate: ItemDelegate {
                        id: row
                        required property var modelData
                        readonly property bool current: sheet.marked === modelData.key
                        objectName: "modeRow_" + modelData.key
                        Layout.fillWidth: true
                        implicitHeight: 56
                        leftPadding: 20
                        rightPadding: 20
                        contentItem: RowLayout {
                            spacing: 16
                            Rectangle {
                                implicitWidth: 38
                                implicitHeight: 38
                                radius: 19
                                color: row.current ? card.tint(card.accent, 0.15)
                                                   : card.tint(KitColors.surfaceContainerHighest, 0.5)
                                Label {
                                    anchors.centerIn: parent
                                    textFormat: Text.PlainText
                                    text: row.modelData.glyph
                                    font.family: "Material Design Icons"
                                    font.pixelSize: 20
                                    color: row.current ? card.accent : KitColors.onSurfaceVariant
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: AppLocalizations[row.modelData.key]
                                font.pixelSize: 15
                                font.weight: row.current ? Font.Bold : Font.Medium
                                color: row.current ? card.accent : KitColors.onSurface
                            }
                            Label {
                                visible: row.current
                                textFormat: Text.PlainText
                                text: "\uF5E0" // check circle
                                font.family: "Material Design Icons"
                                font.pixelSize: 22
                                color: card.accent
                            }
                        }
                        onClicked: {
                            if (card.model) card.model.choose(row.modelData.key)
                            sheet.close()
                        }
                    }
                }
                Item { Layout.preferredHeight: 8 }
            }
        }
    }
}
