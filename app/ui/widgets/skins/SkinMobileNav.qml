// The narrow account shell's bottom bar of the skin of this build (or the skin named by `skinId`). The classic
// skin uses the shell's own navigation bar, so it draws nothing here.
import QtQuick
import Vesk

Loader {
    id: nav
    property NavSlots slots: NavSlots {}
    property string skinId: VeskUi.skinId
    readonly property bool ownBar: VeskUi.componentPrefixFor(skinId) !== "Classic"

    source: ownBar ? Qt.resolvedUrl(VeskUi.componentPrefixFor(skinId) + "Nav.qml") : ""

    Binding {
        target: nav.item
        property: "slots"
        value: nav.slots
        when: nav.item !== null
    }
}
