// The account home body drawn by the skin of this build (or the skin named by `skinId`).
import QtQuick
import Vesk

Loader {
    id: body
    property HomeSlots slots: HomeSlots {}
    property string skinId: VeskUi.skinId

    source: Qt.resolvedUrl(VeskUi.componentPrefixFor(skinId) + "Home.qml")

    Binding {
        target: body.item
        property: "slots"
        value: body.slots
        when: body.item !== null
    }
}
