import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// Edits one profile's rule override: the switch, the choice between replacing and adding to the profile's rules,
// and the ordered custom rules. Unsaved edits guard the way out.
CommonPopScope {
    id: view

    // Given by the caller with the profile's id; nothing is drawn before.
    property OverrideProfileModel editor: null

    implicitWidth: 480
    implicitHeight: 640
    popHandler: () => !view.editor || view.editor.requestLeave()

    // The page's own back button asks like every other way out.
    function back() {
        view.handleBackRequest(false)
    }

    Connections {
        target: view.editor
        function onLeaveAccepted() { view.pop() }
    }

    // The model names the actions; these are their looks.
    readonly property var appBarComponents: ({ "save": saveAction, "edit": editAction, "delete": deleteAction })
    readonly property var headerComponents: ({ "type": typeAction, "add": addAction, "selectAll": selectAllAction })

    Component {
        id: saveAction
        IconButton { glyph: "\uF193"; onClicked: view.editor.save() }
    }
    Component {
        id: editAction
        IconButton { glyph: "\uF3EB"; onClicked: view.editor.editSelected() }
    }
    Component {
        id: deleteAction
        IconButton { glyph: "\uF1C0"; onClicked: view.editor.deleteSelected() }
    }

    Loader {
        anchors.fill: parent
        active: view.editor !== null
        sourceComponent: page
    }

    Component {
        id: page
    CommonScaffold {
        id: scaffold
        title: AppLocalizations.override
        backButton: true
        hasEditState: true
        editing: view.editor.selectedCount > 0
        editCount: view.editor.selectedCount
        actions: view.editor.appBarActions.map((name) => view.appBarComponents[name])
        onBack: view.back()
        onExitEdit: view.editor.clearSelection()

        Item {
            anchors.fill: parent

            BusyIndicator {
                anchors.centerIn: parent
                visible: view.editor.status === OverrideProfileModel.Loading
                running: visible
            }

            // An unreadable profile or an unknown id: say so; the app bar's back button leads out.
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 360)
                visible: view.editor.status === OverrideProfileModel.Failed
                spacing: 16
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: view.editor.errorText
                    color: KitColors.error
                }
                IconButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    glyph: "\uF04D"
                    onClicked: view.pop()
                }
            }

            FadeBox {
                anchors.fill: parent
                visible: view.editor.status === OverrideProfileModel.Ready

                ListView {
                    id: list
                    anchors.fill: parent
                    clip: true
                    model: view.editor.rules
                    ScrollBar.vertical: CommonAutoHiddenScrollBar {}
                    bottomMargin: 16

                    header: Column {
                        width: list.width

                        Row {
                            visible: view.editor.scriptActive
                            x: 16
                            spacing: 8
                            height: 40
                            Label { textFormat: Text.PlainText; text: "\uF2FC"; font.family: "Material Design Icons"; font.pixelSize: 20; anchors.verticalCenter: parent.verticalCenter; color: KitColors.onSurfaceVariant }
                            Label { textFormat: Text.PlainText; text: AppLocalizations.overrideInvalidTip; anchors.verticalCenter: parent.verticalCenter; color: KitColors.onSurfaceVariant }
                        }
                        // A filled card that takes no taps of its own; the row inside does.
                        Rectangle {
                            x: 16
                            width: parent.width - 32
                            height: switchRow.implicitHeight
                            radius: 18
                            color: (KitColors.dark, KitColors.cardBackground(1, false))
                            ListItem {
                                id: switchRow
                                width: parent.width
                                title: AppLocalizations.enableOverride
                                delegate: SwitchDelegate {
                                    value: view.editor.enabled
                                    onChanged: (value) => view.editor.enabled = value
                                }
                            }
                        }
                        ListHeader {
                            width: parent.width
                            title: AppLocalizations.rule
                            subtitle: view.editor.isOverrideType ? AppLocalizations.overrideOriginRules
                                                                 : AppLocalizations.addedOriginRules
                            actions: view.editor.headerActions.map((name) => view.headerComponents[name])
                        }
                        Item {
                            width: parent.width
                            height: 300
                            visible: view.editor.emptyState.length > 0
                            Label {
                                anchors.centerIn: parent
                                visible: view.editor.emptyState === "noData"
                                textFormat: Text.PlainText
                                text: AppLocalizations.noData
                                color: KitColors.onSurfaceVariant
                            }
                            Button {
                                anchors.centerIn: parent
                                visible: view.editor.emptyState === "getOriginRules"
                                highlighted: true
                                text: AppLocalizations.getOriginRules
                                onClicked: view.editor.takeOriginalRules()
                            }
                        }
                    }

                    delegate: Item {
                        id: row
                        required property int index
                        required property var modelData
                        // Lifted by a long press; dropped where it is let go.
                        property bool held: false
                        width: list.width
                        height: card.height + 8
                        z: held ? 2 : 0

                        CommonCard {
                            id: card
                            x: 16
                            y: 4
                            width: parent.width - 32
                            height: ruleText.implicitHeight + 32
                            type: 1
                            radius: 18
                            isSelected: row.modelData.selected
                            scale: row.held ? 1.02 : 1
                            Behavior on scale {
                                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                            }

                            Text {
                                id: ruleText
                                x: 16
                                y: 16
                                width: parent.width - 16 - 16 - 24 - 16
                                textFormat: Text.PlainText
                                text: row.modelData.value
                                wrapMode: Text.WrapAnywhere
                                font.family: "JetBrains Mono"
                                font.pixelSize: 14
                                color: KitColors.onSurface
                            }
                            CommonCheckBox {
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                width: 24
                                height: 24
                                value: row.modelData.selected
                            }
                        }
                        // A tap selects; a long press lifts the row, and letting go moves it to the slot it is over.
                        MouseArea {
                            anchors.fill: card
                            drag.target: row.held ? card : undefined
                            drag.axis: Drag.YAxis
                            onClicked: view.editor.toggleSelected(row.modelData.id)
                            onPressAndHold: row.held = true
                            onReleased: {
                                if (!row.held)
                                    return
                                row.held = false
                                const centre = card.mapToItem(list.contentItem, 0, card.height / 2).y
                                let over = list.indexAt(list.width / 2, centre)
                                if (over < 0) {
                                    const first = list.itemAtIndex(0)
                                    over = first && centre < first.y ? 0 : list.count - 1
                                }
                                card.x = 16
                                card.y = 4
                                if (over !== row.index)
                                    view.editor.moveRule(row.index, over > row.index ? over + 1 : over)
                            }
                        }
                    }
                }
            }
        }
    }

    }

    Component {
        id: typeAction
        TonalButton {
            glyph: view.editor.typeGlyph
            onClicked: view.editor.toggleType()
        }
    }
    Component {
        id: addAction
        TonalButton {
            text: AppLocalizations.add
            onClicked: view.editor.add()
        }
    }
    Component {
        id: selectAllAction
        // Filled while everything is selected (pressing clears), tonal otherwise (pressing selects all).
        Loader {
            sourceComponent: view.editor.allSelected ? filledSelectAll : tonalSelectAll
        }
    }
    Component {
        id: filledSelectAll
        Button {
            text: AppLocalizations.selectAll
            font.capitalization: Font.MixedCase
            highlighted: true
            onClicked: view.editor.selectAllOrNone()
        }
    }
    Component {
        id: tonalSelectAll
        TonalButton {
            text: AppLocalizations.selectAll
            onClicked: view.editor.selectAllOrNone()
        }
    }
}
