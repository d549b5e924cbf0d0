import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The app bar of sheets and pages: an optional leading button, the title and the actions as genActions
// spaces them (numbers are gaps, components are actions).
ToolBar {
    id: root

    property string title: ""
    property bool centerTitle: false
    property Component leading: null
    property var actions: []
    property color barColor: KitColors.surface

    implicitHeight: 56
    // The style's tool bar inks its buttons for a primary-coloured bar; ours is the surface.
    Material.foreground: KitColors.onSurface
    background: Rectangle {
        color: root.barColor
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            active: root.leading !== null
            visible: active
            sourceComponent: root.leading
            Layout.leftMargin: 4
        }
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: root.leading ? 4 : 16
            horizontalAlignment: root.centerTitle ? Text.AlignHCenter : Text.AlignLeft
            textFormat: Text.PlainText
            text: root.title
            font.pixelSize: 22
            color: KitColors.onSurface
            elide: Text.ElideRight
        }
        Repeater {
            model: root.actions
            Loader {
                id: slot
                required property var modelData
                sourceComponent: typeof modelData === "number" ? gap : modelData
                Component {
                    id: gap
                    Item { implicitWidth: slot.modelData }
                }
            }
        }
    }
}
