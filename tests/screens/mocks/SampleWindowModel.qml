import QtQuick

// The window model as the title bar and frame read it, with fixed states for the pictures.
QtObject {
    property bool maximized: false
    property bool pinned: false
    property bool compact: true
    readonly property int headerHeight: 40
    function startMove() {}
    function startResize(edge) {}
    function togglePin() {}
    function minimize() {}
    function toggleMaximize() {}
    function requestClose() {}
    function toggleCompactView() {}
    function hideRequested() {}
}
