// The login action as plain data, for skins that draw their own login button. A press is announced only while
// the action takes one (the configuration is loaded and no sign-in runs).
import QtQml

QtObject {
    property string label
    property bool loading: false
    property bool hasCallback: false
    signal pressed()

    function press() {
        if (hasCallback && !loading)
            pressed()
    }
}
