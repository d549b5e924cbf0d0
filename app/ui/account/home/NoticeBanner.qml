import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The one-line strip of the panel's notice titles on the account home: the titles take turns, a tap opens the
// notice dialog on the one showing, and with a single notice a close control hides it from the banner. It takes
// no space at all while there is nothing to show.
Item {
    id: banner

    // A NoticeBannerModel, or an object with the same members.
    property QtObject model: null
    // The client's own model only when none was given: pictures and tests bring theirs.
    Component {
        id: ownModel
        NoticeBannerModel {}
    }
    readonly property bool dark: Material.theme === Material.Dark
    readonly property bool shown: model ? model.shown : false

    implicitWidth: 360
    implicitHeight: shown ? 40 + 8 : 0
    visible: shown

    Component.onCompleted: {
        if (!banner.model) banner.model = ownModel.createObject(banner)
        if (banner.model.start) banner.model.start()
    }

    Rectangle {
        x: 10
        y: 8
        width: banner.width - 20
        height: 40
        radius: 12
        color: banner.dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(1, 1, 1, 0.85)
        border.width: 1
        border.color: banner.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.08)

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            spacing: 8
            Label {
                textFormat: Text.PlainText
                text: "\uF0E6" // bullhorn
                font.family: "Material Design Icons"
                font.pixelSize: 18
                color: banner.HomeAccentScope.accent
            }
            Item {
                id: titleArea
                objectName: "noticeBannerTitleArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                Label {
                    id: title
                    objectName: "noticeBannerTitle"
                    width: parent.width
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    // The title is shown one title-height below its place while out of view.
                    y: banner.model && banner.model.titleIn ? 0 : parent.height
                    Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                    textFormat: Text.StyledText
                    text: banner.model ? banner.model.title : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    lineHeight: 1.15
                    color: banner.dark ? "#F3F6FC" : "#0E1524"
                }
                TapHandler {
                    onTapped: banner.model.open()
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            ToolButton {
                objectName: "noticeBannerClose"
                visible: banner.model ? banner.model.showClose : false
                implicitWidth: 32
                implicitHeight: 32
                padding: 0
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: "\uF156" // close
                    font.family: "Material Design Icons"
                    font.pixelSize: 16
                    color: banner.dark ? "#8B95A5" : "#5A6379"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                ToolTip.visible: hovered
                ToolTip.text: AppLocalizations.close
                onClicked: banner.model.close()
            }
            Item {
                visible: banner.model ? !banner.model.showClose : true
                Layout.preferredWidth: 12
            }
        }
    }
}
