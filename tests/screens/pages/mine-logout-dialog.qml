// The sign-out confirmation over the user centre.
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
    logoutModel: QtObject { function logout() {} }
    Component.onCompleted: sample.logoutRequested()
}
