import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The flat list of groups: headers that unfold into rows of cards, with the header of the group under the top edge
// pinned there.
Item {
    id: root

    property ProxiesListModel listModel: null

    // Nothing is drawn until the page's model is given: the shell makes it with the page.
    Loader {
        anchors.fill: parent
        active: root.listModel !== null
        sourceComponent: Item {
            NullStatus {
                anchors.fill: parent
                visible: root.listModel.empty
                label: AppLocalizations.nullTip(AppLocalizations.proxies)
            }

            ListView {
                id: list
                anchors.fill: parent
                visible: !root.listModel.empty
                clip: true
                model: root.listModel
                topMargin: 16
                bottomMargin: 16
                leftMargin: 16
                rightMargin: 16
                onContentYChanged: root.listModel.setScrollOffset(contentY + topMargin)
                ScrollBar.vertical: CommonScrollBar { policy: ScrollBar.AlwaysOn }

                NumberAnimation {
                    id: scrollAnimation
                    target: list
                    property: "contentY"
                    duration: 300
                    easing.type: Easing.InCubic
                }

                delegate: Item {
                    id: entry
                    required property int kind
                    required property real itemHeight
                    required property string groupName
                    required property string groupType
                    required property string selectedName
                    required property string icon
                    required property bool expanded
                    required property bool busy
                    required property QtObject cardModel
                    width: list.width - 32
                    height: itemHeight

                    Loader {
                        anchors.fill: parent
                        active: entry.kind === 0
                        sourceComponent: GroupHeader {
                            groupName: entry.groupName
                            groupType: entry.groupType
                            selectedName: entry.selectedName
                            iconSource: entry.icon
                            expanded: entry.expanded
                            busy: entry.busy
                        }
                    }
                    Row {
                        visible: entry.kind === 2
                        spacing: 8
                        // A row's own card model: a changed card updates its delegate alone, and the row's
                        // other cards stay as they are.
                        Repeater {
                            model: entry.kind === 2 ? entry.cardModel : null
                            ProxyCard {
                                required property var card
                                width: (entry.width - 8 * (root.listModel.columns - 1)) / root.listModel.columns
                                height: entry.height
                                name: card.name
                                displayName: card.displayName
                                nodeType: card.type
                                description: card.description
                                isSelected: card.selected
                                favorite: card.favorite
                                pinned: card.pinned
                                delayKind: card.delayKind
                                delayText: card.delayText
                                delayColor: card.delayColor
                                cardType: root.listModel.cardType
                                onSelectRequested: root.listModel.selectProxy(entry.groupName, card.name)
                                onTestRequested: root.listModel.testDelay(entry.groupName, card.name)
                                onFavoriteRequested: root.listModel.toggleFavorite(card.name)
                                onFavoriteMenuRequested: {
                                    const model = root.listModel
                                    const name = card.name
                                    favoriteMenu.show(card.favorite, () => model.toggleFavorite(name))
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                visible: !root.listModel.empty && root.listModel.pinnedRow >= 0 && list.contentY + list.topMargin > 0
                width: parent.width
                height: root.listModel.headerHeight + 24
                y: -root.listModel.pinnedOffset
                color: KitColors.surface
                GroupHeader {
                    x: 16
                    y: 16
                    width: parent.width - 32
                    height: root.listModel.headerHeight
                    readonly property var fields: root.listModel.headerAt(root.listModel.pinnedRow)
                    groupName: fields.groupName || ""
                    groupType: fields.groupType || ""
                    selectedName: fields.selectedName || ""
                    iconSource: fields.icon || ""
                    expanded: fields.expanded || false
                    busy: fields.busy || false
                }
            }

        }
    }

    NodeFavoriteMenu {
        id: favoriteMenu
        anchor: root
    }

    component GroupHeader: CommonCard {
        id: header
        property string groupName
        property string groupType
        property string selectedName
        property string iconSource
        property bool expanded
        property bool busy
        type: 1
        radius: 16
        pressAction: function () { root.listModel.toggle(header.groupName) }

        RowLayout {
            x: 16
            width: header.width - 32
            height: header.height
            spacing: 0
            // The group's icon: on a tonal rounded square (standard), alone (icon), or not at all (none).
            Item {
                id: groupIcon
                objectName: "groupHeaderIcon"
                readonly property real side: header.height - 24
                visible: root.listModel.iconStyle !== 1
                Layout.preferredWidth: side
                Layout.preferredHeight: side
                Layout.rightMargin: 16
                Rectangle {
                    anchors.fill: parent
                    visible: root.listModel.iconStyle === 0
                    radius: 12
                    color: KitColors.alpha(KitColors.primary, 0x33)
                }
                CommonTargetIcon {
                    anchors.centerIn: parent
                    src: header.iconSource
                    size: groupIcon.side - (root.listModel.iconStyle === 0 ? 12 : 8)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: header.groupName
                    font.pixelSize: 16
                    elide: Text.ElideRight
                }
                EmojiText {
                    Layout.fillWidth: true
                    source: header.groupType + (header.selectedName.length > 0 ? " · " + header.selectedName : "")
                    font.pixelSize: 12
                    font.weight: Font.Light
                    lines: 1
                    elide: Text.ElideRight
                }
            }
            IconButton {
                visible: header.expanded
                glyph: "\uF1A4"
                onClicked: {
                    const target = root.listModel.locateTarget(header.groupName, list.contentHeight - list.height)
                    if (target >= 0)
                        scrollAnimation.to = target - list.topMargin, scrollAnimation.restart()
                }
            }
            IconButton {
                visible: header.expanded
                enabled: !header.busy
                glyph: "\uF4C5"
                onClicked: root.listModel.delayTestGroup(header.groupName)
            }
            Item { Layout.preferredWidth: header.expanded ? 6 : 4 }
            TonalButton {
                objectName: "groupHeaderExpand"
                // A round icon button; the turning arrow below draws the glyph.
                glyph: "\uF140"
                implicitWidth: 40
                implicitHeight: 40
                topInset: 0
                bottomInset: 0
                padding: 0
                background: Rectangle {
                    radius: width / 2
                    color: KitColors.alpha(KitColors.primary, 0x33)
                }
                contentItem: CommonExpandIcon {
                    expand: header.expanded
                    font.pixelSize: 20
                    color: KitColors.primary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: root.listModel.toggle(header.groupName)
            }
        }
    }
}
