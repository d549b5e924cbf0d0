import QtQuick
import QtQuick.Controls.Material
import QtQuick.Window
import Vesk

// A page body of the account area that keeps its content clear of the screen's safe-area insets itself. A top inset
// larger than half the screen is a platform's bogus report and counts as none. What lies inside sees no insets
// (`childInsets`), so nothing below pads twice. It follows the ambient theme: the scheme's surface when dark, a
// near-white otherwise.
Item {
    id: container
    default property alias content: holder.data

    // The safe-area insets the window reports; a desktop window has none.
    property var insets: ({ top: 0, left: 0, right: 0, bottom: 0 })
    property real screenHeight: Screen.height
    readonly property bool dark: Material.theme === Material.Dark
    readonly property real padTop: (insets.top || 0) > screenHeight / 2 ? 0 : (insets.top || 0)
    readonly property real padLeft: insets.left || 0
    readonly property real padRight: insets.right || 0
    readonly property real padBottom: insets.bottom || 0
    readonly property var childInsets: ({ top: 0, left: 0, right: 0, bottom: 0 })

    Rectangle {
        id: holder
        objectName: "containerBody"
        anchors.fill: parent
        anchors.topMargin: container.padTop
        anchors.leftMargin: container.padLeft
        anchors.rightMargin: container.padRight
        anchors.bottomMargin: container.padBottom
        color: container.dark ? KitColors.surface : "#FAFBFD"
    }
}
