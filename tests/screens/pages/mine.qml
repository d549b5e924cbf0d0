// The user centre with an active plan, the check-in offered, the reminder card and every entry.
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
    implicitHeight: 1560
    model: SampleMineModel {}
    checkinModel: SampleCheckinModel {}
    logoutModel: QtObject { function logout() {} }
}
