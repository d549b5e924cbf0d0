import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The plan purchase page: plan header, billing period, coupon, price breakdown and the purchase button. Every
// decision is the model's.
Page {
    id: page

    // A PlanPurchasePageModel, or an object with the same members.
    property QtObject model: PlanPurchasePageModel {}

    readonly property color brand: VeskColors.brandCyan
    readonly property color brandDark: "#1493B8"
    readonly property color ink: VeskColors.ink
    readonly property color success: KitColors.dark ? "#66BB6A" : "#2E7D32"
    readonly property real scale: Math.max(0.8, Math.min(1.5, width / 800))

    implicitWidth: 420
    implicitHeight: 760
    background: XBContainer {}

    header: ToolBar {
        Material.background: KitColors.dark ? KitColors.surface : "#FAFBFD"
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            IconButton {
                glyph: "\uF04D"
                Accessible.name: AppLocalizations.vuzuziReturn
                Material.foreground: KitColors.onSurface
                onClicked: page.model.back()
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: AppLocalizations.vuzuziPurchaseSubscription
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
            }
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: !page.model ? null
                         : page.model.view === "ready" ? content
                         : page.model.view === "loading" ? spinner : missing
    }

    Component {
        id: spinner
        Item { BusyIndicator { anchors.centerIn: parent; running: true } }
    }
    Component {
        id: missing
        Item {
            Label {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: AppLocalizations.noPlans
                color: KitColors.onSurfaceVariant
            }
        }
    }

    Component {
        id: content
        Item {
            Flickable {
                id: scroller
                anchors.fill: parent
                anchors.bottomMargin: bottomBar.height
                clip: true
                contentWidth: width
                contentHeight: column.implicitHeight + 32
                ScrollBar.vertical: CommonAutoHiddenScrollBar {}

                ColumnLayout {
                    id: column
                    width: Math.min(700, scroller.width - 32)
                    x: (scroller.width - width) / 2
                    y: 16
                    spacing: 16

                    // Plan header.
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: headerColumn.implicitHeight + 32
                        radius: 16
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: page.brand }
                            GradientStop { position: 1; color: page.brandDark }
                        }
                        ColumnLayout {
                            id: headerColumn
                            anchors.centerIn: parent
                            width: parent.width - 32
                            spacing: 8
                            Label {
                                Layout.alignment: Qt.AlignHCenter
                                textFormat: Text.PlainText
                                text: "\uF1A5"
                                font.family: "Material Design Icons"
                                font.pixelSize: 32
                                color: page.ink
                            }
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: page.model.planName
                                textFormat: Text.PlainText
                                font.pixelSize: 22
                                font.bold: true
                                color: page.ink
                                wrapMode: Text.Wrap
                            }
                            Row {
                                Layout.alignment: Qt.AlignHCenter
                                spacing: 8
                                Repeater {
                                    model: [
                                        { glyph: "\uF162", text: page.model.trafficText },
                                        { glyph: "\uF4C5", text: page.model.speedText }
                                    ]
                                    delegate: Rectangle {
                                        required property var modelData
                                        width: chip.implicitWidth + 20
                                        height: chip.implicitHeight + 8
                                        radius: height / 2
                                        color: Qt.rgba(1, 1, 1, 0.35)
                                        Row {
                                            id: chip
                                            anchors.centerIn: parent
                                            spacing: 4
                                            Label {
                                                textFormat: Text.PlainText
                                                text: modelData.glyph
                                                font.family: "Material Design Icons"
                                                font.pixelSize: 14
                                                color: page.ink
                                            }
                                            Label {
                                                textFormat: Text.PlainText
                                                text: modelData.text
                                                font.pixelSize: 13
                                                color: page.ink
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }

                    // Billing period.
                    ColumnLayout {
                        Layout.fillWidth: true
                        visible: page.model.periods.length > 0
                        spacing: 8
                        Label {
                            textFormat: Text.PlainText
                            text: AppLocalizations.vuzuziSelectPaymentPeriod
                            font.pixelSize: 16
                            font.bold: true
                            color: KitColors.onSurface
                        }
                        GridLayout {
                            id: periodGrid
                            Layout.fillWidth: true
                            readonly property int count: page.model.periods.length
                            columns: count <= 2 ? Math.max(1, count) : (page.width > 600 ? 3 : 2)
                            columnSpacing: Math.max(4, Math.min(12, 6 * page.scale))
                            rowSpacing: columnSpacing
                            Repeater {
                                model: page.model.periods
                                delegate: Rectangle {
                                    id: periodCard
                                    required property var modelData
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    implicitHeight: Math.max(56, periodColumn.implicitHeight + 16)
                                    radius: 12
                                    border.width: modelData.selected ? 2 : 1
                                    border.color: modelData.selected ? page.brand
                                                  : (KitColors.dark ? KitColors.alpha(KitColors.outline, 80) : "#E0E5EC")
                                    color: modelData.selected ? KitColors.alpha(page.brand, KitColors.dark ? 50 : 30)
                                           : (KitColors.dark ? KitColors.surfaceContainer : "white")
                                    ColumnLayout {
                                        id: periodColumn
                                        anchors.centerIn: parent
                                        width: parent.width - 16
                                        spacing: 4
                                        RowLayout {
                                            Layout.fillWidth: true
                                            spacing: 4
                                            Label {
                                                textFormat: Text.PlainText
                                                text: periodCard.modelData.selected ? "\uF5E0" : "\uF130"
                                                font.family: "Material Design Icons"
                                                font.pixelSize: 16 * page.scale
                                                color: periodCard.modelData.selected ? page.brand : KitColors.onSurfaceVariant
                                            }
                                            Label {
                                                Layout.fillWidth: true
                                                textFormat: Text.PlainText
                                                text: periodCard.modelData.label
                                                font.pixelSize: 14 * page.scale
                                                elide: Text.ElideRight
                                                maximumLineCount: 1
                                                color: KitColors.onSurface
                                            }
                                        }
                                        RowLayout {
                                            spacing: 6
                                            Label {
                                                visible: periodCard.modelData.struck
                                                textFormat: Text.PlainText
                                                text: periodCard.modelData.price
                                                font.strikeout: true
                                                font.pixelSize: 12 * page.scale
                                                color: KitColors.onSurfaceVariant
                                            }
                                            Label {
                                                textFormat: Text.PlainText
                                                text: periodCard.modelData.shownPrice
                                                font.pixelSize: 15 * page.scale
                                                font.bold: true
                                                color: periodCard.modelData.selected ? (KitColors.dark ? page.brand : page.brandDark)
                                                                                     : KitColors.onSurface
                                            }
                                        }
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: page.model.selectPeriod(periodCard.modelData.period)
                                    }
                                }
                            }
                        }
                    }

                    // Coupon.
                    ColumnLayout {
                        Layout.fillWidth: true
                        visible: page.model.couponEnabled
                        spacing: 8
                        RowLayout {
                            spacing: 6
                            Label {
                                textFormat: Text.PlainText
                                text: "\uF4FC"
                                font.family: "Material Design Icons"
                                font.pixelSize: 18
                                color: KitColors.onSurface
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: AppLocalizations.vuzuziCouponOptional
                                font.pixelSize: 16
                                font.bold: true
                                color: KitColors.onSurface
                            }
                            Rectangle {
                                visible: page.model.couponBadge !== ""
                                implicitWidth: badgeRow.implicitWidth + 14
                                implicitHeight: badgeRow.implicitHeight + 4
                                radius: height / 2
                                color: KitColors.alpha(page.success, 40)
                                Row {
                                    id: badgeRow
                                    anchors.centerIn: parent
                                    spacing: 3
                                    Label {
                                        textFormat: Text.PlainText
                                        text: "\uF12C"
                                        font.family: "Material Design Icons"
                                        font.pixelSize: 12
                                        color: page.success
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        text: page.model.couponBadge
                                        font.pixelSize: 12
                                        font.bold: true
                                        color: page.success
                                    }
                                }
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            TextField {
                                id: couponField
                                Layout.fillWidth: true
                                placeholderText: AppLocalizations.vuzuziEnterCouponCode
                                text: page.model.couponText
                                onTextEdited: page.model.couponText = text
                                leftPadding: 36
                                rightPadding: 32
                                Material.accent: page.model.couponState === "valid" ? page.success
                                                 : page.model.couponState === "invalid" ? KitColors.error : page.brand
                                Label {
                                    anchors.left: parent.left
                                    anchors.leftMargin: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    textFormat: Text.PlainText
                                    text: "\uF516"
                                    font.family: "Material Design Icons"
                                    font.pixelSize: 18
                                    color: page.model.couponState === "valid" ? page.success
                                           : page.model.couponState === "invalid" ? KitColors.error : KitColors.onSurfaceVariant
                                }
                                Label {
                                    anchors.right: parent.right
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: page.model.couponState !== "undecided"
                                    textFormat: Text.PlainText
                                    text: page.model.couponState === "valid" ? "\uF5E0" : "\uF159"
                                    font.family: "Material Design Icons"
                                    font.pixelSize: 18
                                    color: page.model.couponState === "valid" ? page.success : KitColors.error
                                }
                            }
                            Button {
                                enabled: !page.model.couponChecking
                                highlighted: true
                                Material.accent: page.brand
                                Material.foreground: page.ink
                                text: AppLocalizations.vuzuziVerify
                                onClicked: {
                                    couponField.focus = false
                                    page.model.validateCoupon()
                                }
                                BusyIndicator {
                                    anchors.centerIn: parent
                                    width: 20
                                    height: 20
                                    visible: page.model.couponChecking
                                    running: visible
                                }
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            visible: page.model.couponError !== ""
                            implicitHeight: errorRow.implicitHeight + 12
                            radius: 8
                            color: KitColors.alpha(KitColors.error, 30)
                            RowLayout {
                                id: errorRow
                                anchors.verticalCenter: parent.verticalCenter
                                x: 8
                                width: parent.width - 16
                                spacing: 6
                                Label {
                                    textFormat: Text.PlainText
                                    text: "\uF028"
                                    font.family: "Material Design Icons"
                                    font.pixelSize: 16
                                    color: KitColors.error
                                }
                                Label {
                                    Layout.fillWidth: true
                                    textFormat: Text.PlainText
                                    text: page.model.couponError
                                    wrapMode: Text.Wrap
                                    color: KitColors.error
                                }
                            }
                        }
                    }

                    // Price breakdown.
                    Rectangle {
                        Layout.fillWidth: true
                        visible: page.model.showSummary
                        implicitHeight: summary.implicitHeight + 32
                        radius: 16
                        color: KitColors.dark ? KitColors.surfaceContainer : "white"
                        border.color: KitColors.dark ? KitColors.alpha(KitColors.outline, 80) : "#E0E5EC"
                        ColumnLayout {
                            id: summary
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 8
                            Repeater {
                                model: page.model.summaryRows
                                delegate: RowLayout {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    Label {
                                        Layout.fillWidth: true
                                        textFormat: Text.PlainText
                                        text: modelData.label
                                        color: modelData.discount ? page.success : KitColors.onSurfaceVariant
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        text: modelData.amount
                                        font.strikeout: modelData.struck
                                        font.weight: modelData.discount ? Font.DemiBold : Font.Normal
                                        color: modelData.discount ? page.success
                                               : modelData.struck ? KitColors.onSurfaceVariant : KitColors.onSurface
                                    }
                                }
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                visible: page.model.summaryRows.length > 0
                                implicitHeight: 1
                                color: KitColors.divider
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    textFormat: Text.PlainText
                                    text: AppLocalizations.amountDue
                                    font.pixelSize: 16
                                    font.bold: true
                                    color: KitColors.onSurface
                                }
                                ColumnLayout {
                                    spacing: 2
                                    Label {
                                        Layout.alignment: Qt.AlignRight
                                        textFormat: Text.PlainText
                                        text: page.model.amountDue
                                        font.pixelSize: 24
                                        font.bold: true
                                        color: KitColors.dark ? page.brand : page.brandDark
                                    }
                                    Label {
                                        Layout.alignment: Qt.AlignRight
                                        visible: page.model.balanceLine !== ""
                                        textFormat: Text.PlainText
                                        text: page.model.balanceLine
                                        font.pixelSize: 12
                                        color: KitColors.onSurfaceVariant
                                    }
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: page.model.planChange
                                textFormat: Text.PlainText
                                text: AppLocalizations.planChangeCreditNote
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: KitColors.onSurfaceVariant
                            }
                        }
                    }
                }
            }

            // The purchase button, above the content.
            Pane {
                id: bottomBar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                Material.elevation: 6
                Material.background: KitColors.dark ? KitColors.surfaceContainer : "white"
                padding: 12
                Button {
                    width: Math.min(700, bottomBar.availableWidth)
                    x: (bottomBar.availableWidth - width) / 2
                    implicitHeight: 48
                    enabled: page.model.canPurchase
                    highlighted: true
                    Material.accent: page.brand
                    Material.foreground: page.ink
                    font.bold: true
                    text: page.model.processing ? AppLocalizations.vuzuziProcessing : AppLocalizations.vuzuziConfirmPurchase
                    onClicked: page.model.purchase()
                    BusyIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        width: 22
                        height: 22
                        visible: page.model.processing
                        running: visible
                    }
                }
            }
        }
    }
}
