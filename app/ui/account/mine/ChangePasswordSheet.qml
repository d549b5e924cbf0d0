import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The change-password sheet of the user centre: the current password, the new one twice, each hidden until its
// eye is tapped. The texts are checked on submit only; the form starts empty at every opening.
BottomSheet {
    id: sheet

    property Component modelComponent: Component { ChangePasswordSheetModel {} }

    content: sheet.visible ? body : null

    component PasswordField: TextField {
        id: field
        property string label: ""
        property bool obscured: true
        Layout.fillWidth: true
        echoMode: obscured ? TextInput.Password : TextInput.Normal
        rightPadding: 44
        Label {
            anchors.bottom: parent.top
            textFormat: Text.PlainText
            text: field.label
            font.pixelSize: 12
            color: KitColors.onSurfaceVariant
        }
        IconButton {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            glyph: field.obscured ? "\uF209" : "\uF208"
            font.pixelSize: 20
            onClicked: field.obscured = !field.obscured
        }
    }

    Component {
        id: body
        AdaptiveSheetScaffold {
            id: scaffold
            property QtObject model: sheet.modelComponent.createObject(scaffold)
            type: SheetKit.bottomSheet
            title: AppLocalizations.mineChangePassword
            close: function() { sheet.close() }
            actions: [closer]
            implicitHeight: 16 + 4 + 56 + form.implicitHeight + 24
            Component {
                id: closer
                IconButton { glyph: "\uF156"; onClicked: sheet.close() }
            }
            Connections {
                target: scaffold.model
                function onCloseRequested() { sheet.close() }
            }
            ColumnLayout {
                id: form
                x: 24
                width: scaffold.width - 48
                spacing: 24
                PasswordField {
                    Layout.topMargin: 12
                    label: AppLocalizations.mineCurrentPassword
                    onTextEdited: scaffold.model.current = text
                }
                PasswordField {
                    label: AppLocalizations.mineNewPassword
                    placeholderText: AppLocalizations.mineNewPasswordHint
                    onTextEdited: scaffold.model.next = text
                }
                PasswordField {
                    label: AppLocalizations.mineConfirmNewPassword
                    onTextEdited: scaffold.model.confirm = text
                }
                Button {
                    Layout.fillWidth: true
                    implicitHeight: 48
                    enabled: scaffold.model && !scaffold.model.submitting
                    highlighted: true
                    Material.accent: KitColors.primary
                    contentItem: Item {
                        implicitHeight: 20
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: scaffold.model && scaffold.model.submitting
                            running: visible
                            width: 20
                            height: 20
                        }
                        Label {
                            anchors.centerIn: parent
                            visible: !(scaffold.model && scaffold.model.submitting)
                            textFormat: Text.PlainText
                            text: AppLocalizations.mineConfirmChange
                            color: KitColors.onPrimary
                            font.pixelSize: 14
                        }
                    }
                    onClicked: scaffold.model.submit()
                }
            }
        }
    }
}
