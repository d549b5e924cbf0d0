import QtQuick
import QtQuick.Controls
import Vesk

// One group's grid of proxy cards.
GridView {
    id: grid

    property ProxyGroupModel groupModel: null

    function scrollToSelected() {
        const target = grid.groupModel ? grid.groupModel.scrollToSelectedTarget(grid.contentHeight - grid.height) : -1
        if (target >= 0)
            scrollAnimation.to = target, scrollAnimation.restart()
    }

    clip: true
    model: groupModel
    topMargin: 16
    bottomMargin: 96
    leftMargin: 12
    rightMargin: 12
    readonly property int columns: groupModel ? Math.max(groupModel.columns, 1) : 2
    cellWidth: (width - 24) / columns
    cellHeight: (groupModel ? groupModel.itemHeight : 100) + 8
    ScrollBar.vertical: CommonAutoHiddenScrollBar {}

    NodeFavoriteMenu {
        id: favoriteMenu
        anchor: grid
    }

    NumberAnimation {
        id: scrollAnimation
        target: grid
        property: "contentY"
        duration: 300
        easing.type: Easing.InCubic
    }

    delegate: Item {
        id: cell
        required property int index
        required property string name
        required property string displayName
        required property string type
        required property string description
        required property bool selected
        required property bool favorite
        required property bool pinned
        required property int delayKind
        required property string delayText
        required property color delayColor
        width: grid.cellWidth
        height: grid.cellHeight

        ProxyCard {
            x: 4
            width: cell.width - 8
            height: cell.height - 8
            name: cell.name
            displayName: cell.displayName
            nodeType: cell.type
            description: cell.description
            isSelected: cell.selected
            favorite: cell.favorite
            pinned: cell.pinned
            delayKind: cell.delayKind
            delayText: cell.delayText
            delayColor: cell.delayColor
            cardType: grid.groupModel ? grid.groupModel.cardType : 0
            onSelectRequested: grid.groupModel.select(cell.index)
            onTestRequested: grid.groupModel.testDelay(cell.index)
            onFavoriteRequested: grid.groupModel.toggleFavorite(cell.index)
            onFavoriteMenuRequested: {
                const model = grid.groupModel
                const name = cell.name
                favoriteMenu.show(cell.favorite, () => model.toggleFavoriteOf(name))
            }
        }
    }
}
