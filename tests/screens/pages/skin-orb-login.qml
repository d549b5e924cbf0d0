// The orb skin's login page.
import QtQuick
import QtQuick.Controls.Material
import Vesk
import "../mocks"

OrbLogin {
    implicitWidth: 400
    implicitHeight: 820
    slots: SampleLoginSlots { accent: VeskUi.linkAccent(Material.theme === Material.Dark)}
}
