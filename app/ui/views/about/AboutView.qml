import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The about page: the product, its version (seven quick taps switch developer mode on), the core and the platform.
Item {
    id: view

    property AboutModel about: null

    // Nothing is drawn until the page's model is given: the shell makes it with the page.

    implicitWidth: 480
    implicitHeight: 640

    // The labels' column: 76 wide, or as wide as the longest word of any label, so that labels wrap between words
    // only (a Russian word was split across two lines) and the values still start in one column.
    readonly property real labelWidth: {
        let widest = 76
        const labels = [AppLocalizations.core, AppLocalizations.coreVersion, AppLocalizations.coreType,
                        AppLocalizations.platform, AppLocalizations.systemVersion]
        for (const label of labels) {
            for (const word of label.split(/\s+/)) {
                widest = Math.max(widest, Math.ceil(labelMetrics.advanceWidth(word)))
            }
        }
        return widest
    }
    FontMetrics {
        id: labelMetrics
        font.pixelSize: 14
    }

    component InfoRow: RowLayout {
        id: infoRow
        property string glyph
        property string label
        property string value
        property int lines: 1
        spacing: 0
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        Label {
            Layout.alignment: Qt.AlignTop
            textFormat: Text.PlainText
            text: infoRow.glyph
            font.family: "Material Design Icons"
            font.pixelSize: 20
            color: KitColors.onSurfaceVariant
        }
        Label {
            Layout.alignment: Qt.AlignTop
            Layout.leftMargin: 14
            Layout.preferredWidth: view.labelWidth
            textFormat: Text.PlainText
            text: infoRow.label
            font.pixelSize: 14
            color: KitColors.onSurface
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.alignment: Qt.AlignTop
            Layout.leftMargin: 12
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: infoRow.value
            font.pixelSize: 14
            font.weight: Font.Medium
            color: KitColors.onSurfaceVariant
            wrapMode: Text.Wrap
            maximumLineCount: infoRow.lines
            elide: Text.ElideRight
        }
    }

    component SectionBox: ColumnLayout {
        id: section
        property string title
        default property alias rows: box.data
        Layout.fillWidth: true
        spacing: 8
        Label {
            Layout.leftMargin: 4
            textFormat: Text.PlainText
            text: section.title
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.letterSpacing: 0.5
            color: KitColors.outline
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: box.implicitHeight
            radius: 16
            color: KitColors.surfaceContainerLow
            ColumnLayout {
                id: box
                width: parent.width
                spacing: 0
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: view.about !== null
        sourceComponent: Item {
            Flickable {
                id: flick
                anchors.fill: parent
                clip: true
                contentHeight: page.implicitHeight + 48
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: page
                    x: 16
                    y: 24
                    width: flick.width - 32
                    spacing: 0

                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 72
                        implicitHeight: 72
                        radius: 20
                        // The primary colour and its ink rather than the pale primary container: the scheme has
                        // no ink of its own for that container, and the white one is unreadable on it.
                        color: KitColors.primary
                        Label {
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: "\uF463"
                            font.family: "Material Design Icons"
                            font.pixelSize: 40
                            color: KitColors.onPrimary
                        }
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 16
                        textFormat: Text.PlainText
                        text: view.about.productName
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 4
                        textFormat: Text.PlainText
                        text: view.about.versionText
                        font.pixelSize: 14
                        color: KitColors.outline
                        TapHandler { onTapped: view.about.onVersionTap() }
                    }

                    SectionBox {
                        Layout.topMargin: 32
                        title: AppLocalizations.core
                        InfoRow { glyph: "\uF35B"; label: AppLocalizations.core; value: view.about.coreName }
                        InfoRow { glyph: "\uF4F9"; label: AppLocalizations.coreVersion; value: view.about.coreVersion }
                        InfoRow { glyph: "\uF62C"; label: AppLocalizations.coreType; value: view.about.coreType }
                    }
                    SectionBox {
                        Layout.topMargin: 16
                        title: AppLocalizations.runtimeEnvironment
                        InfoRow { glyph: "\uF322"; label: AppLocalizations.platform; value: view.about.platform }
                        InfoRow {
                            glyph: "\uF2FD"; label: AppLocalizations.systemVersion
                            value: view.about.systemVersion; lines: 2
                        }
                    }
                }
            }
        }
    }
}
