import QtQuick
import Vesk

// A titled run of rows: the header and the rows with dividers between them; nothing at all without rows.
Column {
    id: root

    property string title: ""
    default property alias rows: body.rows

    ListHeader {
        width: root.width
        visible: body.count > 0
        title: root.title
    }
    RowsWithDividers {
        id: body
        width: root.width
    }
}
