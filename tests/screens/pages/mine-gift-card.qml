// The gift-card sheet over the user centre, a code typed.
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
    giftCardModel: Component {
        QtObject {
            property string code: "GIFT-2026-XMAS"
            property bool redeeming: false
            signal closeRequested()
            function redeem() {}
        }
    }
    logoutModel: QtObject { function logout() {} }
    Component.onCompleted: sample.giftCardRequested()
}
