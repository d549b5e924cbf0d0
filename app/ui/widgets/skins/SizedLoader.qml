// Loads a piece that is drawn for a given diameter: the component's root declares `property real diameter`.
import QtQuick

Loader {
    id: loader
    property real diameter: 0

    Binding {
        target: loader.item
        property: "diameter"
        value: loader.diameter
        when: loader.item !== null
    }
}
