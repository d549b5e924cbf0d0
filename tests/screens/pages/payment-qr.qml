// The QR code of a payment.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 640
    color: KitColors.surface
    QrPayDialog {
        id: dialog
        model: QtObject {
            property string data: "https://qr.alipay.com/stand-in-2026100123"
            function copyLink() {}
        }
    }
    Component.onCompleted: dialog.open()
}
