import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// One knowledge-base article: the header (title, category, date) and the cleaned body in the rich-text renderer,
// whose links leave the client only through the model's safe launch.
Page {
    id: page

    // An ArticlePageModel, or an object with the same members.
    property QtObject model: null
    // The client's own model only when none was given: pictures and tests bring theirs, and a real one would
    // start fetching.
    Component {
        id: ownModel
        ArticlePageModel {}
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
            IconButton {
                glyph: "\uF04D"
                Material.foreground: KitColors.onSurface
                onClicked: page.model.back()
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: page.model ? page.model.title : ""
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
                maximumLineCount: 1
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: page.model ? page.model.title : ""
                font.pixelSize: 22
                font.bold: true
                wrapMode: Text.Wrap
                color: KitColors.onSurface
            }
            RowLayout {
                spacing: 8
                Rectangle {
                    implicitWidth: categoryText.implicitWidth + 16
                    implicitHeight: categoryText.implicitHeight + 6
                    radius: 4
                    color: KitColors.dark ? KitColors.alpha(KitColors.primary, 60) : "#E3F2FD"
                    Label {
                        id: categoryText
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: page.model ? page.model.category : ""
                        font.pixelSize: 12
                        color: KitColors.dark ? KitColors.onSurface : "#1565C0"
                    }
                }
                Label {
                    textFormat: Text.PlainText
                    text: "\uF150"
                    font.family: "Material Design Icons"
                    font.pixelSize: 14
                    color: KitColors.onSurfaceVariant
                }
                Label {
                    textFormat: Text.PlainText
                    text: page.model ? page.model.dateTime : ""
                    font.pixelSize: 12
                    color: KitColors.onSurfaceVariant
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KitColors.divider
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: !page.model ? null
                             : page.model.view === "content" ? content
                             : page.model.view === "error" ? failed
                             : page.model.view === "empty" ? empty : spinner
        }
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
                    onClicked: page.model.retry()
                }
            }
        }
    }
    Component {
        id: empty
        Item {
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 40
                textFormat: Text.PlainText
                text: AppLocalizations.docsNoContent
                color: KitColors.onSurfaceVariant
            }
        }
    }
    Component {
        id: content
        Flickable {
            id: flick
            clip: true
            contentWidth: width
            contentHeight: paper.height + 32
            ScrollBar.vertical: CommonAutoHiddenScrollBar {}
            // The article's own colours (code, containers, tables) are light ones: in the dark theme the body sits on
            // a light sheet so that they stay readable.
            Rectangle {
                id: paper
                x: 8
                y: 8
                width: flick.width - 16
                height: body.implicitHeight + 16
                radius: 8
                color: KitColors.dark ? "#f4f5f7" : "transparent"
                Text {
                    id: body
                    x: 8
                    y: 8
                    width: parent.width - 16
                    wrapMode: Text.Wrap
                    textFormat: Text.RichText
                    text: page.model.html
                    color: KitColors.dark ? "#1a1a1a" : KitColors.onSurface
                    linkColor: "#1976D2"
                    onLinkActivated: link => page.model.openLink(link)
                    HoverHandler {
                        cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
            }
        }
    }
}
