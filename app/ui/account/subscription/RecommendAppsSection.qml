import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Vesk

// The apps the provider recommends in the remote configuration: one horizontally scrolling row of round logos with
// their names; tapping an item opens its download page in the browser. Nothing, and no room, without apps.
Item {
    id: section

    // Each {name, logo, url}.
    property var apps: []
    property bool dark: false
    readonly property bool shown: visible && apps.length > 0
    readonly property color tile: dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.04)
    readonly property color secondaryText: dark ? Qt.rgba(1, 1, 1, 0.7) : Qt.rgba(0, 0, 0, 0.6)

    implicitWidth: 360
    implicitHeight: shown ? 8 + row.height : 0

    ListView {
        id: row
        x: 10
        y: 8
        width: section.width - 20
        height: 92
        visible: section.shown
        orientation: ListView.Horizontal
        spacing: 14
        clip: true
        boundsBehavior: Flickable.OvershootBounds
        model: section.apps
        delegate: Item {
            id: item
            required property var modelData
            readonly property var avatar: RecommendAppTiles.avatar(modelData.name, section.dark)
            width: 64
            height: row.height
            objectName: "recommendApp_" + modelData.name

            Rectangle {
                id: circle
                width: 48
                height: 48
                radius: 24
                anchors.horizontalCenter: parent.horizontalCenter
                color: section.tile
                readonly property bool useLogo: item.modelData.logo.length > 0 && logo.status !== Image.Error

                Image {
                    id: logo
                    anchors.fill: parent
                    visible: circle.useLogo && status === Image.Ready
                    source: item.modelData.logo.length > 0 ? item.modelData.logo : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                    layer.enabled: true
                    layer.effect: OpacityMask {
                        maskSource: Rectangle { width: 48; height: 48; radius: 24 }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    visible: !circle.useLogo
                    color: item.avatar.letter.length > 0 ? item.avatar.disc : section.tile
                    Label {
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: item.avatar.letter.length > 0 ? item.avatar.letter : "\uF03B"
                        font.family: item.avatar.letter.length > 0 ? Qt.application.font.family : "Material Design Icons"
                        font.pixelSize: item.avatar.letter.length > 0 ? 20 : 24
                        font.bold: true
                        color: item.avatar.letter.length > 0 ? item.avatar.letterColor : KitColors.primary
                    }
                }
            }
            Label {
                anchors.top: circle.bottom
                anchors.topMargin: 6
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: item.modelData.name
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pixelSize: 11
                color: section.secondaryText
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: RecommendAppTiles.open(item.modelData.url)
            }
        }
    }
}
