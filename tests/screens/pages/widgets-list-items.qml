import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Controls.Material
import Vesk

// Every kind of list row, in sections: open, options, input, switch, radio and plain rows, text cards and
// check boxes.
Rectangle {
    id: galleryRoot
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: galleryRoot.Material.theme === Material.Dark
    }
    anchors.fill: parent
    color: KitColors.surface

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32

        Column {
            id: column
            width: parent.width
            spacing: 8

            ListSectionCard {
                width: parent.width
                title: AppLocalizations.network

                ListItem {
                    width: parent.width
                    title: AppLocalizations.bypassDomain
                    subtitle: "localhost, *.lan, 10.*"
                    leading: Component { Controls.Label { text: "\uF59F"; font.family: "Material Design Icons"; font.pixelSize: 24 } }
                    trailing: Component { Controls.Label { text: "\uF142"; font.family: "Material Design Icons"; font.pixelSize: 24 } }
                    delegate: OpenDelegate { title: AppLocalizations.bypassDomain }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.stackMode
                    subtitle: "mixed"
                    delegate: OptionsDelegate { title: AppLocalizations.stackMode; options: ["gvisor", "system", "mixed"]; value: "mixed" }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.proxyPort
                    subtitle: "7890"
                    delegate: InputDelegate { title: AppLocalizations.proxyPort; value: "7890"; resetValue: "7890" }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.systemProxy
                    subtitle: "Talmir"
                    delegate: SwitchDelegate { value: true }
                }
            }
            ListSection {
                width: parent.width
                title: AppLocalizations.themeMode
                ListItem {
                    width: parent.width
                    title: "浅色 Light"
                    delegate: RadioDelegate { value: "light"; groupValue: "light" }
                }
                ListItem {
                    width: parent.width
                    title: "深色 Dark"
                    trailing: Component { CommonCheckBox { value: true } }
                    delegate: RadioDelegate { value: "dark"; groupValue: "light" }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.about
                    subtitle: "A plain row without a tap action"
                }
            }
            ListHeader {
                width: parent.width
                title: AppLocalizations.proxyGroup
                subtitle: "SettingTextCard"
            }
            Flow {
                x: 16
                width: parent.width - 32
                spacing: 8
                SettingTextCard { label: "🚀 节点选择"; isSelected: true; pressAction: () => {} }
                SettingTextCard { label: "♻️ Auto"; pressAction: () => {} }
                SettingTextCard { label: "🎯 DIRECT"; pressAction: () => {} }
            }
        }
    }
}
