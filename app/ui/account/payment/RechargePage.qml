import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Vesk

// Top-up of the account balance: the current balance, preset amounts or a custom one, and the button that starts
// the payment. What is shown is the model's decision.
Page {
    id: page

    // A RechargePageModel, or an object with the same members.
    property QtObject model: RechargePageModel {}
    readonly property color brand: VeskColors.brandCyan
    readonly property color ink: VeskColors.ink

    implicitWidth: 420
    implicitHeight: 760
    background: XBContainer {}

    header: ToolBar {
        Material.background: KitColors.dark ? KitColors.surface : "#FAFBFD"
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            BackArrow {}
            Label {
                Layout.fillWidth: true
                leftPadding: 16
                textFormat: Text.PlainText
                text: AppLocalizations.mineBalanceRecharge
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonAutoHiddenScrollBar {}

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 16

            // The balance card: the brand gradient from the top-left corner to the bottom-right one, over a soft
            // cyan shadow in the light theme.
            Item {
                Layout.fillWidth: true
                implicitHeight: balanceColumn.implicitHeight + 40
                RectangularGlow {
                    objectName: "balanceCardShadow"
                    anchors.fill: parent
                    anchors.topMargin: 8
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    anchors.bottomMargin: -4
                    visible: !VeskColors.dark
                    glowRadius: 14
                    spread: 0.1
                    cornerRadius: 20 + glowRadius
                    color: Qt.rgba(page.brand.r, page.brand.g, page.brand.b, 0.3)
                }
                Rectangle {
                    id: balanceShape
                    anchors.fill: parent
                    radius: 20
                    visible: false
                }
                LinearGradient {
                    objectName: "balanceCardFill"
                    anchors.fill: parent
                    start: Qt.point(0, 0)
                    end: Qt.point(width, height)
                    source: balanceShape
                    gradient: Gradient {
                        GradientStop { position: 0; color: page.brand }
                        GradientStop { position: 1; color: VeskColors.primaryDark }
                    }
                }
                ColumnLayout {
                    id: balanceColumn
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 6
                    Label {
                        textFormat: Text.PlainText
                        text: AppLocalizations.currentBalance
                        font.pixelSize: 14
                        color: page.ink
                        opacity: 0.7
                    }
                    Label {
                        objectName: "balanceText"
                        textFormat: Text.PlainText
                        text: page.model.balance
                        font.pixelSize: 34
                        font.bold: true
                        color: page.ink
                    }
                }
            }

            Label {
                textFormat: Text.PlainText
                text: AppLocalizations.selectRechargeAmount
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: KitColors.onSurface
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 12
                columnSpacing: 12
                Repeater {
                    model: page.model.presets
                    delegate: Rectangle {
                        id: tile
                        objectName: "presetTile"
                        required property var modelData
                        required property int index
                        readonly property bool selected: page.model.selectedPreset === index
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: 56
                        radius: 14
                        color: selected ? page.brand : (KitColors.dark ? KitColors.surfaceContainerHighest : "white")
                        border.width: selected ? 0 : 1
                        border.color: KitColors.dark ? KitColors.alpha(KitColors.outline, 77) : "#E0E5EC"
                        Label {
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: "¥" + tile.modelData
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            color: tile.selected ? page.ink : KitColors.onSurface
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: page.model.selectPreset(tile.index)
                        }
                    }
                }
            }

            Label {
                textFormat: Text.PlainText
                text: AppLocalizations.orEnterCustomAmount
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: KitColors.onSurface
            }
            XBInputField {
                id: amountField
                objectName: "amountField"
                Layout.fillWidth: true
                leftPadding: 36
                placeholderText: AppLocalizations.enterAmount
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                validator: RegularExpressionValidator { regularExpression: new RegExp(page.model.amountPattern) }
                text: page.model.amountText
                onTextEdited: page.model.editAmount(text)
                Label {
                    anchors.left: parent.left
                    anchors.leftMargin: 18
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: "¥ "
                    color: KitColors.onSurfaceVariant
                }
            }

            Button {
                objectName: "rechargeButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                implicitHeight: 52
                // The whole 52 is the button: the style's insets would draw it 40 high.
                topInset: 0
                bottomInset: 0
                enabled: !page.model.processing
                Material.background: page.brand
                Material.elevation: 0
                contentItem: Item {
                    implicitHeight: 24
                    Label {
                        anchors.centerIn: parent
                        visible: !page.model.processing
                        textFormat: Text.PlainText
                        text: AppLocalizations.rechargeNow
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: page.ink
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: page.model.processing
                        running: visible
                        implicitWidth: 22
                        implicitHeight: 22
                        Material.accent: page.ink
                    }
                }
                onClicked: page.model.recharge()
            }

            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: AppLocalizations.topupBalanceNote
                font.pixelSize: 12
                color: KitColors.onSurfaceVariant
            }
        }
    }
}
