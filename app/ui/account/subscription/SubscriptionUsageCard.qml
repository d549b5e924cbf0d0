import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Vesk

// The account home's plan summary: the empty card, a status card for a lapsed, missing or suspended plan, or the
// usage card with the remaining traffic. Every text and colour choice is the model's.
Rectangle {
    id: card

    // A SubscriptionUsageCardModel, or an object with the same members.
    property QtObject model: null
    readonly property bool dark: Material.theme === Material.Dark
    readonly property string kind: model ? model.kind : "empty"
    // The home's accent and the ink drawn on it, from the skin around the home (the brand cyan outside any).
    readonly property color accent: HomeAccentScope.accent
    readonly property color onAccent: HomeAccentScope.onAccent
    readonly property var moduleFill: VeskColors.homeModuleColors(dark, accent)
    readonly property color ink: dark ? "white" : "#2A2550"
    readonly property color inkSecondary: Qt.rgba(ink.r, ink.g, ink.b, 0.6)
    readonly property color red: "#E53935"

    implicitWidth: 320
    implicitHeight: content.implicitHeight + 32
    radius: kind === "usage" ? 18 : 20
    color: kind === "usage" ? "transparent" : (dark ? Qt.rgba(1, 1, 1, 0.04) : "white")
    border.color: kind === "usage" || dark ? "transparent" : "#E0E5EC"

    function glyphFor(name) {
        return ({ "gift": "\uF2A1", "clock": "\uF150", "data": "\uF128", "block": "\uF0AD", "cloud-off": "\uF164" })[name] || ""
    }

    // The usage card's frame: the home modules' diagonal gradient in the accent.
    Rectangle {
        id: usageShape
        anchors.fill: parent
        radius: 18
        visible: false
    }
    LinearGradient {
        objectName: "usageCardFill"
        visible: card.kind === "usage"
        anchors.fill: parent
        start: Qt.point(0, 0)
        end: Qt.point(width, height)
        source: usageShape
        gradient: Gradient {
            GradientStop { position: 0; color: card.moduleFill[0] }
            GradientStop { position: 1; color: card.moduleFill[1] }
        }
    }

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 6

        // The empty card.
        ColumnLayout {
            visible: card.kind === "empty"
            Layout.fillWidth: true
            spacing: 6
            Label { textFormat: Text.PlainText; Layout.alignment: Qt.AlignHCenter; text: card.glyphFor("cloud-off"); font.family: "Material Design Icons"; font.pixelSize: 32; color: card.inkSecondary }
            Label { textFormat: Text.PlainText; Layout.alignment: Qt.AlignHCenter; text: AppLocalizations.vuzuziNoSubscriptionInfo; font.bold: true; color: card.ink }
            Label { textFormat: Text.PlainText; Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; text: AppLocalizations.vuzuziLoginToViewSubscription; wrapMode: Text.Wrap; font.pixelSize: 12; color: card.inkSecondary }
        }

        // The status card.
        ColumnLayout {
            visible: card.kind === "status"
            Layout.fillWidth: true
            spacing: 10
            RowLayout {
                spacing: 12
                Rectangle {
                    implicitWidth: 44
                    implicitHeight: 44
                    radius: 12
                    color: card.model ? Qt.rgba(card.model.accent.r, card.model.accent.g, card.model.accent.b, 0.1) : "transparent"
                    Label { textFormat: Text.PlainText; anchors.centerIn: parent; text: card.model ? card.glyphFor(card.model.icon) : ""; font.family: "Material Design Icons"; font.pixelSize: 24; color: card.model ? card.model.accent : card.ink }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { textFormat: Text.PlainText; Layout.fillWidth: true; text: card.model ? card.model.title : ""; font.bold: true; color: card.model ? card.model.accent : card.ink; wrapMode: Text.Wrap }
                    Label { textFormat: Text.PlainText; Layout.fillWidth: true; text: card.model ? card.model.detail : ""; wrapMode: Text.Wrap; font.pixelSize: 12; color: card.ink; opacity: 0.7 }
                }
            }
            // The expiry strip of a lapsed plan: a calendar icon before the time.
            Rectangle {
                visible: expiryLabel.text.length > 0
                Layout.fillWidth: true
                implicitHeight: expiryRow.implicitHeight + 16
                radius: 10
                color: card.model ? Qt.rgba(card.model.accent.r, card.model.accent.g, card.model.accent.b, 0.06)
                                  : "transparent"
                RowLayout {
                    id: expiryRow
                    x: 10
                    width: parent.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Label {
                        Layout.alignment: Qt.AlignTop
                        textFormat: Text.PlainText
                        text: "\uF0ED" // calendar
                        font.family: "Material Design Icons"
                        font.pixelSize: 14
                        color: card.model ? card.model.accent : card.inkSecondary
                    }
                    Label {
                        id: expiryLabel
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: card.model ? card.model.expiryLine : ""
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: card.inkSecondary
                    }
                }
            }
            GlyphButton {
                visible: card.model !== null && card.model.buttonText.length > 0
                Layout.fillWidth: true
                glyph: "\uF49A" // shopping bag
                text: card.model ? card.model.buttonText : ""
                Material.background: card.model ? card.model.accent : card.accent
                Material.foreground: "white"
                onClicked: card.model.renew()
            }
        }

        // The usage card.
        ColumnLayout {
            visible: card.kind === "usage"
            Layout.fillWidth: true
            spacing: 4
            Label { textFormat: Text.PlainText; Layout.fillWidth: true; text: card.model ? card.model.planName : ""; font.bold: true; font.pixelSize: 16; color: card.ink; elide: Text.ElideRight }
            Label {
                visible: text.length > 0
                textFormat: Text.PlainText
                text: card.model ? card.model.expiryText : ""
                font.pixelSize: 12
                color: card.model && card.model.expired ? card.red : card.inkSecondary
            }
            Item { Layout.preferredHeight: 6 }
            Label { textFormat: Text.PlainText; text: AppLocalizations.trafficRemaining; font.pixelSize: 12; color: card.inkSecondary }
            // One line, scaled down (never up) to fit: the remaining amount large, the quota after it.
            Item {
                Layout.fillWidth: true
                implicitHeight: amount.implicitHeight
                Row {
                    id: amount
                    scale: width > 0 ? Math.min(1, parent.width / implicitWidth) : 1
                    transformOrigin: Item.Left
                    Label {
                        id: remaining
                        textFormat: Text.PlainText
                        text: card.model ? card.model.remainingText : ""
                        font.pixelSize: 24
                        font.bold: true
                        color: card.ink
                    }
                    Label {
                        visible: card.model !== null && !card.model.unlimited
                        anchors.baseline: remaining.baseline
                        textFormat: Text.PlainText
                        text: card.model ? "  / " + card.model.totalText : ""
                        font.pixelSize: 14
                        color: card.inkSecondary
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 7
                radius: 5
                color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.15)
                Rectangle {
                    width: parent.width * (card.model ? Math.max(0, Math.min(1, card.model.progress)) : 0)
                    height: parent.height
                    radius: 5
                    color: card.model && card.model.progressRed ? card.red : card.accent
                }
            }
            Rectangle {
                visible: card.model !== null && card.model.warning.length > 0
                Layout.fillWidth: true
                Layout.topMargin: 8
                implicitHeight: warningText.implicitHeight + 14
                radius: 8
                color: Qt.rgba(0.96, 0.49, 0, 0.1)
                border.color: Qt.rgba(0.96, 0.49, 0, 0.35)
                Label {
                    id: warningText
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 20
                    text: "<font face='Material Design Icons'>\uF026</font> " + (card.model ? card.model.warning : "")
                    textFormat: Text.StyledText
                    // Wraps in full: a narrow card in a long language (Russian) needs three lines or more.
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: "#F57C00"
                }
            }
            Item { Layout.preferredHeight: 14 }
            GlyphButton {
                Layout.fillWidth: true
                implicitHeight: 40
                glyph: "\uF450" // refresh
                text: AppLocalizations.vuzuziRenewPlan
                Material.background: card.model && card.model.expired ? card.red : card.accent
                Material.foreground: card.model && card.model.expired ? "white" : card.onAccent
                onClicked: card.model.renew()
            }
        }
    }
}
