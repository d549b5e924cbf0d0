import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The knowledge base of "/docs": the panel's articles grouped by category, each section collapsible. What is
// shown is the model's decision.
Page {
    id: page

    // A DocsPageModel, or an object with the same members.
    property QtObject model: null
    // The client's own model only when none was given: pictures and tests bring theirs, and a real one would
    // start fetching.
    Component {
        id: ownModel
        DocsPageModel {}
    }
    Component.onCompleted: if (!page.model) page.model = ownModel.createObject(page)

    implicitWidth: 420
    implicitHeight: 720
    background: Rectangle { color: KitColors.surface }

    header: ToolBar {
        Material.background: KitColors.surface
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            // The user centre opens the knowledge base over itself: the arrow goes back there.
            BackArrow {
                objectName: "docsBack"
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: AppLocalizations.mineDocsCenter
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
            }
            IconButton {
                glyph: "\uF450"
                Material.foreground: KitColors.onSurface
                enabled: page.model && !page.model.loading
                onClicked: page.model.refresh()
                // One turn every 700 ms while loading; back to rest when loading ends.
                RotationAnimation on rotation {
                    running: page.model && page.model.loading
                    from: 0
                    to: 360
                    duration: 700
                    loops: Animation.Infinite
                    alwaysRunToEnd: true
                }
            }
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: !page.model ? null
                         : page.model.view === "loading" ? spinner
                         : page.model.view === "error" ? failed
                         : page.model.view === "empty" ? empty : list
    }

    Component {
        id: spinner
        Item { BusyIndicator { anchors.centerIn: parent; running: true } }
    }
    Component {
        id: failed
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: "\uF028"
                    font.family: "Material Design Icons"
                    font.pixelSize: 48
                    color: KitColors.error
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: AppLocalizations.mineDocsLoadFailed
                    font.pixelSize: 16
                    color: KitColors.onSurface
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    text: "<font face='Material Design Icons'>\uF450</font> " + AppLocalizations.mineDocsRetry
                    contentItem: Label {
                        text: parent.text
                        textFormat: Text.RichText
                        color: KitColors.primary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: page.model.refresh()
                }
            }
        }
    }
    Component {
        id: empty
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: "\uF219"
                    font.family: "Material Design Icons"
                    font.pixelSize: 64
                    color: KitColors.onSurfaceVariant
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: AppLocalizations.mineDocsEmpty
                    color: KitColors.onSurfaceVariant
                }
            }
        }
    }
    Component {
        id: list
        ListView {
            id: sections
            clip: true
            topMargin: 8
            bottomMargin: 16
            spacing: 4
            model: page.model.groups
            ScrollBar.vertical: CommonAutoHiddenScrollBar {}
            delegate: ColumnLayout {
                id: section
                required property var modelData
                required property int index
                property bool expanded: true
                width: sections.width
                spacing: 8
                ItemDelegate {
                    Layout.fillWidth: true
                    onClicked: section.expanded = !section.expanded
                    contentItem: RowLayout {
                        spacing: 10
                        Label {
                            textFormat: Text.PlainText
                            text: "\uF24B"
                            font.family: "Material Design Icons"
                            font.pixelSize: 20
                            color: KitColors.primary
                        }
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: section.modelData.category
                            font.weight: Font.DemiBold
                            font.pixelSize: 16
                            color: KitColors.onSurface
                            elide: Text.ElideRight
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: section.expanded ? "\uF143" : "\uF140"
                            font.family: "Material Design Icons"
                            font.pixelSize: 20
                            color: KitColors.onSurfaceVariant
                        }
                    }
                }
                Repeater {
                    model: section.expanded ? section.modelData.articles : []
                    delegate: ItemDelegate {
                        id: row
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        background: Rectangle {
                            radius: 12
                            color: row.hovered ? KitColors.alpha(KitColors.primary, 20) : KitColors.surfaceContainer
                            border.color: KitColors.alpha(KitColors.outline, 64)
                        }
                        onClicked: page.model.openArticle(section.index, row.modelData.index)
                        contentItem: RowLayout {
                            spacing: 12
                            Label {
                                textFormat: Text.PlainText
                                text: "\uF219"
                                font.family: "Material Design Icons"
                                font.pixelSize: 22
                                color: KitColors.primary
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    textFormat: Text.PlainText
                                    text: row.modelData.title
                                    color: KitColors.onSurface
                                    elide: Text.ElideRight
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    text: row.modelData.date
                                    font.pixelSize: 12
                                    color: KitColors.onSurfaceVariant
                                }
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: "\uF142"
                                font.family: "Material Design Icons"
                                font.pixelSize: 20
                                color: KitColors.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }
    }
}
