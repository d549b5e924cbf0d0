import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The page frame: app bar (title, leading button, actions; search and edit modes), a thin loading bar
// along the app bar's bottom edge while loadingRun jobs run, keyword chips, the body and a floating button.
// Pages inside install their parts with PageMixin. In search or edit mode a back request leaves the mode
// first, and the application-wide back block is held.
Item {
    id: root

    property string title: ""
    default property alias body: bodyHolder.data
    property Component leading: null
    // Components of the app bar's actions, used while the page has installed none.
    property var actions: []
    property color backgroundColor: KitColors.surface
    // Shows a back button that emits back() (a page pushed on top of another) instead of `leading`.
    property bool backButton: false
    // The edit mode supplied by a page that selects items.
    property bool hasEditState: false
    property bool editing: false
    property int editCount: 0
    // An app bar of the caller's instead of the built-in one (the loading bar still overlays it).
    property Component appBar: null
    // Set by the container transform that opened this page.
    property Item container: null
    readonly property CommonScaffoldState scaffoldState: scaffold
    // Closes this page for a CommonPopScope inside it (set by the opener that can close the page); the back button
    // then asks that scope first, so unsaved edits are not lost.
    property var closeAction: null
    property Item popScope: null

    function registerPopScope(scope) { root.popScope = scope }
    function unregisterPopScope(scope) {
        if (root.popScope === scope)
            root.popScope = null
    }
    function closePage() {
        if (typeof root.closeAction === "function")
            root.closeAction()
        else
            root.back()
    }
    function requestBack() {
        if (root.popScope)
            root.popScope.handleBackRequest(false)
        else
            root.back()
    }

    Material.accent: KitColors.primary
    signal back()
    signal exitEdit()

    // Runs a job (a function, which may return a promise) under the loading bar; resolves with its result,
    // or undefined when it failed (the error is shown in the message dialog titled `title`, or "Tip").
    function loadingRun(job, title) {
        scaffold.beginLoading()
        const fail = (error) => {
            scaffold.endLoading()
            scaffold.reportJobError(String(error), title || "")
            return undefined
        }
        try {
            const result = job()
            if (result && typeof result.then === "function")
                return result.then((value) => { scaffold.endLoading(); return value }, fail)
            scaffold.endLoading()
            return result
        } catch (error) {
            return fail(error)
        }
    }
    // A back request: true when the page may go; otherwise a mode was left.
    function handleBackRequest() {
        return scaffold.handleBackRequest()
    }

    CommonScaffoldState {
        id: scaffold
        title: root.title
        widgetActions: root.actions
        onEditExitRequested: root.exitEdit()
    }
    onHasEditStateChanged: scaffold.setEditMode(hasEditState, editing, editCount)
    onEditingChanged: scaffold.setEditMode(hasEditState, editing, editCount)
    onEditCountChanged: scaffold.setEditMode(hasEditState, editing, editCount)
    Component.onCompleted: scaffold.setEditMode(hasEditState, editing, editCount)

    SystemBackBlock {
        active: scaffold.blocksBack
    }
    Shortcut {
        sequences: [StandardKey.Back, "Esc"]
        enabled: scaffold.blocksBack
        onActivated: scaffold.handleBackRequest()
    }

    Rectangle {
        anchors.fill: parent
        color: root.backgroundColor
    }

    Component {
        id: closeGlyph
        IconButton {
            glyph: "\uF156"
            onClicked: scaffold.exitEdit()
        }
    }
    Component {
        id: backGlyph
        IconButton {
            glyph: "\uF04D"
            readonly property string spokenName: AppLocalizations.vuzuziReturn
            Accessible.name: spokenName
            onClicked: scaffold.leadingMode === CommonScaffoldState.ExitSearch ? scaffold.handleExitSearching() : root.requestBack()
        }
    }
    Component {
        id: searchGlyph
        IconButton {
            glyph: "\uF349"
            onClicked: scaffold.startSearch()
        }
    }
    Component {
        id: clearGlyph
        IconButton {
            glyph: "\uF156"
            onClicked: scaffold.handleClear()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 56

            Loader {
                anchors.fill: parent
                active: root.appBar !== null
                sourceComponent: root.appBar
            }
            ToolBar {
                id: bar
                anchors.fill: parent
                visible: root.appBar === null
                // The style's tool bar inks its buttons for a primary-coloured bar; ours is the surface.
                Material.foreground: KitColors.onSurface
                background: Rectangle {
                    color: scaffold.isSearch ? KitColors.searchBarBackground : root.backgroundColor
                }

                RowLayout {
                    anchors.fill: parent
                    spacing: 0

                    Loader {
                        Layout.leftMargin: 4
                        sourceComponent: scaffold.leadingMode === CommonScaffoldState.ExitEdit ? closeGlyph
                                         : scaffold.leadingMode === CommonScaffoldState.ExitSearch || root.backButton
                                           ? backGlyph : root.leading
                        visible: item !== null
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        visible: scaffold.titleMode !== CommonScaffoldState.Search
                        textFormat: Text.PlainText
                        text: scaffold.titleMode === CommonScaffoldState.Edit
                              ? AppLocalizations.selectedCountTitle(String(scaffold.editCount)) : root.title
                        font.pixelSize: 22
                        // A long title (Russian ones are) gets smaller to stay whole before it is cut.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 15
                        color: KitColors.onSurface
                        elide: Text.ElideRight
                    }
                    TextField {
                        id: searchField
                        Layout.fillWidth: true
                        Layout.leftMargin: 8
                        visible: scaffold.titleMode === CommonScaffoldState.Search
                        placeholderText: AppLocalizations.search
                        font.pixelSize: 22
                        background: null
                        text: scaffold.searchText
                        onTextEdited: scaffold.editSearchText(text)
                        onVisibleChanged: if (visible) forceActiveFocus()
                    }
                    Loader {
                        active: scaffold.isSearch
                        visible: active
                        sourceComponent: clearGlyph
                        Layout.rightMargin: 8
                    }
                    Loader {
                        active: scaffold.showSearchButton
                        visible: active
                        sourceComponent: searchGlyph
                    }
                    Repeater {
                        model: scaffold.barActions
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
            ProgressBar {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: scaffold.loading
                indeterminate: true
            }
        }
        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: scaffold.keywords.length > 0 ? 8 : 0
            visible: scaffold.keywords.length > 0
            spacing: 8
            Repeater {
                model: scaffold.keywords
                CommonChip {
                    required property string modelData
                    label: modelData
                    type: 1
                    pressAction: () => scaffold.deleteKeyword(modelData)
                }
            }
        }
        Item {
            id: bodyHolder
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
        }
    }

    FadeScaleBox {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: implicitWidth
        height: implicitHeight
        sourceComponent: scaffold.floatingActionButton ? scaffold.floatingActionButton : null
    }
}
