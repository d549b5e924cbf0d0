import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// Invitations: the wallet and commission balances with transfer and withdraw, the invite figures, the invite codes
// with their links and the commission records. What is shown is the model's decision.
Page {
    id: page

    // An InvitePageModel, or an object with the same members.
    property QtObject model: InvitePageModel {}
    // The link the link dialog shows.
    property string shownLink: ""

    implicitWidth: 420
    implicitHeight: 760
    background: Rectangle { color: KitColors.surface }

    Component.onCompleted: Qt.callLater(function() { if (page.model) page.model.afterFirstFrame() })

    header: ToolBar {
        Material.background: KitColors.surface
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            BackArrow {}
            Label {
                Layout.fillWidth: true
                leftPadding: 16
                textFormat: Text.PlainText
                text: AppLocalizations.invite
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
            }
            IconButton {
                glyph: "\uF450"
                Material.foreground: KitColors.onSurface
                onClicked: page.model.refresh()
                // One turn every 700 ms while refreshing; the running turn ends upright before it stops.
                RotationAnimation on rotation {
                    running: page.model && page.model.refreshing
                    from: 0
                    to: 360
                    duration: 700
                    loops: Animation.Infinite
                    alwaysRunToEnd: true
                }
            }
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: !page.model ? null
                         : page.model.view === "content" ? content
                         : page.model.view === "error" ? failed : spinner
    }

    Component {
        id: spinner
        Item { BusyIndicator { anchors.centerIn: parent; running: true } }
    }

    Component {
        id: failed
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: 12
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: "\uF5D6"
                    font.family: "Material Design Icons"
                    font.pixelSize: 48
                    color: KitColors.error
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: AppLocalizations.loadFailed
                    font.pixelSize: 16
                    color: KitColors.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    text: page.model.error
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    color: KitColors.onSurfaceVariant
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    highlighted: true
                    Material.accent: KitColors.primary
                    icon.source: ""
                    text: "\u21BB  " + AppLocalizations.retry
                    onClicked: page.model.refresh()
                }
            }
        }
    }

    // A section heading: an icon and a title.
    component Heading: RowLayout {
        property string glyph
        property string title
        spacing: 8
        Label {
            textFormat: Text.PlainText
            text: parent.glyph
            font.family: "Material Design Icons"
            font.pixelSize: 20
            color: KitColors.primary
        }
        Label {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: parent.title
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: KitColors.onSurface
            elide: Text.ElideRight
        }
    }

    component BalanceCard: Rectangle {
        property string glyph
        property string label
        property string amount
        property color from
        property color to
        implicitHeight: balanceColumn.implicitHeight + 28
        radius: 16
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: from }
            GradientStop { position: 1; color: to }
        }
        ColumnLayout {
            id: balanceColumn
            anchors.fill: parent
            anchors.margins: 14
            spacing: 6
            RowLayout {
                spacing: 6
                Label {
                    textFormat: Text.PlainText
                    text: glyph
                    font.family: "Material Design Icons"
                    font.pixelSize: 16
                    color: "#041019"
                    opacity: 0.75
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: label
                    font.pixelSize: 13
                    color: "#041019"
                    opacity: 0.75
                    elide: Text.ElideRight
                }
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: amount
                font.pixelSize: 24
                font.bold: true
                color: "#041019"
                elide: Text.ElideRight
            }
        }
    }

    component StatCard: Rectangle {
        property string glyph
        property string label
        property string value
        property color valueColor: KitColors.onSurface
        implicitHeight: statColumn.implicitHeight + 24
        radius: 12
        color: KitColors.surfaceContainer
        border.color: KitColors.alpha(KitColors.outline, 48)
        ColumnLayout {
            id: statColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4
            RowLayout {
                spacing: 6
                Label {
                    textFormat: Text.PlainText
                    text: glyph
                    font.family: "Material Design Icons"
                    font.pixelSize: 14
                    color: KitColors.onSurfaceVariant
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: label
                    font.pixelSize: 12
                    color: KitColors.onSurfaceVariant
                    elide: Text.ElideRight
                }
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: value
                font.pixelSize: 17
                font.bold: true
                color: valueColor
                elide: Text.ElideRight
            }
        }
    }

    component ActionButton: Button {
        property string glyph
        property string label
        Layout.fillWidth: true
        implicitHeight: 48
        highlighted: true
        Material.accent: KitColors.primary
        Material.elevation: 0
        contentItem: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            Label {
                textFormat: Text.PlainText
                text: glyph
                font.family: "Material Design Icons"
                font.pixelSize: 18
                color: KitColors.onPrimary
            }
            Label {
                textFormat: Text.PlainText
                text: label
                font.weight: Font.DemiBold
                color: KitColors.onPrimary
            }
            Item { Layout.fillWidth: true }
        }
    }

    Component {
        id: content
        Item {
            PullRefreshIndicator {
                flickable: flick
                refreshing: page.model.refreshing
                onTriggered: page.model.refresh()
            }
            Flickable {
                id: flick
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: column.implicitHeight + 32
                // Always scrollable, so that a pull past the top refreshes even when everything fits.
                boundsBehavior: Flickable.DragOverBounds
                ScrollBar.vertical: CommonAutoHiddenScrollBar {}

                ColumnLayout {
                    id: column
                    x: 16
                    y: 16
                    width: flick.width - 32
                    spacing: 14

                    Heading { Layout.fillWidth: true; glyph: "\uF584"; title: AppLocalizations.accountInfo }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        BalanceCard {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            glyph: "\uF584"
                            label: AppLocalizations.accountBalance
                            amount: page.model.walletBalance
                            from: "#29C9F2"
                            to: "#7EE0F8"
                        }
                        BalanceCard {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            glyph: "\uF0D6"
                            label: AppLocalizations.commissionBalance
                            amount: page.model.commissionBalance
                            from: "#FFC56B"
                            to: "#FFE2A8"
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        ActionButton {
                            objectName: "transferButton"
                            glyph: "\uF4E1"
                            label: AppLocalizations.transfer
                            onClicked: page.model.openTransfer()
                        }
                        ActionButton {
                            objectName: "withdrawButton"
                            glyph: "\uF070"
                            label: AppLocalizations.withdraw
                            onClicked: page.model.openWithdraw()
                        }
                    }

                    Heading { Layout.fillWidth: true; glyph: "\uF127"; title: AppLocalizations.inviteStatistics }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        rowSpacing: 12
                        columnSpacing: 12
                        StatCard {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            glyph: "\uF849"
                            label: AppLocalizations.invitees
                            value: page.model.stats.invitees
                        }
                        StatCard {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            glyph: "\uF3F0"
                            label: AppLocalizations.commissionRate
                            value: page.model.stats.rate
                        }
                        StatCard {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            glyph: "\uF535"
                            label: AppLocalizations.totalCommission
                            value: page.model.stats.earnings
                        }
                        StatCard {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            glyph: "\uF150"
                            label: AppLocalizations.pendingCommission
                            value: page.model.stats.pending
                            valueColor: KitColors.error
                        }
                    }

                    // The two tabs, the selected one a filled pill.
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 44
                        radius: 22
                        color: KitColors.surfaceContainer
                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: 4
                            spacing: 4
                            Repeater {
                                model: [
                                    { glyph: "\uF169", text: AppLocalizations.inviteCodesList },
                                    { glyph: "\uF44F", text: AppLocalizations.commissionRecords }
                                ]
                                delegate: Rectangle {
                                    id: tabPill
                                    required property var modelData
                                    required property int index
                                    readonly property bool selected: page.model.tab === index
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    radius: height / 2
                                    color: selected ? KitColors.primary : "transparent"
                                    RowLayout {
                                        anchors.centerIn: parent
                                        spacing: 6
                                        Label {
                                            textFormat: Text.PlainText
                                            text: tabPill.modelData.glyph
                                            font.family: "Material Design Icons"
                                            font.pixelSize: 16
                                            color: tabPill.selected ? KitColors.onPrimary : KitColors.onSurfaceVariant
                                        }
                                        Label {
                                            textFormat: Text.PlainText
                                            text: tabPill.modelData.text
                                            font.weight: Font.DemiBold
                                            color: tabPill.selected ? KitColors.onPrimary : KitColors.onSurfaceVariant
                                        }
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: page.model.tab = tabPill.index
                                    }
                                }
                            }
                        }
                    }

                    Loader {
                        Layout.fillWidth: true
                        sourceComponent: page.model.tab === 0 ? codesTab : historyTab
                    }
                }
            }
        }
    }

    Component {
        id: codesTab
        ColumnLayout {
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    textFormat: Text.PlainText
                    text: "\uF337"
                    font.family: "Material Design Icons"
                    font.pixelSize: 18
                    color: KitColors.primary
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: page.model.codesTitle
                    font.weight: Font.DemiBold
                    color: KitColors.onSurface
                    elide: Text.ElideRight
                }
                Button {
                    objectName: "createCodeButton"
                    flat: true
                    enabled: !page.model.generating
                    Material.foreground: KitColors.primary
                    text: "+ " + AppLocalizations.createInviteCode
                    onClicked: page.model.createCode()
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                visible: page.model.codes.length === 0
                spacing: 8
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: "\uF338"
                    font.family: "Material Design Icons"
                    font.pixelSize: 44
                    color: KitColors.alpha(KitColors.onSurfaceVariant, 140)
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: AppLocalizations.noInviteCodeTapCreate
                    color: KitColors.onSurfaceVariant
                }
            }
            Repeater {
                model: page.model.codes
                delegate: Rectangle {
                    id: codeItem
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    implicitHeight: codeRow.implicitHeight + 24
                    radius: 12
                    color: KitColors.surfaceContainer
                    border.color: KitColors.alpha(KitColors.outline, 48)
                    RowLayout {
                        id: codeRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 8
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Label {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: codeItem.modelData.code
                                font.family: "JetBrains Mono"
                                font.weight: Font.DemiBold
                                font.pixelSize: 16
                                color: KitColors.onSurface
                                elide: Text.ElideRight
                            }
                            RowLayout {
                                spacing: 4
                                Label {
                                    textFormat: Text.PlainText
                                    text: "\uF150"
                                    font.family: "Material Design Icons"
                                    font.pixelSize: 12
                                    color: KitColors.onSurfaceVariant
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    text: codeItem.modelData.created
                                    font.pixelSize: 12
                                    color: KitColors.onSurfaceVariant
                                }
                            }
                        }
                        IconButton {
                            glyph: "\uF432"
                            Material.foreground: KitColors.primary
                            ToolTip.visible: hovered
                            ToolTip.text: AppLocalizations.showInviteLink
                            onClicked: {
                                page.shownLink = codeItem.modelData.link
                                linkDialog.open()
                            }
                        }
                        IconButton {
                            glyph: "\uF18F"
                            Material.foreground: KitColors.primary
                            ToolTip.visible: hovered
                            ToolTip.text: AppLocalizations.copyInviteLink
                            onClicked: page.model.copyLink(codeItem.index)
                        }
                    }
                }
            }
        }
    }

    Component {
        id: historyTab
        ColumnLayout {
            spacing: 10
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: page.model.historyLoading && page.model.history.length === 0
                running: visible
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                visible: !page.model.historyLoading && page.model.history.length === 0
                spacing: 8
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: "\uF2DA"
                    font.family: "Material Design Icons"
                    font.pixelSize: 44
                    color: KitColors.alpha(KitColors.onSurfaceVariant, 140)
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: AppLocalizations.noCommissionRecord
                    color: KitColors.onSurfaceVariant
                }
            }
            Repeater {
                model: page.model.history
                delegate: Rectangle {
                    id: record
                    required property var modelData
                    readonly property color tint: modelData.statusColor
                    Layout.fillWidth: true
                    implicitHeight: recordRow.implicitHeight + 24
                    radius: 12
                    color: KitColors.surfaceContainer
                    border.color: KitColors.alpha(KitColors.outline, 48)
                    RowLayout {
                        id: recordRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 10
                        Label {
                            textFormat: Text.PlainText
                            text: "\uF114"
                            font.family: "Material Design Icons"
                            font.pixelSize: 22
                            color: record.tint
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                textFormat: Text.PlainText
                                text: record.modelData.amount
                                font.bold: true
                                font.pixelSize: 16
                                color: record.tint
                            }
                            Label {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: record.modelData.tradeNo
                                font.pixelSize: 11
                                color: KitColors.onSurfaceVariant
                                elide: Text.ElideRight
                            }
                        }
                        ColumnLayout {
                            spacing: 4
                            Rectangle {
                                Layout.alignment: Qt.AlignRight
                                implicitWidth: chip.implicitWidth + 16
                                implicitHeight: chip.implicitHeight + 6
                                radius: height / 2
                                color: Qt.rgba(record.tint.r, record.tint.g, record.tint.b, 0.15)
                                Label {
                                    id: chip
                                    anchors.centerIn: parent
                                    textFormat: Text.PlainText
                                    text: record.modelData.statusLabel
                                    font.pixelSize: 11
                                    color: record.tint
                                }
                            }
                            Label {
                                Layout.alignment: Qt.AlignRight
                                textFormat: Text.PlainText
                                text: record.modelData.date
                                font.pixelSize: 11
                                color: KitColors.onSurfaceVariant
                            }
                        }
                    }
                }
            }
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: page.model.hasMoreHistory && page.model.historyLoading && page.model.history.length > 0
                running: visible
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                visible: page.model.hasMoreHistory && !page.model.historyLoading && page.model.history.length > 0
                flat: true
                Material.foreground: KitColors.primary
                text: AppLocalizations.loadMore + "  \u25BE"
                onClicked: page.model.loadMore()
            }
        }
    }

    Dialog {
        id: linkDialog
        objectName: "inviteLinkDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, page.width - 48)
        modal: true
        title: AppLocalizations.inviteLink
        Material.background: KitColors.dialogBackground
        TextEdit {
            width: linkDialog.availableWidth
            textFormat: Text.PlainText
            text: page.shownLink
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.family: "JetBrains Mono"
            font.pixelSize: 13
            color: KitColors.onSurface
        }
        footer: DialogButtonBox {
            Button {
                text: AppLocalizations.close
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                text: AppLocalizations.copyLink
                flat: true
                Material.foreground: KitColors.primary
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: page.model.copyText(page.shownLink)
    }
}
