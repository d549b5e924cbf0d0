import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The user centre's network diagnostics: the test domain, the connection status, the DNS answers and the direct and
// proxied HTTPS checks, and a help text on reading them. The model runs the diagnosis and writes the report.
Item {
    id: page

    // A NetCheckPageModel, or an object with the same members.
    property QtObject model: NetCheckPageModel {}
    readonly property color good: "#2E7D32"
    readonly property color bad: "#D32F2F"

    objectName: "netCheckPage"
    implicitWidth: 420
    implicitHeight: 900

    MineBack { id: backTo }

    component SectionHeader: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.topMargin: 8
        font.pixelSize: 14
        font.weight: Font.Medium
        color: KitColors.onSurfaceVariant
    }
    component ResultList: Rectangle {
        id: list
        property var lines: []
        Layout.fillWidth: true
        implicitHeight: rows.implicitHeight + 8
        radius: 12
        color: KitColors.surfaceContainer
        Column {
            id: rows
            y: 4
            width: parent.width
            Repeater {
                model: list.lines
                RowLayout {
                    required property var modelData
                    width: rows.width
                    height: Math.max(48, texts.implicitHeight + 12)
                    spacing: 12
                    Label {
                        Layout.leftMargin: 14
                        textFormat: Text.PlainText
                        text: modelData.ok ? "\uF5E0" : "\uF028"
                        font.family: "Material Design Icons"
                        font.pixelSize: 20
                        color: modelData.ok ? page.good : page.bad
                    }
                    ColumnLayout {
                        id: texts
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: modelData.label
                            font.pixelSize: 14
                            color: KitColors.onSurface
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: modelData.detail
                            font.pixelSize: 12
                            color: KitColors.onSurfaceVariant
                            wrapMode: Text.WrapAnywhere
                        }
                    }
                    Label {
                        Layout.rightMargin: 14
                        visible: modelData.ms >= 1
                        textFormat: Text.PlainText
                        text: modelData.ms + "ms"
                        font.pixelSize: 12
                        color: KitColors.onSurfaceVariant
                    }
                }
            }
        }
    }

    CommonScaffold {
        anchors.fill: parent
        title: AppLocalizations.networkDiagnostics
        backButton: true
        onBack: backTo.back()

        Flickable {
            id: scroller
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: CommonScrollBar {}

            ColumnLayout {
                id: column
                x: 16
                y: 16
                width: scroller.width - 32
                spacing: 12

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: inputs.implicitHeight + 32
                    radius: 12
                    color: KitColors.surfaceContainer
                    ColumnLayout {
                        id: inputs
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 4
                        Label {
                            textFormat: Text.PlainText
                            text: AppLocalizations.testDomain
                            font.pixelSize: 12
                            color: KitColors.onSurfaceVariant
                        }
                        TextField {
                            id: domainField
                            objectName: "netCheckDomain"
                            Layout.fillWidth: true
                            placeholderText: page.model ? page.model.defaultDomain : ""
                            enabled: page.model && !page.model.running
                            text: page.model ? page.model.domain : ""
                            font.pixelSize: 14
                            onTextEdited: if (page.model) page.model.domain = text
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            spacing: 12
                            Button {
                                objectName: "netCheckStart"
                                Layout.fillWidth: true
                                highlighted: true
                                enabled: page.model && !page.model.running
                                onClicked: page.model.start()
                                contentItem: RowLayout {
                                    spacing: 8
                                    Item { Layout.fillWidth: true }
                                    // A small turning arrow: the style's busy indicator does not scale down to text size.
                                    Label {
                                        visible: page.model && page.model.running
                                        textFormat: Text.PlainText
                                        text: "\uF06A"
                                        font.family: "Material Design Icons"
                                        font.pixelSize: 18
                                        color: KitColors.onSurfaceVariant
                                        RotationAnimation on rotation {
                                            running: page.model && page.model.running
                                            from: 0
                                            to: 360
                                            duration: 900
                                            loops: Animation.Infinite
                                        }
                                    }
                                    Label {
                                        visible: !(page.model && page.model.running)
                                        textFormat: Text.PlainText
                                        text: "\uF40A"
                                        font.family: "Material Design Icons"
                                        font.pixelSize: 18
                                        color: KitColors.onPrimary
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        text: page.model && page.model.running ? AppLocalizations.diagnosing
                                                                                : AppLocalizations.startDiagnosis
                                        color: page.model && page.model.running ? KitColors.onSurfaceVariant
                                                                                 : KitColors.onPrimary
                                        font.pixelSize: 14
                                    }
                                    Item { Layout.fillWidth: true }
                                }
                            }
                            Button {
                                objectName: "netCheckCopy"
                                Layout.fillWidth: true
                                flat: true
                                enabled: page.model && page.model.canCopy
                                onClicked: page.model.copyReport()
                                background: Rectangle {
                                    implicitHeight: 40
                                    radius: 20
                                    color: "transparent"
                                    border.color: KitColors.outline
                                    opacity: parent.enabled ? 1 : 0.4
                                }
                                contentItem: RowLayout {
                                    spacing: 8
                                    opacity: parent.enabled ? 1 : 0.4
                                    Item { Layout.fillWidth: true }
                                    Label {
                                        textFormat: Text.PlainText
                                        text: "\uF18F"
                                        font.family: "Material Design Icons"
                                        font.pixelSize: 18
                                        color: KitColors.primary
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        text: AppLocalizations.copyReport
                                        color: KitColors.primary
                                        font.pixelSize: 14
                                    }
                                    Item { Layout.fillWidth: true }
                                }
                            }
                        }
                    }
                }

                SectionHeader {
                    visible: page.model && page.model.hasStatus
                    text: AppLocalizations.vpnStatus
                }
                Rectangle {
                    visible: page.model && page.model.hasStatus
                    Layout.fillWidth: true
                    implicitHeight: 56
                    radius: 12
                    color: KitColors.surfaceContainer
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 12
                        Label {
                            textFormat: Text.PlainText
                            text: page.model && page.model.connected ? "\uF498" : "\uF499"
                            font.family: "Material Design Icons"
                            font.pixelSize: 22
                            color: page.model && page.model.connected ? page.good : "#9E9E9E"
                        }
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: page.model ? page.model.status : ""
                            font.pixelSize: 14
                            color: KitColors.onSurface
                            elide: Text.ElideRight
                        }
                    }
                }

                SectionHeader {
                    visible: page.model && page.model.dns.length > 0
                    text: AppLocalizations.dnsResolution
                }
                ResultList {
                    visible: lines.length > 0
                    lines: page.model ? page.model.dns : []
                }
                SectionHeader {
                    visible: page.model && page.model.direct.length > 0
                    text: AppLocalizations.directHttpsNoProxy
                }
                ResultList {
                    visible: lines.length > 0
                    lines: page.model ? page.model.direct : []
                }
                SectionHeader {
                    visible: page.model && page.model.proxied.length > 0
                    text: AppLocalizations.proxiedHttps
                }
                ResultList {
                    visible: lines.length > 0
                    lines: page.model ? page.model.proxied : []
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    implicitHeight: help.implicitHeight + 28
                    radius: 12
                    // The low container: halfway between the page and the cards above it.
                    color: Qt.tint(KitColors.surface, KitColors.alpha(KitColors.surfaceContainer, 128))
                    Label {
                        id: help
                        x: 14
                        y: 14
                        width: parent.width - 28
                        textFormat: Text.PlainText
                        text: AppLocalizations.netCheckHelp
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        lineHeight: 1.6
                        color: KitColors.onSurfaceVariant
                    }
                }
            }
        }
    }
}
