import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The user centre's "Tool Settings": the client's tools view under an app bar of its own.
Page {
    id: page

    implicitWidth: 420
    implicitHeight: 720
    background: Rectangle { color: KitColors.surface }

    header: ToolBar {
        Material.background: KitColors.surface
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            IconButton {
                glyph: "\uF04D"
                Material.foreground: KitColors.onSurface
                onClicked: backTo.back()
                MineBack { id: backTo }
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: AppLocalizations.tools
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
            }
        }
    }

    ToolsView {
        anchors.fill: parent
    }
}
