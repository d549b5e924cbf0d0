// The brand skin's login page.
import QtQuick
import QtQuick.Controls.Material
import Vesk
import "../mocks"

BrandLogin {
    implicitWidth: 400
    implicitHeight: 820
    slots: SampleLoginSlots { accent: VeskUi.linkAccent(Material.theme === Material.Dark)}
}
