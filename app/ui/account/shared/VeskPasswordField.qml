import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// A VeskTextField for passwords with the show-password eye as its suffix. `shown` is the page's; the eye only asks
// to flip it.
VeskTextField {
    id: pwd
    property bool shown: false
    signal toggled()

    glyph: "\uF33E" // lock
    obscure: !shown
    suffix: Component {
        ToolButton {
            objectName: "passwordEye"
            implicitWidth: 40
            implicitHeight: 40
            // Open eye while the password is in clear, crossed-out eye otherwise.
            text: pwd.shown ? "\uF208" : "\uF209"
            font.family: "Material Design Icons"
            font.pixelSize: 20
            Material.foreground: VeskColors.textSecondary
            onClicked: pwd.toggled()
        }
    }
}
