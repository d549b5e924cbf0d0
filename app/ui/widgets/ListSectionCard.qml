import QtQuick
import Vesk

// A titled section in a framed card: the header only when there are rows, the card always.
Column {
    id: root

    property string title: ""
    default property alias rows: body.rows

    ListHeader {
        width: root.width
        visible: body.count > 0
        title: root.title
    }
    SectionCard {
        width: root.width
        implicitHeight: body.implicitHeight
        RowsWithDividers {
            id: body
            width: parent.width
        }
    }
}
