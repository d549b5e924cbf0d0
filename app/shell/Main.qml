import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

ApplicationWindow {
    id: root
    width: 1100
    height: 720
    minimumWidth: 400
    minimumHeight: 300
    visible: true
    title: "Talmir"

    // The shell's model; absent when the component is loaded on its own.
    property QtObject shell: null
    readonly property bool ready: shell ? shell.ready : false
    readonly property QtObject router: shell ? shell.router : null
    readonly property QtObject messages: shell ? shell.messages : null

    // The theme mode setting and the platform brightness decide the palette's dark flag (the theme manager keeps
    // it); the Material theme and the kit's colours follow it, so every page sees one mode.
    Material.theme: VeskColors.dark ? Material.Dark : Material.Light
    Binding { target: KitColors; property: "dark"; value: VeskColors.dark }
    Material.accent: "#29C9F2"

    // --- Window frame: the borderless window with its own title bar, resize handles and compact tab. ---
    // The window model (placement, title-bar buttons, compact switch); absent when loaded on its own.
    property QtObject windowModel: null
    flags: Qt.Window | Qt.FramelessWindowHint
    header: Loader {
        active: !root.held
        sourceComponent: WindowHeader {
            model: root.windowModel
        }
    }
    // Popups, sheets and dialogs open in the area below the title bar, as the screens do: their barriers leave
    // the title bar and its buttons free while they are open, and a sheet of full height starts under it. The
    // anchors hold against the popup layer's own sizing to the whole window.
    Component.onCompleted: Overlay.overlay.anchors.fill = root.contentItem
    // Over the header and the screens but under the popup layer: the title bar's resize edges stay free while a
    // dialog is open; the dialog's barrier lies over the rest.
    Loader {
        parent: root.contentItem.parent
        anchors.fill: parent
        z: root.Overlay.overlay.z - 1
        active: !root.held
        sourceComponent: WindowFrame {
            model: root.windowModel
        }
    }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: if (root.windowModel) root.windowModel.hideRequested()
    }
    // --- End of the window frame. ---

    onClosing: function (close) {
        if (root.shell) {
            close.accepted = false
            root.shell.requestClose()
        }
    }

    // The start-up holds everything but the splash picture until the window's first frame is on screen, so that
    // frame asks the graphics driver for one image shader and appears at once, where compiling the shaders of text,
    // icons and controls would keep it back for a second under a software renderer. Loaded on its own, the window
    // is built whole.
    property bool held: false

    // The splash until the bootstrap is done: the start-up splash's picture over the whole window, under the header,
    // with the name and a progress bar once the first frame is out.
    background: Item {
        visible: root.held || !root.ready
        SplashPicture {
            anchors.fill: parent
        }
        Loader {
            active: !root.held && parent.visible
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height / 2 + 60 + 24
            sourceComponent: Column {
                spacing: 16
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    textFormat: Text.PlainText
                    text: "Talmir"
                    font.pixelSize: 28
                    color: "white"
                }
                ProgressBar {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 120
                    indeterminate: visible
                    Material.accent: "white"
                }
            }
        }
    }

    // The routed page: a registered one, or the empty page that names the route.
    readonly property string registeredPage: root.router ? root.router.page.toString() : ""
    readonly property bool framed: root.router ? root.router.framed : false
    readonly property real pageBottom: accountNavigation.visible ? accountNavigation.height : (skinNavigation.visible ? skinNavigation.height : 0)

    // Leaves the page on top; false when there is none to leave.
    function navigateBack() {
        return root.ready && root.router !== null && root.router.pop()
    }
    function typingInField() {
        const item = root.activeFocusItem
        // Text inputs and text edits: both have a cursor and can be made read-only.
        return item !== null && "cursorPosition" in item && "readOnly" in item && !item.readOnly
    }

    // The navigator: the routed page and the bottom bar. Its keys and the mouse's back button are the way back of
    // every stacked page, once for all of them: Esc and Backspace outside a text field, the platform's Back (Alt+Left).
    // Keys a page or an open popup takes (a search field's Esc, a dialog's) never reach it.
    FocusScope {
        id: navigator
        anchors.fill: parent
        focus: true

        Keys.onPressed: function (event) {
            // Esc in a field being typed in only leaves the field: what is typed there (a ticket reply) would go with
            // the page. A second Esc leaves the page.
            if (event.key === Qt.Key_Escape && root.typingInField()) {
                // The navigator is the field's focus scope: focused again, it would hand the focus back to the field.
                root.activeFocusItem.focus = false
                navigator.forceActiveFocus()
                event.accepted = true
                return
            }
            const back = event.key === Qt.Key_Escape || event.key === Qt.Key_Back || event.matches(StandardKey.Back)
                || (event.key === Qt.Key_Backspace && event.modifiers === Qt.NoModifier && !root.typingInField())
            if (back)
                event.accepted = root.navigateBack()
        }

        Loader {
            id: page
            anchors.fill: parent
            anchors.bottomMargin: root.pageBottom
            active: !root.held && root.ready && !root.framed && root.registeredPage !== ""
            source: root.registeredPage
        }

        Loader {
            anchors.fill: parent
            anchors.bottomMargin: root.pageBottom
            active: !root.held && root.ready && !root.framed && root.registeredPage === ""
            sourceComponent: EmptyRoutePage {
                route: root.router ? root.router.location : ""
            }
        }

        // A page outside the account area's table (the proxy chain, the proxies) draws no header of its own.
        Loader {
            anchors.fill: parent
            anchors.bottomMargin: root.pageBottom
            active: !root.held && root.ready && root.framed
            sourceComponent: CommonScaffold {
                title: root.router && root.router.frameTitleKey !== "" ? AppLocalizations[root.router.frameTitleKey] : ""
                backButton: true
                onBack: root.navigateBack()
                Loader {
                    anchors.fill: parent
                    source: root.registeredPage !== "" ? root.registeredPage : "qrc:/qt/qml/Vesk/ui/views/EmptyRoutePage.qml"
                    onLoaded: if (root.registeredPage === "") item.route = root.router.location
                }
            }
        }

        // The account shell's bottom bar while a shell branch is shown: the classic skin's own, or the one the build's
        // skin draws from the same destinations.
        MobileNavigationBar {
            id: accountNavigation
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            router: root.router
            visible: !skinNavigation.ownBar && root.ready && root.router !== null && root.router.inShell
        }
        SkinMobileNav {
            id: skinNavigation
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            active: ownBar
            visible: ownBar && root.ready && root.router !== null && root.router.inShell
            slots: NavSlots {
                currentIndex: root.router ? root.router.currentIndex : 0
                showLogs: root.router ? root.router.logsFlag : false
                items: (root.router ? root.router.navItems : []).map(item => ({
                    icon: item.glyph,
                    activeIcon: item.selectedGlyph,
                    iconFont: item.iconFont,
                    label: item.label
                }))
                onSelect: index => root.router.selectDestination(index)
            }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.BackButton
            onClicked: root.navigateBack()
        }
    }

    // The message layer: the newest toast in the top-right corner, created only while there is one to show; like
    // the account notices, above any open sheet or dialog.
    Loader {
        id: toast
        parent: Overlay.overlay
        z: 1000
        anchors.top: parent.top
        anchors.topMargin: 64
        anchors.right: parent.right
        anchors.rightMargin: 12
        active: root.messages ? root.messages.hasMessage : false
        sourceComponent: Pane {
            width: Math.min(500, root.width - 24, toastText.implicitWidth + 24)
            padding: 0
            Material.elevation: 10
            background: Rectangle {
                radius: 12
                color: root.Material.dialogColor
            }
            Label {
                id: toastText
                width: parent.width
                leftPadding: 12
                rightPadding: 12
                topPadding: 16
                bottomPadding: 16
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.messages ? root.messages.currentText : ""
            }
        }
    }

    // The support chat's side panel: one for the whole window, so that its chat survives being closed.
    SupportChatPanel {}

    // Account notices (errors, information, success) float at the bottom of the window, above any open sheet or
    // dialog: a notice about what was just done in one must not be hidden behind it.
    AccountSnackBar {
        parent: Overlay.overlay
        anchors.fill: parent
        z: 1000
    }

    // The "PRE" corner banner while the state holder says the build is a pre-release.
    Label {
        visible: root.shell ? root.shell.pre && root.ready : false
        anchors.top: parent.top
        anchors.right: parent.right
        textFormat: Text.PlainText
        text: "PRE"
        padding: 4
        color: "white"
        background: Rectangle { color: "#E53935" }
    }
}
