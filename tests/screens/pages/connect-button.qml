// The account home's connect button: disconnected, connected with its rings, and busy while the account is not
// ready; beside it the classic skin's home with the button in its connect slot.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk
import "../mocks"

Pane {
    id: page
    implicitWidth: 1100
    implicitHeight: 760
    padding: 20

    RowLayout {
        anchors.fill: parent
        spacing: 24
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 24
            Repeater {
                model: [
                    { connected: false, busy: false, caption: AppLocalizations.disconnected },
                    { connected: true, busy: false, caption: AppLocalizations.connected },
                    { connected: false, busy: true, caption: "…" }
                ]
                delegate: RowLayout {
                    required property var modelData
                    spacing: 16
                    BoardConnectButton {
                        size: 200
                        connected: modelData.connected
                        busy: modelData.busy
                        ripple: 0.2
                    }
                    Label { text: modelData.caption; font.pixelSize: 15 }
                }
            }
        }
        ClassicHome {
            Layout.preferredWidth: 420
            Layout.fillHeight: true
            slots: SampleHomeSlots {
                connectArea: Component {
                    BoardConnectButton { connected: true }
                }
            }
        }
    }
}
