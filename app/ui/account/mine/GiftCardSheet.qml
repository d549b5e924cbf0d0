import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The gift-card sheet of the user centre: one code and "Redeem now". Its form starts empty at every opening.
BottomSheet {
    id: sheet

    // Makes the sheet's model; tests and pictures give their own.
    property Component modelComponent: Component { GiftCardSheetModel {} }

    content: sheet.visible ? body : null

    Component {
        id: body
        AdaptiveSheetScaffold {
            id: scaffold
            property QtObject model: sheet.modelComponent.createObject(scaffold)
            type: SheetKit.bottomSheet
            title: AppLocalizations.mineGiftCardRedeem
            close: function() { sheet.close() }
            actions: [closer]
            implicitHeight: 16 + 4 + 56 + form.implicitHeight + 24
            Component {
                id: closer
                IconButton { glyph: "\uF156"; onClicked: sheet.close() }
            }
            Connections {
                target: scaffold.model
                function onCloseRequested() { sheet.close() }
            }
            ColumnLayout {
                id: form
                x: 24
                width: scaffold.width - 48
                spacing: 16
                TextField {
                    objectName: "giftCardCode"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    placeholderText: AppLocalizations.mineGiftCardEnterCode
                    text: scaffold.model ? scaffold.model.code : ""
                    onTextEdited: scaffold.model.code = text
                    onAccepted: scaffold.model.redeem()
                    Label {
                        anchors.bottom: parent.top
                        textFormat: Text.PlainText
                        text: AppLocalizations.mineGiftCardCode
                        font.pixelSize: 12
                        color: KitColors.onSurfaceVariant
                    }
                }
                Button {
                    Layout.fillWidth: true
                    implicitHeight: 48
                    enabled: scaffold.model && !scaffold.model.redeeming
                    highlighted: true
                    Material.accent: KitColors.primary
                    text: AppLocalizations.mineGiftCardRedeemNow
                    contentItem: Item {
                        implicitHeight: 20
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: scaffold.model && scaffold.model.redeeming
                            running: visible
                            width: 20
                            height: 20
                        }
                        Label {
                            anchors.centerIn: parent
                            visible: !(scaffold.model && scaffold.model.redeeming)
                            textFormat: Text.PlainText
                            text: AppLocalizations.mineGiftCardRedeemNow
                            color: KitColors.onPrimary
                            font.pixelSize: 14
                        }
                    }
                    onClicked: scaffold.model.redeem()
                }
            }
        }
    }
}
