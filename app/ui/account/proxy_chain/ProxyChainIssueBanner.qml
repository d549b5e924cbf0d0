import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// Tells the user that their chain is not carrying traffic, and why; takes no space at all while there is no issue.
Item {
    id: banner

    // A ProxyChainIssueBannerModel, or an object with the same members: shown, tappable, message, open().
    property QtObject model: null
    property real leftInset: 0
    property real topInset: 0
    property real rightInset: 0
    property real bottomInset: 0
    readonly property bool shown: model !== null && model.shown

    implicitWidth: 360
    implicitHeight: shown ? topInset + box.implicitHeight + bottomInset : 0
    visible: shown

    Rectangle {
        id: box
        x: banner.leftInset
        y: banner.topInset
        width: banner.width - banner.leftInset - banner.rightInset
        implicitHeight: row.implicitHeight + 24
        height: implicitHeight
        radius: 12
        color: KitColors.alpha(KitColors.error, 28)
        border.width: 1
        border.color: KitColors.alpha(KitColors.error, 102)

        RowLayout {
            id: row
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 10
            Label {
                Layout.alignment: Qt.AlignTop
                textFormat: Text.PlainText
                text: "\uF338"
                font.family: "Material Design Icons"
                font.pixelSize: 22
                color: KitColors.error
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: AppLocalizations.chainNotActiveTitle
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: banner.model ? banner.model.message : ""
                    font.pixelSize: 12
                    color: KitColors.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
            Label {
                visible: banner.model !== null && banner.model.tappable
                textFormat: Text.PlainText
                text: "\uF142"
                font.family: "Material Design Icons"
                font.pixelSize: 20
                color: KitColors.onSurfaceVariant
            }
        }

        MouseArea {
            anchors.fill: parent
            enabled: banner.model !== null && banner.model.tappable
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: banner.model.open()
        }
    }
}
