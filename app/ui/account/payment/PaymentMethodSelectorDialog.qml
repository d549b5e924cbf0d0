import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The choice of a payment method for an amount: each method with its fee and, when it refuses the amount, its
// limits; refusing methods are dimmed and cannot be picked. Finishes with true on Confirm.
CommonDialogPopup {
    id: root

    // A PaymentMethodSelectorModel.
    property var model: null

    padding: 0
    width: Math.min(400, (parent ? parent.width : 400) - 48)
    Material.accent: KitColors.primary
    background: Rectangle {
        radius: 28
        color: KitColors.dialogBackground
    }

    contentItem: ColumnLayout {
        spacing: 0
        Label {
            Layout.fillWidth: true
            Layout.margins: 24
            Layout.bottomMargin: 16
            textFormat: Text.PlainText
            text: AppLocalizations.vuzuziSelectPaymentMethod
            font.pixelSize: 22
            color: KitColors.onSurface
            elide: Text.ElideRight
        }
        ListView {
            id: rows
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: Math.min(contentHeight, (root.parent ? root.parent.height : 600) - 220)
            clip: true
            spacing: 8
            model: root.model ? root.model.rows : []
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: CommonAutoHiddenScrollBar {}
            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                width: rows.width
                implicitHeight: rowLayout.implicitHeight + 20
                radius: 12
                opacity: modelData.accepts ? 1 : 0.45
                color: modelData.selected ? KitColors.alpha(KitColors.primary, 20) : KitColors.surfaceContainer
                border.width: modelData.selected ? 2 : 1
                border.color: modelData.selected ? KitColors.primary : KitColors.alpha(KitColors.outline, 64)
                MouseArea {
                    anchors.fill: parent
                    enabled: row.modelData.accepts
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: root.model.select(row.index)
                }
                RowLayout {
                    id: rowLayout
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 10
                    Item {
                        implicitWidth: 32
                        implicitHeight: 32
                        Image {
                            id: icon
                            anchors.fill: parent
                            source: row.modelData.iconUrl
                            sourceSize: Qt.size(64, 64)
                            fillMode: Image.PreserveAspectFit
                            visible: status === Image.Ready
                        }
                        // The generic payment icon when there is no icon or it does not load.
                        Label {
                            anchors.centerIn: parent
                            visible: icon.status !== Image.Ready
                            textFormat: Text.PlainText
                            text: "\uF19B"
                            font.family: "Material Design Icons"
                            font.pixelSize: 26
                            color: KitColors.onSurfaceVariant
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: row.modelData.name
                            font.bold: row.modelData.selected
                            color: row.modelData.selected ? KitColors.primary : KitColors.onSurface
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            textFormat: Text.PlainText
                            text: row.modelData.feeLine
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                            color: row.modelData.accepts ? KitColors.onSurfaceVariant : KitColors.error
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            textFormat: Text.PlainText
                            text: row.modelData.rangeLine
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                            color: KitColors.error
                        }
                    }
                    RadioButton {
                        enabled: row.modelData.accepts
                        checked: row.modelData.selected
                        onClicked: root.model.select(row.index)
                    }
                }
            }
            footer: Label {
                width: rows.width
                visible: root.model && root.model.noneAccepts
                height: visible ? implicitHeight + 8 : 0
                topPadding: 8
                textFormat: Text.PlainText
                text: AppLocalizations.noPaymentMethodForAmount
                wrapMode: Text.Wrap
                color: KitColors.error
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.margins: 24
            Layout.topMargin: 16
            spacing: 8
            Button {
                flat: true
                Material.foreground: KitColors.primary
                text: AppLocalizations.cancel
                onClicked: root.finish(false)
            }
            Button {
                highlighted: true
                enabled: root.model && root.model.canConfirm
                text: AppLocalizations.confirm
                onClicked: root.finish(true)
            }
        }
    }
}
