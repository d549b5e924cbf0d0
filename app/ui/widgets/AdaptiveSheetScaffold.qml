import QtQuick
import QtQuick.Controls
import Vesk

// The frame of sheet content for the form it is shown in: a handle bar and a centred title on a bottom
// sheet (top corners rounded 28), an app bar with a close button (when there are no actions) in a side
// sheet, a normal page frame on a page.
Item {
    id: root

    // SheetKit.page, SheetKit.bottomSheet or SheetKit.sideSheet
    property int type: SheetKit.page
    property string title: ""
    // Components of the app bar's actions.
    property var actions: []
    default property alias body: bodyHolder.data
    // Closes the sheet or page that holds the scaffold (set by the launcher).
    property var close: null
    // How wide the content would like a side sheet to be; 0 for the sheet's maximum.
    property real preferredWidth: 0
    // A CommonPopScope inside that asks before the sheet closes (unsaved edits); its frame is this scaffold.
    property Item popScope: null

    function registerPopScope(scope) { root.popScope = scope }
    function unregisterPopScope(scope) {
        if (root.popScope === scope)
            root.popScope = null
    }
    function closePage() {
        if (typeof root.close === "function")
            root.close()
    }
    // The sheet's close and back buttons, and its holder's Escape: asked through the guard when there is one.
    function requestClose() {
        if (root.popScope)
            root.popScope.handleBackRequest(false)
        else
            root.closePage()
    }

    readonly property bool isBottomSheet: type === SheetKit.bottomSheet
    // A side sheet or a page is a page frame: pages inside find its state (keyword chips, loading bar), as they
    // would the frame of a full page. The app bar stays the sheet's own.
    readonly property CommonScaffoldState scaffoldState: isBottomSheet ? null : sheetState
    CommonScaffoldState {
        id: sheetState
        title: root.title
    }
    readonly property var shownActions: SheetKit.sideSheet === type && actions.length === 0
                                        ? GenActions.spaced([closeButton]) : GenActions.spaced(actions)

    implicitWidth: preferredWidth
    implicitHeight: isBottomSheet ? 16 + 4 + bar.implicitHeight + bodyHolder.childrenRect.height : 0

    Component {
        id: closeButton
        IconButton {
            glyph: "\uF156"
            readonly property string spokenName: AppLocalizations.close
            Accessible.name: spokenName
            onClicked: root.requestClose()
        }
    }
    Component {
        id: backButton
        IconButton {
            glyph: "\uF04D"
            readonly property string spokenName: AppLocalizations.vuzuziReturn
            Accessible.name: spokenName
            onClicked: root.requestClose()
        }
    }

    Rectangle {
        id: shape
        anchors.fill: parent
        visible: root.isBottomSheet
        color: KitColors.surface
        radius: 28
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height / 2
            color: parent.color
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: !root.isBottomSheet
        color: KitColors.surface
    }
    Rectangle {
        id: handle
        visible: root.isBottomSheet
        y: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: 32
        height: 4
        radius: 2
        color: KitColors.onSurfaceVariant
    }
    SheetAppBar {
        id: bar
        y: root.isBottomSheet ? handle.y + handle.height : 0
        width: parent.width
        title: root.title
        centerTitle: root.isBottomSheet
        barColor: root.isBottomSheet ? "transparent" : KitColors.surface
        // The automatic back button: on a page, and in a side sheet that shows its own actions.
        leading: root.type === SheetKit.page || (root.type === SheetKit.sideSheet && root.actions.length > 0)
                 ? backButton : null
        actions: root.shownActions
    }
    ProgressBar {
        anchors.left: bar.left
        anchors.right: bar.right
        anchors.bottom: bar.bottom
        visible: root.scaffoldState !== null && sheetState.loading
        indeterminate: true
    }
    Flow {
        id: keywordArea
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: visible ? 8 : 0
        visible: root.scaffoldState !== null && sheetState.keywords.length > 0
        height: visible ? implicitHeight : 0
        spacing: 8
        Repeater {
            model: root.scaffoldState !== null ? sheetState.keywords : []
            CommonChip {
                required property string modelData
                label: modelData
                type: 1
                pressAction: () => sheetState.deleteKeyword(modelData)
            }
        }
    }
    Item {
        id: bodyHolder
        anchors.top: keywordArea.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
    }
}
