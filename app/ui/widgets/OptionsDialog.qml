import QtQuick
import QtQuick.Controls as Controls
import Vesk

// Pick one option: a radio row per option; the current one scrolls into view after the first frame.
CommonDialog {
    id: root

    property var model: null

    title: model ? model.title : ""
    contentHorizontalPadding: 8
    contentVerticalPadding: 16
    onClosed: if (model) model.dismiss()

    Connections {
        target: root.model
        function onClosed() { root.close() }
    }
    Component.onCompleted: Qt.callLater(() => root.showInView(rows.itemAt(root.model ? root.model.selectedIndex : -1)))

    Repeater {
        id: rows
        model: root.model ? root.model.texts : []

        ListItem {
            required property int index
            required property string modelData
            width: root.box.width
            title: modelData
            leftPadding: 12
            rightPadding: 16
            verticalPadding: 0
            horizontalTitleGap: 8
            delegate: RadioDelegate {
                value: index
                groupValue: root.model ? root.model.selectedIndex : -1
                onChanged: (value) => {
                    if (value === undefined)
                        root.model.toggleRadio(root.model.selectedIndex)
                    else
                        root.model.chooseRow(value)
                }
            }
        }
    }
}
