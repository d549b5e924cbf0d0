import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The account home's card for the node traffic goes through; a tap slides up the nodes, which close again once a
// node is picked there.
HomeModuleCard {
    id: card

    // A NodeSelectorModel, or an object with the same members.
    property QtObject model: null
    // The client's own model only when none was given: pictures and tests bring theirs.
    Component {
        id: ownModel
        NodeSelectorModel {}
    }
    readonly property bool empty: model ? model.view === "empty" : false

    glyph: empty ? "\uF5AA" : "\uF1E7" // wifi off / earth
    label: AppLocalizations.nodeSelection
    value: model ? model.value : ""
    loading: model ? model.view === "waiting" : false
    valueMayCut: model ? model.view === "node" : false
    trailingGlyph: "\uF143" // chevron up
    valueColor: empty ? KitColors.error : "transparent"
    iconColor: empty ? KitColors.error : "transparent"
    // The model decides when the sheet shows: a tap asks it, a picked node closes it.
    onClicked: card.model.open()

    Component.onCompleted: {
        if (!card.model) card.model = ownModel.createObject(card)
        if (card.model.start) card.model.start()
    }

    Connections {
        target: card.model
        ignoreUnknownSignals: true
        function onCloseSheet() { sheet.close() }
        function onSheetChanged() {
            if (card.model.sheetOpen && !sheet.visible) sheet.open()
            else if (!card.model.sheetOpen && sheet.visible) sheet.close()
        }
    }

    // An action of the sheet's bar: while busy it is disabled and shows a small progress ring in place of its
    // icon.
    component SheetAction: Item {
        id: action
        property string glyph
        property string tip
        property bool busy: false
        signal triggered()
        implicitWidth: 48
        implicitHeight: 48
        IconButton {
            objectName: action.objectName + "Button"
            anchors.fill: parent
            visible: !action.busy
            enabled: !action.busy
            glyph: action.glyph
            Accessible.name: action.tip
            Material.foreground: KitColors.onSurface
            ToolTip.visible: hovered
            ToolTip.text: action.tip
            onClicked: action.triggered()
        }
        BusyIndicator {
            objectName: action.objectName + "Ring"
            anchors.centerIn: parent
            width: 28
            height: 28
            visible: action.busy
            running: visible
        }
    }

    Popup {
        id: sheet
        objectName: "nodeSheet"
        property real progress: 0
        parent: Overlay.overlay
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        x: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        // Slides in from one full height below its place.
        y: parent ? parent.height * (1 - sheet.progress) : 0
        enter: Transition { NumberAnimation { property: "progress"; from: 0; to: 1; duration: 320; easing.type: Easing.OutCubic } }
        exit: Transition { NumberAnimation { property: "progress"; from: 1; to: 0; duration: 260; easing.type: Easing.InCubic } }
        onClosed: if (card.model) card.model.sheetClosed()
        background: Rectangle { color: KitColors.surface }

        // The nodes are built only while the sheet shows: a hidden copy of the proxies page would keep watching
        // every group.
        contentItem: Loader {
            active: sheet.visible
            sourceComponent: StackView {
                id: pages
                initialItem: nodesPage
            }
        }

        Component {
            id: nodesPage
            Page {
                id: nodesView
                background: Rectangle { color: KitColors.surface }
                header: ToolBar {
                    Material.background: KitColors.surface
                    Material.elevation: 0
                    RowLayout {
                        anchors.fill: parent
                        IconButton {
                            glyph: "\uF04D" // arrow left
                            Material.foreground: KitColors.onSurface
                            Accessible.name: AppLocalizations.vuzuziReturn
                            onClicked: sheet.close()
                        }
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: AppLocalizations.nodeSelection
                            font.pixelSize: 20
                            color: KitColors.onSurface
                            elide: Text.ElideRight
                        }
                        IconButton {
                            objectName: "nodeSheetChain"
                            glyph: "\uF339" // link variant
                            Material.foreground: KitColors.onSurface
                            ToolTip.visible: hovered
                            ToolTip.text: AppLocalizations.proxyChain
                            Accessible.name: AppLocalizations.proxyChain
                            onClicked: nodesView.StackView.view.push(chainPage)
                        }
                        SheetAction {
                            objectName: "nodeSheetUpdate"
                            glyph: "\uF450" // refresh
                            tip: AppLocalizations.vuzuziUpdateNodes
                            busy: card.model ? card.model.updating : false
                            onTriggered: card.model.updateNodes()
                        }
                        SheetAction {
                            objectName: "nodeSheetLatency"
                            Accessible.name: AppLocalizations.vuzuziTestLatency
                            glyph: "\uF318" // lan connect
                            tip: AppLocalizations.vuzuziTestLatency
                            busy: card.model ? card.model.testing : false
                            onTriggered: card.model.testLatency()
                        }
                    }
                }
                ProxiesPage { anchors.fill: parent }
            }
        }
        Component {
            id: chainPage
            Page {
                id: chainView
                background: Rectangle { color: KitColors.surface }
                header: ToolBar {
                    Material.background: KitColors.surface
                    Material.elevation: 0
                    RowLayout {
                        anchors.fill: parent
                        IconButton {
                            glyph: "\uF04D"
                            Accessible.name: AppLocalizations.vuzuziReturn
                            Material.foreground: KitColors.onSurface
                            onClicked: chainView.StackView.view.pop()
                        }
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: AppLocalizations.proxyChain
                            font.pixelSize: 20
                            color: KitColors.onSurface
                        }
                    }
                }
                ProxyChainPage { anchors.fill: parent }
            }
        }
    }
}
