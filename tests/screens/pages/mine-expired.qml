// The user centre of an expired plan with the e-mail shown and today's check-in done.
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
    model: SampleMineModel {
        email: "alice.wonderland@example.com"
        emailHidden: false
        expired: true
        expiryDate: "2026-11-30"
        usedText: "100 GB / 100 GB"
        progress: 1
        statusLine: AppLocalizations.subscriptionExpiredDetail("2026-11-30")
    }
    checkinModel: SampleCheckinModel {
        checkedToday: true
        canCheckin: false
        showLabel: false
    }
    logoutModel: QtObject { function logout() {} }
}
