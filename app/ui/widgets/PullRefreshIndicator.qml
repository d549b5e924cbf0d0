import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// Pull-to-refresh for a list: a round badge follows a pull past the list's top, a release past `threshold` asks
// for a refresh (`triggered`), and the badge then spins until `refreshing` ends, so the person who pulled sees the
// reload run. A refresh started elsewhere (the app bar's button) does not show it.
Item {
    id: indicator

    // The list it watches; it must allow dragging over its top (the default of ListView and Flickable).
    property Flickable flickable: null
    // The reload the pull started is running.
    property bool refreshing: false
    property real threshold: 64
    signal triggered()

    // How far the list is pulled below its top.
    readonly property real pull: flickable ? Math.max(0, flickable.originY - flickable.topMargin - flickable.contentY) : 0
    // A release past the threshold armed it; it stays until the reload it asked for ends.
    property bool armed: false
    readonly property bool spinning: armed && refreshing

    objectName: "pullRefreshIndicator"
    anchors.horizontalCenter: flickable ? flickable.horizontalCenter : undefined
    y: flickable ? flickable.y + (spinning ? 16 : Math.min(pull, threshold * 1.5) - height) : 0
    z: 2
    width: 40
    height: 40
    visible: spinning || pull > 0
    opacity: spinning ? 1 : Math.min(1, pull / threshold)

    onRefreshingChanged: if (!refreshing) armed = false

    Connections {
        target: indicator.flickable
        function onDragEnded() {
            if (indicator.pull >= indicator.threshold) {
                indicator.armed = true
                indicator.triggered()
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: KitColors.surfaceContainer
        border.color: KitColors.alpha(KitColors.outline, 64)
    }
    // While pulling, the arrow turns with the pull and fills in once a release would refresh.
    Label {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: !indicator.spinning
        text: "\uF450"
        font.family: "Material Design Icons"
        font.pixelSize: 22
        rotation: 360 * Math.min(1, indicator.pull / indicator.threshold)
        color: indicator.pull >= indicator.threshold ? KitColors.primary : KitColors.onSurfaceVariant
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: indicator.spinning
        running: visible
        implicitWidth: 28
        implicitHeight: 28
    }
}
