import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// One or several notices of the panel: a header with the page counter and a close button, each notice's title,
// time and cleaned body, page navigation for several, and for the automatic popup a footer whose two choices
// apply only through its button.
CommonDialogPopup {
    id: dialog

    // A NoticeDialogModel, or an object with the same members.
    property QtObject model: null
    readonly property bool dark: Material.theme === Material.Dark
    readonly property real windowWidth: parent ? parent.width : 800
    readonly property real windowHeight: parent ? parent.height : 700

    padding: 0
    width: Math.min(windowWidth - 56, windowWidth > 600 ? 560 : windowWidth)
    height: Math.min(windowHeight - 48, column.implicitHeight)

    // The bodies are drawn for the dialog's own theme and accent.
    Binding {
        target: dialog.model
        property: "dark"
        value: dialog.dark
        when: dialog.model !== null
    }
    Binding {
        target: dialog.model
        property: "primary"
        value: column.HomeAccentScope.accent
        when: dialog.model !== null
    }
    Connections {
        target: dialog.model
        function onCloseRequested() { dialog.close() }
    }

    background: Rectangle {
        radius: 24
        gradient: Gradient {
            GradientStop { position: 0; color: dialog.dark ? "#19233A" : "#FFFFFF" }
            GradientStop { position: 1; color: dialog.dark ? "#121A2B" : "#F4F7FE" }
        }
        border.width: 1
        border.color: dialog.dark ? "#223052" : "#E1E8F4"
    }

    contentItem: SkinPopupScope {
        implicitHeight: column.implicitHeight
        ColumnLayout {
            id: column
            anchors.fill: parent
            spacing: 0
            readonly property real bodyMax: Math.max(420, Math.min(600, dialog.windowHeight * 0.7)) - 64
                                            - (footer.visible ? footer.implicitHeight : 0)
                                            - (navigation.visible ? navigation.implicitHeight : 0)

            // Header
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 64
                color: "transparent"
                radius: 24
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(column.HomeAccentScope.accent.r, column.HomeAccentScope.accent.g, column.HomeAccentScope.accent.b, 0.08) }
                    GradientStop { position: 1; color: "transparent" }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: dialog.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
                }
                Rectangle {
                    objectName: "noticeCounter"
                    visible: dialog.model ? dialog.model.count > 1 : false
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: counter.implicitWidth + 14
                    implicitHeight: counter.implicitHeight + 6
                    radius: height / 2
                    color: Qt.rgba(column.HomeAccentScope.accent.r, column.HomeAccentScope.accent.g, column.HomeAccentScope.accent.b, 0.14)
                    Label {
                        id: counter
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: dialog.model ? dialog.model.counterText : ""
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: KitColors.onSurface
                    }
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 10
                    Rectangle {
                        width: 34
                        height: 34
                        radius: 10
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: column.HomeAccentScope.secondary }
                            GradientStop { position: 1; color: column.HomeAccentScope.accent }
                        }
                        Label {
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: "\uF0E6" // bullhorn
                            font.family: "Material Design Icons"
                            font.pixelSize: 18
                            color: column.HomeAccentScope.onAccent
                        }
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: AppLocalizations.notice
                        font.pixelSize: 18
                        font.bold: true
                        font.letterSpacing: 1
                        color: KitColors.onSurface
                    }
                }
                RoundButton {
                    objectName: "noticeClose"
                    Accessible.name: AppLocalizations.close
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    implicitWidth: 36
                    implicitHeight: 36
                    padding: 0
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: "\uF156"
                        font.family: "Material Design Icons"
                        font.pixelSize: 18
                        color: KitColors.onSurfaceVariant
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: dialog.model.dismiss()
                }
            }

            // The notices: one page each. Only the page on screen is made and laid out (a list of hundreds of
            // long notices must open at once), and its body is built when it is first shown.
            ListView {
                id: swipe
                objectName: "noticePages"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(column.bodyMax, dialog.model && dialog.model.count > 1 ? 280 : column.bodyMax,
                                                 contentMax + 1)
                property real contentMax: 0
                clip: true
                orientation: ListView.Horizontal
                snapMode: ListView.SnapOneItem
                highlightRangeMode: ListView.StrictlyEnforceRange
                highlightMoveDuration: 280
                boundsBehavior: Flickable.StopAtBounds
                cacheBuffer: 0
                reuseItems: false
                interactive: dialog.model ? dialog.model.count > 1 : false
                model: dialog.model ? dialog.model.pageList : null
                currentIndex: dialog.model ? dialog.model.currentIndex : 0
                onCurrentIndexChanged: if (dialog.model) dialog.model.currentIndex = currentIndex
                delegate: Flickable {
                    id: flick
                    required property string title
                    required property string time
                    required property string body
                    width: swipe.width
                    height: swipe.height
                    contentWidth: width
                    contentHeight: page.implicitHeight + 48
                    clip: true
                    boundsBehavior: Flickable.DragAndOvershootBounds
                    ScrollBar.vertical: CommonAutoHiddenScrollBar {}
                    onContentHeightChanged: swipe.contentMax = Math.max(swipe.contentMax, contentHeight)
                    ColumnLayout {
                        id: page
                        x: 24
                        y: 24
                        width: flick.width - 48
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            visible: flick.title !== ""
                            text: flick.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 16
                            font.bold: true
                            color: KitColors.onSurface
                        }
                        Item { visible: flick.title !== ""; Layout.preferredHeight: 6 }
                        Label {
                            Layout.fillWidth: true
                            visible: flick.time !== ""
                            textFormat: Text.PlainText
                            text: flick.time
                            font.pixelSize: 12
                            color: KitColors.onSurface
                            opacity: 0.5
                        }
                        Item { visible: flick.time !== ""; Layout.preferredHeight: 12 }
                        TextEdit {
                            objectName: "noticeBody"
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            wrapMode: Text.Wrap
                            textFormat: Text.RichText
                            // Relative sources resolve against nothing, so a body cannot reach local files.
                            baseUrl: "data:,"
                            text: flick.body
                            color: KitColors.onSurface
                            font.pixelSize: 14
                            onLinkActivated: link => dialog.model.openLink(link)
                            HoverHandler {
                                cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
                            }
                        }
                    }
                }
            }

            // Navigation, for several notices.
            RowLayout {
                id: navigation
                visible: dialog.model ? dialog.model.count > 1 : false
                Layout.fillWidth: true
                Layout.margins: 8
                IconButton {
                    objectName: "noticePrevious"
                    glyph: "\uF141" // chevron left
                    enabled: dialog.model ? dialog.model.canPrevious : false
                    ToolTip.visible: hovered
                    ToolTip.text: AppLocalizations.vuzuziPrevious
                    onClicked: dialog.model.previous()
                }
                Item { Layout.fillWidth: true }
                Row {
                    spacing: 0
                    Repeater {
                        model: dialog.model ? dialog.model.count : 0
                        delegate: Item {
                            required property int index
                            readonly property bool current: dialog.model && dialog.model.currentIndex === index
                            width: pill.width + 6
                            height: 8
                            Rectangle {
                                id: pill
                                x: 3
                                width: parent.current ? 24 : 8
                                height: 8
                                radius: 4
                                color: parent.current ? KitColors.primary
                                                      : Qt.rgba(KitColors.outline.r, KitColors.outline.g, KitColors.outline.b, 0.3)
                                Behavior on width { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                                Behavior on color { ColorAnimation { duration: 300 } }
                            }
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "noticeNext"
                    glyph: "\uF142" // chevron right
                    enabled: dialog.model ? dialog.model.canNext : false
                    ToolTip.visible: hovered
                    ToolTip.text: AppLocalizations.vuzuziNext
                    onClicked: dialog.model.next()
                }
            }

            // The automatic popup's choices.
            Rectangle {
                id: footer
                visible: dialog.model ? dialog.model.showFooter : false
                Layout.fillWidth: true
                implicitHeight: footerColumn.implicitHeight + 24
                color: dialog.dark ? Qt.rgba(1, 1, 1, 0.03) : Qt.rgba(0, 0, 0, 0.02)
                radius: 24
                Rectangle { width: parent.width; height: 1; color: dialog.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06) }
                ColumnLayout {
                    id: footerColumn
                    x: 16
                    y: 8
                    width: parent.width - 32
                    spacing: 0
                    Repeater {
                        model: [
                            { key: "dontShowAgain", text: AppLocalizations.noticeDontShowAgain },
                            { key: "suppressToday", text: AppLocalizations.noticeSuppressToday }
                        ]
                        delegate: CheckBox {
                            required property var modelData
                            objectName: "noticeTick_" + modelData.key
                            Layout.fillWidth: true
                            padding: 2
                            text: modelData.text
                            font.pixelSize: 13
                            checked: dialog.model ? dialog.model[modelData.key] : false
                            onToggled: dialog.model[modelData.key] = checked
                        }
                    }
                    Button {
                        objectName: "noticeConfirm"
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        implicitHeight: 46
                        text: AppLocalizations.iUnderstand
                        contentItem: Label {
                            textFormat: Text.PlainText
                            text: parent.text
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: column.HomeAccentScope.onAccent
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: 14
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: column.HomeAccentScope.accent }
                                GradientStop { position: 1; color: column.HomeAccentScope.secondary }
                            }
                        }
                        onClicked: dialog.model.confirm()
                    }
                }
            }
        }
    }

    onOpened: dialog.forceActiveFocus()
    onClosed: if (dialog.parent) dialog.parent.forceActiveFocus()
}
