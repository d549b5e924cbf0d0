import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The plans page: filter tabs and the panel's plans as cards, two to a row from a width of 480; each priced plan
// has a "Buy Now" button. What is shown is the model's decision.
Page {
    id: page

    // A PlansViewModel, or an object with the same members.
    property QtObject model: PlansViewModel {}

    readonly property color brand: VeskColors.brandCyan
    readonly property color brandDark: "#1493B8"
    readonly property color ink: VeskColors.ink

    implicitWidth: 420
    implicitHeight: 720
    background: XBContainer {}

    header: ToolBar {
        Material.background: KitColors.dark ? KitColors.surface : "#FAFBFD"
        Material.elevation: 0
        Label {
            anchors.fill: parent
            leftPadding: 16
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            text: AppLocalizations.vuzuziPlanInfo
            font.pixelSize: 20
            color: KitColors.onSurface
            elide: Label.ElideRight
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Filter tabs: all, recurring, one-time.
        RowLayout {
            id: tabs
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8
            Repeater {
                model: [
                    { glyph: "\uF03B", label: AppLocalizations.planFilterAll },
                    { glyph: "\uF06A", label: AppLocalizations.planFilterPeriodic },
                    { glyph: "\uF132", label: AppLocalizations.vuzuziOneTimePayment }
                ]
                delegate: Rectangle {
                    id: tab
                    required property var modelData
                    required property int index
                    readonly property bool current: page.model && page.model.filter === index
                    Layout.fillWidth: true
                    implicitHeight: 40
                    radius: KitColors.dark ? 20 : 10
                    border.width: current ? 0 : 1
                    border.color: KitColors.dark ? KitColors.outline : "#E0E5EC"
                    color: KitColors.dark ? (current ? KitColors.alpha(page.brand, 60) : "transparent") : "white"
                    gradient: current && !KitColors.dark ? selectedGradient : null
                    Behavior on color { ColorAnimation { duration: 200 } }
                    Gradient {
                        id: selectedGradient
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: page.brand }
                        GradientStop { position: 1; color: page.brandDark }
                    }
                    RowLayout {
                        anchors.centerIn: parent
                        spacing: 6
                        Label {
                            textFormat: Text.PlainText
                            text: tab.modelData.glyph
                            font.family: "Material Design Icons"
                            font.pixelSize: 16
                            color: tab.current ? (KitColors.dark ? KitColors.onSurface : page.ink) : KitColors.onSurfaceVariant
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: tab.modelData.label
                            font.pixelSize: 14
                            font.bold: tab.current
                            color: tab.current ? (KitColors.dark ? KitColors.onSurface : page.ink) : KitColors.onSurfaceVariant
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.model.filter = tab.index
                    }
                }
            }
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: !page.model ? null
                             : page.model.view === "loading" ? spinner
                             : page.model.view === "error" ? failed
                             : page.model.view === "list" ? list : empty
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
                width: Math.min(parent.width - 48, 360)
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
                    text: AppLocalizations.loadFailed
                    font.bold: true
                    font.pixelSize: 16
                    color: KitColors.error
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    text: page.model.error
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    color: KitColors.error
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    highlighted: true
                    text: AppLocalizations.vuzuziRetry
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
                    text: "\uF2FB"
                    font.family: "Material Design Icons"
                    font.pixelSize: 56
                    color: KitColors.onSurfaceVariant
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: page.model.emptyText
                    color: KitColors.onSurfaceVariant
                }
            }
        }
    }
    Component {
        id: list
        // Only the rows on screen are made and laid out: a panel may list hundreds of plans with long
        // descriptions.
        ListView {
            id: scroller
            clip: true
            readonly property real rowWidth: width - 32
            boundsBehavior: Flickable.DragOverBounds
            // Pull-to-refresh: a drag past the top reloads.
            onDragEnded: if (contentY < -64) page.model.refresh()
            ScrollBar.vertical: CommonAutoHiddenScrollBar {}
            spacing: 12
            header: Item { height: 8 }
            footer: Item { height: 16 }
            model: page.model.cardRows
            Binding {
                target: page.model
                property: "columns"
                value: scroller.rowWidth >= 480 ? 2 : 1
            }
            delegate: Row {
                id: row
                required property var modelData
                x: 16
                spacing: 12
                readonly property real cardWidth: page.model.columns > 1 ? (scroller.rowWidth - 12) / 2 : scroller.rowWidth
                Repeater {
                    model: row.modelData
                    delegate: PlanCard {
                        required property var modelData
                        width: row.cardWidth
                        plan: modelData
                        picked: page.model.pickedPlanId === modelData.id
                        brand: page.brand
                        ink: page.ink
                        onBuy: page.model.buy(modelData.id)
                        onLinkActivated: (link) => page.model.openLink(link)
                    }
                }
            }
        }
    }
}
