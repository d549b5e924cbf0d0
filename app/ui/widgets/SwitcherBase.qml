import QtQuick

// Shows one child built from `sourceComponent`; a new component animates in while the old child animates
// out and is destroyed when its animation ends. The first child is shown at once. Each switcher gives the
// `slot` that wraps a child and plays its entrance (enter()) and exit (leave()).
Item {
    id: root

    property Component sourceComponent: null
    property Component slot: null
    readonly property Item current: currentSlot

    property Item currentSlot: null

    implicitWidth: currentSlot ? currentSlot.implicitWidth : 0
    implicitHeight: currentSlot ? currentSlot.implicitHeight : 0

    function swap() {
        if (!root.slot) {
            return
        }
        const first = root.currentSlot === null
        if (root.currentSlot) {
            root.currentSlot.leave()
        }
        root.currentSlot = null
        if (!root.sourceComponent) {
            return
        }
        const created = root.slot.createObject(root, { content: root.sourceComponent })
        if (!created) {
            return
        }
        root.currentSlot = created
        if (!first) {
            created.enter()
        }
    }

    onSourceComponentChanged: swap()
    Component.onCompleted: swap()
}
