import QtQuick
import QtQuick.Controls
import Vesk

// The long-press menu of a node: a bottom sheet with one row that adds the node to the favourites or removes it.
// The row's action is handed in as a closure, so it still reaches the node when the card that asked is rebuilt
// while the sheet is open.
SheetLauncher {
    id: menu

    // Read once when the menu opens: the row says what a tap will do at that moment.
    property bool favorite: false
    property var toggle: null

    function show(isFavorite, toggleAction) {
        menu.favorite = isFavorite
        menu.toggle = toggleAction
        return menu.open(menu.bottomSheet, menu.sheet, SheetKit.bottomSheet, {}, null)
    }

    readonly property Component filledStar: Component {
        Label {
            textFormat: Text.PlainText
            text: "\uF4CE"
            font.family: "Material Design Icons"
            font.pixelSize: 24
            color: KitColors.onSurfaceVariant
        }
    }
    readonly property Component outlinedStar: Component {
        Label {
            textFormat: Text.PlainText
            text: "\uF4D2"
            font.family: "Material Design Icons"
            font.pixelSize: 24
            color: KitColors.onSurfaceVariant
        }
    }
    readonly property Component sheet: Component {
        Rectangle {
            id: frame
            // Set by the launcher.
            property int type: SheetKit.bottomSheet
            property var close: null

            color: KitColors.surface
            radius: 28
            implicitHeight: row.implicitHeight + 16
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.height / 2
                color: parent.color
            }
            ListItem {
                id: row
                objectName: "nodeFavoriteMenuRow"
                y: 8
                width: frame.width
                title: menu.favorite ? AppLocalizations.nodeFavoriteRemove : AppLocalizations.nodeFavoriteAdd
                leading: menu.favorite ? menu.outlinedStar : menu.filledStar
                tapAction: () => {
                    const action = menu.toggle
                    if (typeof frame.close === "function")
                        frame.close(undefined)
                    if (typeof action === "function")
                        action()
                }
            }
        }
    }
}
