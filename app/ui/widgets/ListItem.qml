import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The row of every settings list and tools menu: leading widget, title, subtitle and trailing widget;
// what a tap does comes from `delegate` (Delegate, OpenDelegate, OptionsDelegate, InputDelegate,
// SwitchDelegate, RadioDelegate).
ItemDelegate {
    id: root

    property alias title: root.text
    property Component leading: null
    property string subtitle: ""
    // Lines the subtitle may take before it ends in an ellipsis; 0 lets it wrap freely.
    property int subtitleMaxLines: 0
    property Component trailing: null
    property QtObject delegate: null
    property real horizontalTitleGap: 16
    // The plain row's tap handler; a plain row without one shows no tap reaction.
    property var tapAction: null

    Material.accent: KitColors.primary
    readonly property string kind: delegate && delegate.kind ? delegate.kind : "plain"
    readonly property bool tappable: kind !== "plain" || typeof tapAction === "function"

    leftPadding: 16
    rightPadding: 24
    topPadding: Math.max(12, verticalPadding)
    bottomPadding: Math.max(12, verticalPadding)
    hoverEnabled: tappable
    down: tappable && pressed
    background: Rectangle {
        color: root.tappable && (root.hovered || root.pressed) ? KitColors.alpha(KitColors.onSurface, root.pressed ? 31 : 20)
                                                              : "transparent"
    }

    function handleTap() {
        const d = root.delegate
        switch (root.kind) {
        case "input":
            DialogKit.openInput(d.title, d.value, d.resetValue, d.validator, (value) => d.changed(value))
            break
        case "options":
            DialogKit.openOptions(d.title, d.options, d.options.map((o) => String(d.textBuilder(o))), d.value,
                                  (value) => d.changed(value))
            break
        case "switch":
            d.changed(!d.value)
            break
        case "radio":
            d.changed(d.value)
            break
        case "open":
            if (SheetKit.typeForExtend(root.Window.width) === SheetKit.page)
                container.openContainer()
            else
                opener.showExtend(d.framed ? openSheet : bareFrame, { maxWidth: d.maxWidth, blur: d.blur })
            break
        default:
            if (typeof root.tapAction === "function")
                root.tapAction()
        }
    }
    onClicked: if (tappable) handleTap()

    contentItem: RowLayout {
        spacing: root.horizontalTitleGap

        RadioButton {
            visible: root.kind === "radio"
            padding: 0
            checked: root.kind === "radio" && root.delegate.value === root.delegate.groupValue
            // Toggleable: tapping the selected radio reports none.
            onClicked: {
                const wasSelected = root.delegate.value === root.delegate.groupValue
                checked = Qt.binding(() => root.kind === "radio" && root.delegate.value === root.delegate.groupValue)
                root.delegate.changed(wasSelected ? undefined : root.delegate.value)
            }
        }
        Loader {
            active: root.kind !== "radio" && root.leading !== null
            visible: active
            sourceComponent: root.leading
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: root.text
                font.pixelSize: 16
                color: KitColors.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "subtitle"
                Layout.fillWidth: true
                visible: root.subtitle.length > 0
                textFormat: Text.PlainText
                text: root.subtitle
                font.pixelSize: 14
                color: KitColors.onSurfaceVariant
                wrapMode: root.subtitleMaxLines === 1 ? Text.NoWrap : Text.Wrap
                maximumLineCount: root.subtitleMaxLines > 0 ? root.subtitleMaxLines : 2147483647
                elide: root.subtitleMaxLines > 0 ? Text.ElideRight : Text.ElideNone
            }
        }
        Loader {
            active: root.kind !== "switch" && root.trailing !== null
            visible: active
            sourceComponent: root.trailing
            Layout.alignment: Qt.AlignVCenter
        }
        Switch {
            visible: root.kind === "switch"
            padding: 0
            checked: root.kind === "switch" && root.delegate.value
            onToggled: {
                const value = checked
                checked = Qt.binding(() => root.kind === "switch" && root.delegate.value)
                root.delegate.changed(value)
            }
        }
    }

    // An open row: the row grows into the page in the mobile view; otherwise a side sheet opens.
    SheetLauncher {
        id: opener
        anchor: root
    }
    Component {
        id: openSheet
        AdaptiveSheetScaffold {
            title: root.delegate ? root.delegate.title : ""
            Loader {
                anchors.fill: parent
                sourceComponent: root.delegate ? root.delegate.widget : null
            }
        }
    }
    // The frame of a page that has its own app bar: it only closes the sheet or the grown page on the page's
    // behalf (its pop scope asks before that).
    Component {
        id: bareFrame
        Item {
            id: frame
            property int type: SheetKit.page
            property var close: null
            property Item container: null
            property Item popScope: null
            function registerPopScope(scope) { frame.popScope = scope }
            function unregisterPopScope(scope) {
                if (frame.popScope === scope)
                    frame.popScope = null
            }
            function closePage() {
                if (typeof frame.close === "function")
                    frame.close()
                else if (frame.container)
                    frame.container.closeContainer()
            }
            Loader {
                anchors.fill: parent
                sourceComponent: root.delegate ? root.delegate.widget : null
            }
        }
    }
    OpenContainer {
        id: container
        source: root
        openBuilder: root.delegate && !root.delegate.framed ? bareFrame : framedPage
    }
    Component {
        id: framedPage
        CommonScaffold {
            title: root.delegate ? root.delegate.title : ""
            backButton: true
            closeAction: () => container.closeContainer()
            onBack: container.closeContainer()
            Loader {
                anchors.fill: parent
                sourceComponent: root.delegate ? root.delegate.widget : null
            }
        }
    }
}
