// A check-in chip that offers today's check-in, for the screenshots.
import QtQml

QtObject {
    property bool visible: true
    property bool busy: false
    property bool checkedToday: false
    property bool canCheckin: true
    property bool showLabel: true
    property string tooltip: ""
    function maybeProbe() {}
    function checkin() {}
}
