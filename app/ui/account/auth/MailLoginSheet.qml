import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The mail-link login sheet over the login page: stage 1 mails the link, stage 2 takes the pasted link. Every
// decision is the model's; the sheet closes when the model asks.
Item {
    id: sheet

    property QtObject model: MailLoginSheetModel {}
    property string prefillEmail: ""
    readonly property bool dark: Material.theme === Material.Dark
    readonly property color accent: VeskUi.skinId === "classic" || VeskUi.skinId === "" ? "#29C9F2"
                                                                                        : VeskBrand.accentFor(dark)
    readonly property color textPrimary: dark ? "#F3F6FC" : "#0E1524"
    readonly property color textSecondary: dark ? "#8B95A5" : "#5A6379"

    signal done()

    implicitWidth: 400
    implicitHeight: 760

    Component.onCompleted: if (prefillEmail.length > 0) model.email = prefillEmail

    Connections {
        target: sheet.model
        function onCloseRequested() { sheet.done() }
    }

    // The dimmed page behind; a tap on it closes the sheet.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.done()
        }
    }

    component PrimaryButton: Button {
        id: primary
        property bool busy: false
        Layout.fillWidth: true
        implicitHeight: 50
        Material.background: sheet.accent
        contentItem: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            BusyIndicator {
                visible: primary.busy
                running: visible
                implicitWidth: 22
                implicitHeight: 22
                Material.accent: "white"
            }
            Label { textFormat: Text.PlainText; text: primary.text; font.pixelSize: 15; font.weight: Font.DemiBold; color: "white" }
            Label { textFormat: Text.PlainText; text: "›"; font.pixelSize: 20; color: "white" }
            Item { Layout.fillWidth: true }
        }
    }

    Rectangle {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: content.implicitHeight + 36
        radius: 20
        color: sheet.dark ? "#121A28" : "#FFFFFF"
        // Square lower corners.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 20
            color: parent.color
        }
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 12
            spacing: 12

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 36
                height: 4
                radius: 2
                color: sheet.dark ? "#2A3447" : "#D5DBE6"
            }
            Label {
                textFormat: Text.PlainText
                text: AppLocalizations.mailLoginTitle
                font.pixelSize: 18
                font.bold: true
                color: sheet.textPrimary
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: AppLocalizations.mailLoginDesc
                font.pixelSize: 13
                color: sheet.textSecondary
            }
            TextField {
                objectName: "mailEmailField"
                Layout.fillWidth: true
                enabled: !sheet.model.linkSent
                placeholderText: AppLocalizations.vuzuziEmail
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                text: sheet.model.email
                onTextEdited: sheet.model.email = text
                Material.accent: sheet.accent
            }
            PrimaryButton {
                visible: !sheet.model.linkSent
                text: AppLocalizations.mailLoginSend
                enabled: !sheet.model.sending
                busy: sheet.model.sending
                onClicked: sheet.model.send()
            }
            RowLayout {
                visible: sheet.model.linkSent
                Layout.fillWidth: true
                // One or two lines: a longer paste scrolls inside the field instead of pushing the buttons away.
                ScrollView {
                    objectName: "linkScroll"
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    implicitHeight: linkField.lineCount <= 2
                                    ? linkField.implicitHeight
                                    : linkField.topPadding + linkField.bottomPadding
                                      + 2 * linkField.contentHeight / linkField.lineCount
                    TextArea {
                        id: linkField
                        objectName: "linkField"
                        wrapMode: TextEdit.Wrap
                        placeholderText: AppLocalizations.mailLoginPasteHint
                        inputMethodHints: Qt.ImhNoPredictiveText
                        text: sheet.model.link
                        onTextChanged: if (text !== sheet.model.link) sheet.model.link = text
                        Material.accent: sheet.accent
                    }
                }
                ToolButton {
                    text: "📋"
                    ToolTip.visible: hovered
                    ToolTip.text: AppLocalizations.mailLoginPasteHint
                    onClicked: sheet.model.pasteFromClipboard()
                }
            }
            PrimaryButton {
                visible: sheet.model.linkSent
                text: AppLocalizations.mailLoginSubmit
                enabled: !sheet.model.submitting
                busy: sheet.model.submitting
                onClicked: sheet.model.submit()
            }
            Button {
                visible: sheet.model.linkSent
                Layout.alignment: Qt.AlignHCenter
                flat: true
                enabled: !sheet.model.sending
                text: AppLocalizations.mailLoginSend
                Material.foreground: sheet.accent
                onClicked: sheet.model.sendAgain()
            }
        }
    }
}
