import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The proxies page body: group tabs with a grid per group, or the flat list of groups, as the proxies style says.
Item {
    id: view

    property ProxiesPageModel page: null
    // The route line strip above the groups; it takes no space while the remote configuration offers no line.
    property NodeLineModel nodeLines: null

    implicitWidth: 480
    implicitHeight: 640

    // Nothing is drawn until the page's model is given: the shell makes it with the page.
    Loader {
        anchors.fill: parent
        active: view.page !== null
        sourceComponent: Item {
            NodeLineBar {
                id: lineBar
                anchors.left: parent.left
                anchors.right: parent.right
                lines: view.nodeLines
            }

            Loader {
                anchors.fill: parent
                anchors.topMargin: lineBar.height
                sourceComponent: view.page.listStyle ? listBody : tabBody
            }

            Component {
                id: listBody
                ProxiesListView {
            listModel: ProxiesListModel {}
        }
            }

            Component {
                id: tabBody
                Item {
                    NullStatus {
                        anchors.fill: parent
                        visible: view.page.groupNames.length === 0
                        label: AppLocalizations.nullTip(AppLocalizations.proxies)
                    }

                    ColumnLayout {
                        anchors.fill: parent
                        visible: view.page.groupNames.length > 0
                        spacing: 0

                        Item {
                            Layout.fillWidth: true
                            Layout.preferredHeight: tabs.implicitHeight
                            readonly property bool overflow: tabs.contentWidth > width

                            TabBar {
                                id: tabs
                                objectName: "proxiesTabs"
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.leftMargin: 16
                                anchors.rightMargin: parent.overflow ? 32 : 16
                                currentIndex: view.page.currentIndex
                                onCurrentIndexChanged: view.page.selectTab(currentIndex)
                                background: null
                                // The style's own strip keeps the current tab 48 px in from the edge, which leaves
                                // the first tab drawn scrolled away; here the current tab is only kept in view.
                                contentItem: ListView {
                                    model: tabs.contentModel
                                    currentIndex: tabs.currentIndex
                                    spacing: tabs.spacing
                                    orientation: ListView.Horizontal
                                    boundsBehavior: Flickable.StopAtBounds
                                    flickableDirection: Flickable.AutoFlickIfNeeded
                                    highlightMoveDuration: 250
                                    highlightResizeDuration: 0
                                    highlightFollowsCurrentItem: true
                                    highlightRangeMode: ListView.NoHighlightRange
                                    onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
                                    highlight: Item {
                                        z: 2
                                        Rectangle {
                                            height: 2
                                            width: parent.width
                                            y: parent.height - height
                                            color: tabs.Material.accentColor
                                        }
                                    }
                                }
                                Repeater {
                                    model: view.page.groupNames
                                    TabButton {
                                        required property string modelData
                                        text: modelData
                                        width: implicitWidth
                                    }
                                }
                            }
                            Rectangle {
                                visible: parent.overflow
                                anchors.right: parent.right
                                width: 48
                                height: parent.height
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0.0; color: Qt.alpha(KitColors.surface, 15 / 255) }
                                    GradientStop { position: 0.1; color: KitColors.surface }
                                }
                                IconButton {
                                    anchors.centerIn: parent
                                    objectName: "proxyGroupsMore"
                                    glyph: view.page.mobileView ? "\uF140" : "\uF142"
                                    onClicked: groupSheet.showSheet(groupSheetContent)
                                }
                            }
                        }

                        StackLayout {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            currentIndex: view.page.currentIndex
                            Repeater {
                                model: view.page.groupNames
                                KeepScope {
                                    id: tabPage
                                    required property string modelData
                                    required property int index
                                    // Kept once shown, so the grid keeps its position and order when its tab is left.
                                    shown: index === view.page.currentIndex
                                    sourceComponent: ProxyGroupGrid {
                                        groupModel: view.page.groupModel(tabPage.modelData)
                                        Connections {
                                            target: view.page
                                            function onScrollToSelectedRequested(groupName) {
                                                if (groupName === tabPage.modelData)
                                                    scrollToSelected()
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }

                    RoundButton {
                        id: delayTestButton
                        visible: view.page.showDelayTestButton
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 16
                        width: 56
                        height: 56
                        text: "\uF4C5"
                        font.family: "Material Design Icons"
                        font.pixelSize: 24
                        highlighted: true
                        scale: view.page.delayTesting ? 0 : 1
                        Behavior on scale { NumberAnimation { duration: 200 } }
                        onClicked: view.page.delayTestCurrentGroup()
                    }

                    SheetLauncher {
                        id: groupSheet
                        anchor: view
                    }
                    Component {
                        id: groupSheetContent
                        AdaptiveSheetScaffold {
                            id: sheet
                            title: AppLocalizations.proxyGroup
                            Flickable {
                                objectName: "proxyGroupSheet"
                                width: parent ? parent.width : 0
                                // A bottom sheet is as high as its cards (up to its cap); a side sheet is full height.
                                height: sheet.isBottomSheet
                                        ? Math.min(contentHeight, SheetKit.bottomMaxHeight(view.Window.height) - 76)
                                        : (parent ? parent.height : 0)
                                contentHeight: groupFlow.implicitHeight + 32
                                boundsBehavior: Flickable.StopAtBounds
                                clip: true
                                Flow {
                                    id: groupFlow
                                    x: 16
                                    y: 16
                                    width: parent.width - 32
                                    spacing: 8
                                    Repeater {
                                        model: view.page.groupNames
                                        SettingTextCard {
                                            required property string modelData
                                            label: modelData
                                            isSelected: modelData === view.page.currentGroupName
                                            pressAction: () => {
                                                view.page.chooseGroup(modelData)
                                                sheet.closePage()
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
