// The colours derived from a few brand colours: the gradient pair, the accents readable on light and dark, and
// the ink chosen for each.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

Pane {
    id: page
    implicitWidth: 980
    implicitHeight: 560
    padding: 20
    readonly property bool dark: Material.theme === Material.Dark
    readonly property var brands: ["", "#29C9F2", "#E53935", "FFEB3B", "#3F51B5", "2E7D32", "#F5F5F5", "#000000"]

    component Swatch: Rectangle {
        property string caption
        property color ink: VeskUi.onColor(color)
        Layout.preferredWidth: 104
        Layout.preferredHeight: 48
        radius: 10
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
        Label {
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
            text: parent.caption + "\n" + parent.color.toString().toUpperCase()
            color: parent.ink
            font.pixelSize: 11
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            spacing: 8
            Label { Layout.preferredWidth: 96; text: "brand"; font.weight: Font.DemiBold }
            Repeater {
                model: ["primary", "secondary", "onWhite", "accent dark", "gradient", "onBrand"]
                Label {
                    required property string modelData
                    Layout.preferredWidth: 104
                    text: modelData
                    font.weight: Font.DemiBold
                }
            }
            Label { text: "contrast"; font.weight: Font.DemiBold }
        }
        Repeater {
            model: page.brands
            RowLayout {
                id: row
                required property string modelData
                readonly property var light: VeskUi.palette(false, "white", modelData)
                readonly property var night: VeskUi.palette(true, "#121212", modelData)
                readonly property var tones: page.dark ? night : light
                spacing: 8
                Label {
                    Layout.preferredWidth: 96
                    text: row.modelData === "" ? "(none)" : row.modelData
                    font.family: "monospace"
                }
                Swatch { color: row.light.primary; caption: "primary" }
                Swatch { color: row.light.secondary; caption: "secondary" }
                Swatch { color: row.light.accent; caption: "on white" }
                Swatch { color: row.night.accent; caption: "on dark" }
                Rectangle {
                    Layout.preferredWidth: 104
                    Layout.preferredHeight: 48
                    radius: 10
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: row.tones.brandTop }
                        GradientStop { position: 1; color: row.tones.brandBottom }
                    }
                    Label {
                        anchors.centerIn: parent
                        text: AppLocalizations.connected
                        color: row.tones.onBrand
                        font.weight: Font.Bold
                    }
                }
                Swatch { color: row.tones.onBrand; caption: "ink" }
                Label {
                    text: VeskBrand.contrast(row.light.primary, "white").toFixed(2) + " : 1"
                          + (row.light.paleBrand ? "  (pale)" : "")
                    font.family: "monospace"
                }
            }
        }
    }
}
