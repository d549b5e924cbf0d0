import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The one dialog frame: a title, content that scrolls inside a box that follows the window (its width
// minus 40 but at most 300 wide, at most the smaller of its height minus 40 and 500 high) and a row of
// action buttons. Opened through GlobalState.showCommonDialog like every modal of the client.
CommonDialogPopup {
    id: root

    property string title: ""
    default property alias content: body.data
    property alias actions: actionRow.data
    property real contentHorizontalPadding: 24
    property real contentVerticalPadding: 0
    readonly property size box: DialogKit.contentBox(parent ? parent.width : 0, parent ? parent.height : 0)

    padding: 0
    // Radios, switches and fields inside draw in the kit's primary colour; button labels keep their case.
    Material.accent: KitColors.primary
    font.capitalization: Font.MixedCase
    background: Rectangle {
        radius: 28
        color: KitColors.dialogBackground
    }
    contentItem: ColumnLayout {
        spacing: 0

        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: root.box.width + 2 * root.contentHorizontalPadding
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 24
            Layout.bottomMargin: 16
            textFormat: Text.PlainText
            text: root.title
            font.pixelSize: 24
            color: KitColors.onSurface
            elide: Text.ElideRight
        }
        Flickable {
            id: scroller
            Layout.preferredWidth: root.box.width + 2 * root.contentHorizontalPadding
            Layout.preferredHeight: Math.min(root.box.height, body.implicitHeight) + 2 * root.contentVerticalPadding
            contentWidth: width
            contentHeight: body.implicitHeight + 2 * root.contentVerticalPadding
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: CommonAutoHiddenScrollBar {}

            Column {
                id: body
                x: root.contentHorizontalPadding
                y: root.contentVerticalPadding
                width: root.box.width
            }
        }
        RowLayout {
            id: actionRow
            visible: children.length > 0
            Layout.alignment: Qt.AlignRight
            Layout.margins: 24
            Layout.topMargin: 16
            // The platform dialog's gap between actions: outlined and filled buttons side by side must not touch.
            spacing: 8
            // Text buttons of the dialog read in the primary colour.
            Material.foreground: KitColors.primary
        }
    }

    // Scrolls the content so that an item of it is in view.
    function showInView(item) {
        if (!item)
            return
        const y = item.mapToItem(body, 0, 0).y + root.contentVerticalPadding
        const bottom = y + item.height
        if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height, bottom - scroller.height)
        else if (y < scroller.contentY)
            scroller.contentY = y
    }
}
