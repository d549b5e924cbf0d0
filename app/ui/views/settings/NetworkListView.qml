import QtQuick
import QtQuick.Controls
import Vesk

// The basic network configuration: system proxy, port and bypass list; TUN and its options; LAN sharing,
// sniffing, the delay-test URL and process matching. Every row writes its one setting back.
Item {
    id: view

    // Given by the caller, or made for the page; nothing is drawn without one.
    property NetworkSettingsModel network: SettingsPages.network(view)

    implicitWidth: 480
    implicitHeight: 640

    component Glyph: Label {
        property string glyph: ""
        textFormat: Text.PlainText
        text: glyph
        font.family: "Material Design Icons"
        font.pixelSize: 24
        color: KitColors.onSurfaceVariant
    }

    Component {
        id: resetAction
        IconButton {
            glyph: "\uF459"
            ToolTip.text: AppLocalizations.reset
            ToolTip.visible: hovered
            onClicked: view.network.resetPage()
        }
    }
    PageMixin {
        id: mixin
        page: view
        actions: [resetAction]
    }
    Component.onCompleted: mixin.initPageState()

    Component {
        id: bypassEditor
        ListInputPage {
            id: editor
            title: AppLocalizations.bypassDomain
            items: view.network.bypassDomain
            onChanged: (items) => view.network.bypassDomain = items

            Component {
                id: resetBypassAction
                IconButton {
                    glyph: "\uF459"
                    ToolTip.text: AppLocalizations.reset
                    ToolTip.visible: hovered
                    onClicked: view.network.resetBypassDomain()
                }
            }
            PageMixin {
                id: editorMixin
                page: editor
                actions: [resetBypassAction]
            }
            Component.onCompleted: editorMixin.initPageState()
        }
    }

    Loader {
        anchors.fill: parent
        active: view.network !== null
        sourceComponent: body
    }

    Component {
        id: body
    Flickable {
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        Column {
            id: column
            y: 16
            width: parent.width

            ListSectionCard {
                width: parent.width
                title: AppLocalizations.system

                ListItem {
                    width: parent.width
                    title: AppLocalizations.systemProxy
                    subtitle: AppLocalizations.systemProxyDesc
                    delegate: SwitchDelegate {
                        value: view.network.systemProxy
                        onChanged: (value) => view.network.systemProxy = value
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.proxyPort
                    subtitle: view.network.portSubtitle
                    delegate: InputDelegate {
                        title: AppLocalizations.proxyPort
                        value: String(view.network.mixedPort)
                        resetValue: view.network.defaultMixedPort
                        validator: (text) => view.network.validatePort(text) || undefined
                        onChanged: (value) => view.network.changePort(value)
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.bypassDomain
                    subtitle: AppLocalizations.bypassDomainDesc
                    delegate: OpenDelegate {
                        title: AppLocalizations.bypassDomain
                        blur: false
                        widget: bypassEditor
                    }
                }
            }

            ListSectionCard {
                width: parent.width
                title: AppLocalizations.options

                ListItem {
                    width: parent.width
                    title: AppLocalizations.tun
                    subtitle: AppLocalizations.tunDesc
                    delegate: SwitchDelegate {
                        value: view.network.tun
                        onChanged: (value) => view.network.tun = value
                    }
                }
                ListItem {
                    width: parent.width
                    title: "IPv6"
                    subtitle: AppLocalizations.ipv6Desc
                    delegate: SwitchDelegate {
                        value: view.network.ipv6
                        onChanged: (value) => view.network.ipv6 = value
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.stackMode
                    subtitle: view.network.tunStack
                    delegate: OptionsDelegate {
                        title: AppLocalizations.stackMode
                        options: view.network.tunStackOptions
                        value: view.network.tunStack
                        onChanged: (value) => view.network.changeTunStack(value)
                    }
                }
                ListItem {
                    width: parent.width
                    title: "TUN MTU"
                    subtitle: view.network.mtuSubtitle
                    delegate: OptionsDelegate {
                        title: "TUN MTU"
                        options: view.network.mtuOptions
                        value: view.network.mtuDialogValue
                        textBuilder: (option) => view.network.mtuOptionTexts[view.network.mtuOptions.indexOf(option)]
                        onChanged: (value) => view.network.changeMtu(value)
                    }
                }
            }

            ListSectionCard {
                width: parent.width
                title: AppLocalizations.advanced

                ListItem {
                    width: parent.width
                    title: AppLocalizations.lanSharing
                    subtitle: AppLocalizations.lanSharingDesc
                    delegate: SwitchDelegate {
                        value: view.network.allowLan
                        onChanged: (value) => view.network.allowLan = value
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.domainSniffing
                    subtitle: AppLocalizations.domainSniffingDesc
                    delegate: SwitchDelegate {
                        value: view.network.sniffer
                        onChanged: (value) => view.network.sniffer = value
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.testUrl
                    subtitle: view.network.testUrl
                    subtitleMaxLines: 1
                    delegate: InputDelegate {
                        title: AppLocalizations.testUrl
                        value: view.network.testUrl
                        resetValue: view.network.defaultTestUrl
                        validator: (text) => view.network.validateTestUrl(text) || undefined
                        onChanged: (value) => view.network.changeTestUrl(value)
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.processMatch
                    subtitle: view.network.findProcessModeText
                    delegate: OptionsDelegate {
                        title: AppLocalizations.processMatch
                        options: view.network.findProcessModeOptions
                        value: view.network.findProcessMode
                        textBuilder: (option) => view.network.findProcessModeTexts[view.network.findProcessModeOptions.indexOf(option)]
                        onChanged: (value) => view.network.changeFindProcessMode(value)
                    }
                }
            }
        }
    }
    }
}
