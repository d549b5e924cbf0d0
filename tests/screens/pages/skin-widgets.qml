// The skins' shared pieces in every state: connect orbs and discs, login buttons and navigation entries.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

Pane {
    id: page
    implicitWidth: 1000
    implicitHeight: 640
    padding: 20
    readonly property bool dark: Material.theme === Material.Dark
    readonly property var tones: VeskUi.palette(dark, Material.background, "")
    readonly property color ink: dark ? "white" : "#1B2140"

    ColumnLayout {
        anchors.fill: parent
        spacing: 18
        RowLayout {
            spacing: 16
            OrbButton { size: 150; dark: page.dark; visual: LiveConnectBinding {} }
            OrbButton { size: 150; dark: page.dark; visual: LiveConnectBinding { connected: true } }
            OrbButton { size: 150; dark: page.dark; visual: LiveConnectBinding { notReady: true } }
            Rectangle {
                Layout.preferredWidth: 340
                Layout.preferredHeight: 160
                radius: 20
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: page.tones.brandTop }
                    GradientStop { position: 1; color: page.tones.brandBottom }
                }
                Row {
                    anchors.centerIn: parent
                    BrandButton { size: 110; tones: page.tones; visual: LiveConnectBinding {} }
                    BrandButton { size: 110; tones: page.tones; visual: LiveConnectBinding { connected: true } }
                    BrandButton { size: 110; tones: page.tones; visual: LiveConnectBinding { notReady: true } }
                }
            }
        }
        RowLayout {
            spacing: 16
            SkinPrimaryButton {
                Layout.preferredWidth: 300
                colors: [page.tones.primary, page.tones.secondary]
                foreground: page.tones.onPrimary
                action: LoginAction { label: AppLocalizations.vuzuziLogin; hasCallback: true }
            }
            SkinPrimaryButton {
                Layout.preferredWidth: 300
                colors: [page.tones.primary, page.tones.secondary]
                foreground: page.tones.onPrimary
                action: LoginAction { label: AppLocalizations.vuzuziLogin; hasCallback: false; loading: true }
            }
            SkinPrimaryButton {
                // As narrow as the login form makes it in the narrowest window.
                Layout.preferredWidth: 316
                colors: [page.tones.primary, page.tones.secondary]
                foreground: page.tones.onPrimary
                action: LoginAction { label: AppLocalizations.vuzuziLoadingConfig }
            }
        }
        Repeater {
            model: [false, true]
            Rectangle {
                id: bar
                required property bool modelData
                Layout.preferredWidth: 420
                Layout.preferredHeight: 70
                radius: modelData ? 0 : 24
                color: page.dark ? (modelData ? "#141A2E" : "#1A2142") : "white"
                border.color: Qt.rgba(page.ink.r, page.ink.g, page.ink.b, page.dark ? 0.08 : 0.06)
                RowLayout {
                    anchors.fill: parent
                    spacing: 0
                    Repeater {
                        model: [
                            { icon: "⌂", label: AppLocalizations.vuzuziHome },
                            { icon: "☰", label: AppLocalizations.vuzuziPlans },
                            { icon: "☺", label: AppLocalizations.userCenter },
                            { icon: "≡", label: AppLocalizations.logs }
                        ]
                        SkinNavItem {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            item: modelData
                            selected: index === VeskUi.navSelectedIndex(-1)
                            activeColor: page.tones.navActive
                            inactiveColor: Qt.rgba(page.ink.r, page.ink.g, page.ink.b, 0.45)
                            pillColor: bar.modelData ? "transparent" : Qt.rgba(page.tones.primary.r, page.tones.primary.g, page.tones.primary.b, page.dark ? 0.16 : 0.12)
                            solidActive: bar.modelData
                        }
                    }
                }
            }
        }
        AppIcon {}
        Item { Layout.fillHeight: true }
    }
}
