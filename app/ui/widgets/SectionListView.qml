import QtQuick
import QtQuick.Controls
import Vesk

// A scrolling list of one framed card holding the rows without dividers, 16 above and below.
Flickable {
    id: root

    default property alias rows: body.rows

    contentWidth: width
    contentHeight: card.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    SectionCard {
        id: card
        y: 16
        width: root.width
        implicitHeight: body.implicitHeight
        RowsWithDividers {
            id: body
            width: parent.width
            dividers: false
        }
    }
}
