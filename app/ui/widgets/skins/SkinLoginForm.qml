// The login form of the orb and brand skins: the login page's fields and rows in one column with the skin's own
// button, only as high as its content.
import QtQuick
import Vesk

Column {
    id: form
    property LoginSlots slots: LoginSlots {}
    property Component button: null

    width: 320

    // Inline components do not see the ids of this file, so they size themselves from the column.
    component Piece: Loader {
        width: parent ? parent.width : 0
    }
    component Gap: Item {
        width: 1
    }

    Piece { sourceComponent: form.slots.emailLabel }
    Piece { sourceComponent: form.slots.emailField }
    Gap { height: 16 }
    Piece { sourceComponent: form.slots.passwordLabel }
    Piece { sourceComponent: form.slots.passwordField }
    Gap { height: 10 }
    Piece { sourceComponent: form.slots.optionsRow }
    Gap { height: 10; visible: form.slots.errorBanner !== null }
    Piece { sourceComponent: form.slots.errorBanner; visible: form.slots.errorBanner !== null }
    Gap { height: 18 }
    Piece { sourceComponent: form.button }
    Gap { height: 18 }
    Piece { sourceComponent: form.slots.footer }
}
