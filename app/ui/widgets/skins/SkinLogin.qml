// The whole login page as the skin of this build (or the skin named by `skinId`) draws it.
import QtQuick
import Vesk

Loader {
    id: login
    property LoginSlots slots: LoginSlots {}
    property string skinId: VeskUi.skinId

    source: Qt.resolvedUrl(VeskUi.componentPrefixFor(skinId) + "Login.qml")

    Binding {
        target: login.item
        property: "slots"
        value: login.slots
        when: login.item !== null
    }
}
