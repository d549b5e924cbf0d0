// The change-password sheet over the user centre, while a change is being sent.
import QtQuick
import QtQuick.Controls.Material
import Vesk
import "../mocks"

MinePage {
    id: shot
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    implicitWidth: 400
    implicitHeight: 720
    model: SampleMineModel { id: sample }
    checkinModel: SampleCheckinModel {}
    passwordModel: Component {
        QtObject {
            property string current: ""
            property string next: ""
            property string confirm: ""
            property bool submitting: false
            signal closeRequested()
            function submit() {}
        }
    }
    logoutModel: QtObject { function logout() {} }
    Component.onCompleted: sample.changePasswordRequested()
}
