import QtQuick
import QtQuick.Controls
import Vesk

// The tools and settings hub: application settings, the network and rule editors, the monitoring and diagnostic
// pages, two maintenance actions on the running core and, in developer mode, logging and export.
Item {
    id: view

    // Given by the caller, or made for the page; nothing is drawn without one.
    property ToolsModel tools: SettingsPages.tools(view)

    implicitWidth: 480
    implicitHeight: 720

    component Glyph: Label {
        property string glyph: ""
        textFormat: Text.PlainText
        text: glyph
        font.family: "Material Design Icons"
        font.pixelSize: 24
        color: KitColors.onSurfaceVariant
    }
    // A row that opens another part's page, or the empty page naming the route while nobody registered one.
    component RoutedPage: Loader {
        property string entry: ""
        readonly property url page: view.tools.pageFor(entry)
        source: page.toString().length > 0 ? page : "qrc:/qt/qml/Vesk/ui/views/EmptyRoutePage.qml"
        onLoaded: if (page.toString().length === 0) item.route = ToolsModel.routeFor(entry)
    }

    Loader {
        anchors.fill: parent
        active: view.tools !== null
        sourceComponent: body
    }

    Component {
        id: body
    Flickable {
        contentHeight: column.implicitHeight + 20
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        Column {
            id: column
            width: parent.width

            // More: the navigation items meant for this menu; nothing at all when there are none.
            ListSectionCard {
                width: parent.width
                visible: view.tools.moreItems.length > 0
                title: AppLocalizations.more
                Repeater {
                    model: view.tools.moreItems
                    ListItem {
                        required property var modelData
                        width: parent ? parent.width : 0
                        title: modelData.title
                        leading: Component { Glyph { glyph: "\uF2FC" } }
                        delegate: OpenDelegate {
                            title: modelData.title
                            widget: Component { Loader { source: modelData.view } }
                        }
                    }
                }
            }

            ListSectionCard {
                width: parent.width
                title: AppLocalizations.general

                ListItem {
                    width: parent.width
                    title: AppLocalizations.themeMode
                    subtitle: view.tools.themeModeText
                    leading: Component { Glyph { glyph: "\uF594" } }
                    delegate: OptionsDelegate {
                        title: AppLocalizations.themeMode
                        options: view.tools.themeModeOptions
                        value: view.tools.themeMode
                        textBuilder: (option) => view.tools.themeModeTexts[view.tools.themeModeOptions.indexOf(option)]
                        onChanged: (value) => view.tools.changeThemeMode(value)
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.language
                    subtitle: view.tools.localeSubtitle
                    leading: Component { Glyph { glyph: "\uF5CA" } }
                    delegate: OptionsDelegate {
                        title: AppLocalizations.language
                        options: view.tools.localeOptions
                        value: view.tools.localeIndex
                        textBuilder: (option) => view.tools.localeTexts[option]
                        onChanged: (value) => view.tools.changeLocale(value)
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.autoLaunch
                    subtitle: AppLocalizations.autoLaunchDesc
                    leading: Component { Glyph { glyph: "\uF463" } }
                    delegate: SwitchDelegate {
                        value: view.tools.autoLaunch
                        onChanged: (value) => view.tools.autoLaunch = value
                    }
                }
                ListItem {
                    width: parent.width
                    visible: view.tools.generalEntries.indexOf("silentLaunch") >= 0
                    title: AppLocalizations.silentLaunch
                    subtitle: AppLocalizations.silentLaunchDesc
                    leading: Component { Glyph { glyph: "\uF209" } }
                    delegate: SwitchDelegate {
                        value: view.tools.silentLaunch
                        onChanged: (value) => view.tools.silentLaunch = value
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.autoRun
                    subtitle: AppLocalizations.autoRunDesc
                    leading: Component { Glyph { glyph: "\uF40D" } }
                    delegate: SwitchDelegate {
                        value: view.tools.autoRun
                        onChanged: (value) => view.tools.autoRun = value
                    }
                }
            }

            ListSectionCard {
                width: parent.width
                title: AppLocalizations.network

                ListItem {
                    width: parent.width
                    title: AppLocalizations.basicConfig
                    subtitle: AppLocalizations.basicConfigDesc
                    leading: Component { Glyph { glyph: "\uF3EB" } }
                    delegate: OpenDelegate {
                        title: AppLocalizations.basicConfig
                        widget: Component { NetworkListView {} }
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.proxyChain
                    subtitle: AppLocalizations.proxyChainDesc
                    leading: Component { Glyph { glyph: "\uF337" } }
                    delegate: OpenDelegate {
                        title: AppLocalizations.proxyChain
                        widget: Component { RoutedPage { entry: "proxyChain" } }
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.appRouting
                    subtitle: AppLocalizations.appRoutingDesc
                    leading: Component { Glyph { glyph: "\uF62C" } }
                    delegate: OpenDelegate {
                        title: AppLocalizations.appRouting
                        widget: Component { RoutedPage { entry: "appRouting" } }
                    }
                }
                // Follows the current profile; without one it only says that a subscription is needed.
                ListItem {
                    width: parent.width
                    title: AppLocalizations.customRules
                    subtitle: AppLocalizations.customRulesDesc
                    leading: Component { Glyph { glyph: "\uF253" } }
                    tapAction: view.tools.currentProfileId.length > 0 ? null : () => view.tools.customRulesUnavailable()
                    delegate: view.tools.currentProfileId.length > 0 ? customRulesOpener : null
                    // The editor's own app bar carries its title, its actions and the way back.
                    OpenDelegate {
                        id: customRulesOpener
                        title: AppLocalizations.customRules
                        framed: false
                        widget: Component {
                            OverrideProfileView {
                                id: editorPage
                                editor: SettingsPages.overrideEditor(view.tools.currentProfileId, editorPage)
                            }
                        }
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.loopback
                    subtitle: AppLocalizations.loopbackDesc
                    leading: Component { Glyph { glyph: "\uF33E" } }
                    tapAction: () => view.tools.startLoopbackTool()
                }
            }

            ListSectionCard {
                width: parent.width
                title: AppLocalizations.coreAndDiagnostics

                ListItem {
                    width: parent.width
                    title: AppLocalizations.realtimeMonitor
                    subtitle: AppLocalizations.realtimeMonitorDesc
                    leading: Component { Glyph { glyph: "\uF4C5" } }
                    delegate: OpenDelegate {
                        title: AppLocalizations.realtimeMonitor
                        widget: Component { RoutedPage { entry: "dashboard" } }
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.connections
                    subtitle: AppLocalizations.connectionsDesc
                    leading: Component { Glyph { glyph: "\uF317" } }
                    delegate: OpenDelegate {
                        title: AppLocalizations.connections
                        widget: Component { RoutedPage { entry: "connections" } }
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.dnsQuery
                    subtitle: AppLocalizations.dnsQueryDesc
                    leading: Component { Glyph { glyph: "\uF48D" } }
                    delegate: OpenDelegate {
                        title: AppLocalizations.dnsQuery
                        widget: Component { RoutedPage { entry: "dnsQuery" } }
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.unlockCheck
                    subtitle: AppLocalizations.unlockCheckDesc
                    leading: Component { Glyph { glyph: "\uF340" } }
                    delegate: OpenDelegate {
                        title: AppLocalizations.unlockCheck
                        widget: Component { RoutedPage { entry: "unlockCheck" } }
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.flushFakeIp
                    subtitle: AppLocalizations.flushFakeIpDesc
                    leading: Component { Glyph { glyph: "\uF4E6" } }
                    tapAction: () => view.tools.flush()
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.updateGeoDatabase
                    subtitle: AppLocalizations.updateGeoDatabaseDesc
                    leading: Component { Glyph { glyph: "\uF1E7" } }
                    tapAction: () => view.tools.updateGeo()
                }
                ListItem {
                    width: parent.width
                    visible: view.tools.diagnosticsEntries.indexOf("logCapture") >= 0
                    title: AppLocalizations.logCapture
                    subtitle: AppLocalizations.logCaptureDesc
                    leading: Component { Glyph { glyph: "\uF219" } }
                    delegate: SwitchDelegate {
                        value: view.tools.logCapture
                        onChanged: (value) => view.tools.logCapture = value
                    }
                }
                ListItem {
                    width: parent.width
                    visible: view.tools.diagnosticsEntries.indexOf("logLevel") >= 0
                    title: AppLocalizations.logLevel
                    subtitle: view.tools.logLevel
                    leading: Component { Glyph { glyph: "\uF66A" } }
                    delegate: OptionsDelegate {
                        title: AppLocalizations.logLevel
                        options: view.tools.logLevelOptions
                        value: view.tools.logLevel
                        onChanged: (value) => view.tools.changeLogLevel(value)
                    }
                }
                ListItem {
                    width: parent.width
                    visible: view.tools.diagnosticsEntries.indexOf("exportLogs") >= 0
                    title: AppLocalizations.exportLogs
                    subtitle: AppLocalizations.exportLogsDesc
                    leading: Component { Glyph { glyph: "\uF497" } }
                    tapAction: () => view.tools.exportLogs(view)
                }
                ListItem {
                    width: parent.width
                    visible: view.tools.diagnosticsEntries.indexOf("devModeOff") >= 0
                    title: AppLocalizations.disableDevMode
                    leading: Component { Glyph { glyph: "\uF18D" } }
                    tapAction: () => view.tools.disableDevMode()
                }
            }

            ListSectionCard {
                width: parent.width
                title: AppLocalizations.about

                ListItem {
                    width: parent.width
                    visible: view.tools.aboutEntries.indexOf("logs") >= 0
                    title: AppLocalizations.logs
                    subtitle: AppLocalizations.logsDesc
                    leading: Component { Glyph { glyph: "\uF279" } }
                    delegate: OpenDelegate {
                        title: AppLocalizations.logs
                        widget: Component { RoutedPage { entry: "logs" } }
                    }
                }
                ListItem {
                    width: parent.width
                    title: AppLocalizations.about
                    subtitle: view.tools.aboutSubtitle
                    leading: Component { Glyph { glyph: "\uF2FD" } }
                    delegate: OpenDelegate {
                        title: AppLocalizations.about
                        widget: Component { RoutedPage { entry: "about" } }
                    }
                }
            }
        }
    }
    }
}
