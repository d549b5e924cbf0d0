import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The user centre of "/mine": the account card, the service, reminder, settings and account groups and the
// logout button. Every decision is the model's; the page opens the sheets and dialogs the model asks for.
Page {
    id: page

    // A MinePageModel, or an object with the same members.
    property QtObject model: MinePageModel {}
    property QtObject checkinModel: CheckinTileModel {}
    property Component giftCardModel: Component { GiftCardSheetModel {} }
    property Component passwordModel: Component { ChangePasswordSheetModel {} }
    property QtObject logoutModel: LogoutDialogModel {}
    readonly property color danger: "#D32F2F"
    readonly property color success: "#2E7D32"

    objectName: "minePage"
    implicitWidth: 420
    implicitHeight: 900
    background: Rectangle { color: KitColors.surface }

    Component.onCompleted: Qt.callLater(function() { if (page.model && page.model.afterFirstFrame) page.model.afterFirstFrame() })

    Connections {
        target: page.model
        ignoreUnknownSignals: true
        function onGiftCardRequested() { giftSheet.open() }
        function onChangePasswordRequested() { passwordSheet.open() }
        function onResetConfirmRequested() { resetDialog.open() }
        function onLogoutRequested() { logoutDialog.open() }
        // A configuration that enables check-in later starts the chip's first status request.
        function onChanged() { if (page.checkinModel && page.checkinModel.maybeProbe) page.checkinModel.maybeProbe() }
    }

    header: ToolBar {
        Material.background: KitColors.surface
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            Label {
                Layout.fillWidth: true
                leftPadding: 16
                textFormat: Text.PlainText
                text: AppLocalizations.userCenter
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
            }
            IconButton {
                objectName: "mineRefresh"
                Accessible.name: AppLocalizations.refresh
                glyph: "\uF450"
                Material.foreground: KitColors.onSurface
                onClicked: page.model.refresh()
                // One turn every 700 ms while refreshing; the running turn is finished before it stops.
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

    component SectionTitle: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.topMargin: 20
        Layout.leftMargin: 20
        Layout.bottomMargin: 6
        font.pixelSize: 13
        font.bold: true
        color: KitColors.primary
    }
    component Group: Rectangle {
        default property alias rows: column.data
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        implicitHeight: column.implicitHeight
        radius: 16
        color: KitColors.surfaceContainer
        clip: true
        Column {
            id: column
            width: parent.width
        }
    }
    component EntryRow: ItemDelegate {
        id: row
        property var entry: ({})
        property bool last: false
        width: parent ? parent.width : 0
        leftPadding: 16
        rightPadding: 12
        objectName: "entry_" + (entry.id || "")
        onClicked: page.model.openEntry(entry.id)
        contentItem: RowLayout {
            id: line
            spacing: 16
            Label {
                textFormat: Text.PlainText
                text: row.entry.glyph || ""
                font.family: "Material Design Icons"
                font.pixelSize: 22
                color: KitColors.primary
            }
            // The title keeps its whole width before the trailing text gets any (up to half the row); what does
            // not fit wraps onto a second line, in either of them, instead of being cut.
            Label {
                objectName: "entryTitle"
                Layout.fillWidth: true
                Layout.minimumWidth: Math.min(implicitWidth, line.width / 2)
                textFormat: Text.PlainText
                text: row.entry.title || ""
                font.pixelSize: 15
                color: KitColors.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "entryTrailing"
                visible: (row.entry.trailing || "").length > 0
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                textFormat: Text.PlainText
                text: row.entry.trailing || ""
                font.pixelSize: 13
                color: KitColors.onSurfaceVariant
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
            }
            Label {
                textFormat: Text.PlainText
                text: "\uF142"
                font.family: "Material Design Icons"
                font.pixelSize: 20
                color: KitColors.onSurfaceVariant
            }
        }
        Rectangle {
            visible: !row.last
            anchors.bottom: parent.bottom
            x: 54
            width: parent.width - 54
            height: 1
            color: KitColors.alpha(KitColors.outline, 40)
        }
    }
    component Entries: Group {
        id: group
        property var entries: []
        Repeater {
            model: group.entries
            EntryRow {
                required property var modelData
                required property int index
                entry: modelData
                last: index === group.entries.length - 1
            }
        }
    }
    component ReminderRow: ItemDelegate {
        id: reminder
        property string title: ""
        property string detail: ""
        property bool on: true
        property bool saving: false
        signal switched(bool value)
        width: parent ? parent.width : 0
        enabled: !saving
        onClicked: reminder.switched(!reminder.on)
        contentItem: RowLayout {
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: reminder.title
                    font.pixelSize: 15
                    color: KitColors.onSurface
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: reminder.detail
                    font.pixelSize: 12
                    color: KitColors.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
            Switch {
                checked: reminder.on
                enabled: !reminder.saving
                Material.accent: KitColors.primary
                onToggled: {
                    reminder.switched(checked)
                    // The model decides the shown value (a failed save flips it back).
                    checked = Qt.binding(function() { return reminder.on })
                }
            }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonAutoHiddenScrollBar {}

        ColumnLayout {
            id: content
            width: scroller.width
            spacing: 0

            // The account card.
            Rectangle {
                objectName: "accountCard"
                Layout.fillWidth: true
                Layout.margins: 12
                implicitHeight: card.implicitHeight + 32
                radius: 20
                color: KitColors.surfaceContainer
                ColumnLayout {
                    id: card
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 10
                    RowLayout {
                        id: accountLine
                        Layout.fillWidth: true
                        spacing: 8
                        // The check-in chip stays beside the e-mail while the line holds both whole; otherwise it
                        // takes a line of its own under the e-mail, which is then cut only when it alone is too
                        // long for its line.
                        readonly property bool chipShown: !!(page.checkinModel && page.checkinModel.visible)
                        readonly property real besideEmail: personGlyph.implicitWidth + eyeButton.implicitWidth
                            + (expiryBox.visible ? expiryBox.implicitWidth + spacing : 0) + 2 * spacing
                        readonly property bool chipInLine: !chipShown
                            || besideEmail + emailLabel.implicitWidth + spacing + checkin.chipWidth <= width
                        Label {
                            id: personGlyph
                            textFormat: Text.PlainText
                            text: "\uF009"
                            font.family: "Material Design Icons"
                            font.pixelSize: 28
                            color: KitColors.primary
                        }
                        // A second line before the ellipsis: the address breaks where it must. The label sizes
                        // its own height, which the line's layout would otherwise fix at one line and cut to it.
                        Item {
                            Layout.fillWidth: true
                            implicitWidth: emailLabel.implicitWidth
                            implicitHeight: emailLabel.implicitHeight
                            Label {
                                id: emailLabel
                                objectName: "mineEmail"
                                width: parent.width
                                anchors.verticalCenter: parent.verticalCenter
                                textFormat: Text.PlainText
                                text: page.model ? page.model.email : ""
                                font.pixelSize: 16
                                font.bold: true
                                color: KitColors.onSurface
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        Item {
                            id: chipInLineSlot
                            visible: accountLine.chipShown && accountLine.chipInLine
                            implicitWidth: checkin.chipWidth
                            implicitHeight: checkin.implicitHeight
                            CheckinTile {
                                id: checkin
                                parent: accountLine.chipInLine ? chipInLineSlot : chipLineSlot
                                model: page.checkinModel
                            }
                        }
                        IconButton {
                            id: eyeButton
                            objectName: "mineEye"
                            glyph: page.model && page.model.emailHidden ? "\uF209" : "\uF208"
                            font.pixelSize: 20
                            Material.foreground: KitColors.onSurfaceVariant
                            onClicked: page.model.toggleEmail()
                        }
                        Rectangle {
                            id: expiryBox
                            visible: page.model && page.model.hasExpiry
                            implicitWidth: expiry.implicitWidth + 16
                            implicitHeight: expiry.implicitHeight + 8
                            radius: 8
                            color: "transparent"
                            border.width: page.model && page.model.expired ? 1 : 0
                            border.color: page.danger
                            Column {
                                id: expiry
                                anchors.centerIn: parent
                                Label {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    textFormat: Text.PlainText
                                    text: AppLocalizations.mineExpiryDate
                                    font.pixelSize: 10
                                    color: page.model && page.model.expired ? page.danger : KitColors.onSurfaceVariant
                                }
                                Label {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    textFormat: Text.PlainText
                                    text: page.model ? page.model.expiryDate : ""
                                    font.pixelSize: 12
                                    font.bold: true
                                    color: page.model && page.model.expired ? page.danger : KitColors.onSurface
                                }
                            }
                        }
                    }
                    Item {
                        id: chipLineSlot
                        Layout.leftMargin: personGlyph.implicitWidth + accountLine.spacing
                        visible: accountLine.chipShown && !accountLine.chipInLine
                        implicitWidth: checkin.chipWidth
                        implicitHeight: checkin.implicitHeight
                    }
                    RowLayout {
                        visible: page.model && page.model.planName.length > 0
                        Layout.fillWidth: true
                        spacing: 6
                        Label {
                            textFormat: Text.PlainText
                            text: "\uF565"
                            font.family: "Material Design Icons"
                            font.pixelSize: 18
                            color: KitColors.primary
                        }
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: page.model ? page.model.planName : ""
                            font.pixelSize: 14
                            color: KitColors.onSurface
                            elide: Text.ElideRight
                        }
                        Rectangle {
                            visible: page.model && page.model.hasExpiry
                            implicitWidth: badge.implicitWidth + 14
                            implicitHeight: badge.implicitHeight + 6
                            radius: height / 2
                            color: KitColors.alpha(page.model && page.model.expired ? page.danger : page.success, 0x26)
                            Label {
                                id: badge
                                anchors.centerIn: parent
                                textFormat: Text.PlainText
                                text: page.model && page.model.expired ? AppLocalizations.mineExpired : AppLocalizations.mineActive
                                font.pixelSize: 11
                                font.bold: true
                                color: page.model && page.model.expired ? page.danger : page.success
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: AppLocalizations.mineUsedTraffic
                            font.pixelSize: 13
                            color: KitColors.onSurfaceVariant
                        }
                        Label {
                            objectName: "mineUsage"
                            textFormat: Text.PlainText
                            text: page.model ? page.model.usedText : ""
                            font.pixelSize: 13
                            font.bold: true
                            color: KitColors.onSurface
                        }
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: page.model ? page.model.progress : 0
                        Material.accent: page.model && page.model.expired ? page.danger : KitColors.primary
                    }
                    Label {
                        visible: text.length > 0
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: page.model ? page.model.statusLine : ""
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: page.model && page.model.expired ? page.danger : KitColors.onSurfaceVariant
                    }
                    Button {
                        objectName: "mineRenew"
                        Layout.fillWidth: true
                        implicitHeight: 44
                        highlighted: true
                        Material.accent: page.model && page.model.expired ? page.danger : KitColors.primary
                        Material.elevation: 0
                        font.capitalization: Font.MixedCase
                        text: AppLocalizations.vuzuziRenewPlan
                        onClicked: page.model.renew()
                    }
                }
            }

            SectionTitle { text: AppLocalizations.mineMyServices }
            Entries { entries: page.model ? page.model.services : [] }

            SectionTitle {
                visible: page.model && page.model.showReminders
                text: AppLocalizations.emailReminderSection
            }
            Group {
                objectName: "reminderCard"
                visible: page.model && page.model.showReminders
                ReminderRow {
                    title: AppLocalizations.expiryEmailReminder
                    detail: AppLocalizations.expiryEmailReminderDesc
                    on: page.model ? page.model.remindExpire : true
                    saving: page.model ? page.model.savingExpire : false
                    onSwitched: function(value) { page.model.setReminder("expire", value) }
                }
                ReminderRow {
                    title: AppLocalizations.trafficEmailReminder
                    detail: AppLocalizations.trafficEmailReminderDesc
                    on: page.model ? page.model.remindTraffic : true
                    saving: page.model ? page.model.savingTraffic : false
                    onSwitched: function(value) { page.model.setReminder("traffic", value) }
                }
            }

            SectionTitle { text: AppLocalizations.mineSoftwareSettings }
            Entries {
                entries: [{ id: "tools", glyph: "\uF5B7", title: AppLocalizations.mineToolSettings, trailing: "" }]
            }

            SectionTitle { text: AppLocalizations.mineAccountManagement }
            Entries { entries: page.model ? page.model.accountEntries : [] }

            Button {
                objectName: "mineLogout"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 20
                implicitHeight: 48
                Material.background: page.danger
                Material.foreground: "white"
                Material.elevation: 0
                font.capitalization: Font.MixedCase
                contentItem: Row {
                    spacing: 8
                    Item { width: (parent.parent.availableWidth - glyphLabel.width - textLabel.width - 8) / 2; height: 1 }
                    Label {
                        id: glyphLabel
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: "\uF343"
                        font.family: "Material Design Icons"
                        font.pixelSize: 20
                        color: "white"
                    }
                    Label {
                        id: textLabel
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: AppLocalizations.logout
                        font.pixelSize: 15
                        color: "white"
                    }
                }
                onClicked: page.model.openEntry("logout")
            }
        }
    }

    GiftCardSheet {
        id: giftSheet
        modelComponent: page.giftCardModel
    }
    ChangePasswordSheet {
        id: passwordSheet
        modelComponent: page.passwordModel
    }
    CommonDialog {
        id: resetDialog
        title: AppLocalizations.mineResetSubscriptionConfirmTitle
        Label {
            width: resetDialog.box.width
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: KitColors.onSurfaceVariant
            textFormat: Text.PlainText
            text: AppLocalizations.mineResetSubscriptionConfirmBody
        }
        actions: [
            Button {
                text: AppLocalizations.cancel
                flat: true
                Material.foreground: KitColors.primary
                onClicked: resetDialog.close()
            },
            Button {
                text: AppLocalizations.mineResetSubscriptionConfirm
                Material.background: page.danger
                Material.foreground: "white"
                Material.elevation: 0
                onClicked: {
                    resetDialog.close()
                    page.model.resetSubscription()
                }
            }
        ]
    }
    LogoutDialog {
        id: logoutDialog
        model: page.logoutModel
    }
}
