import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The unlock check: one row per streaming or AI service with its region, the reason of a negative outcome and a
// status chip. The list's container gives the title; what is shown is the model's decision.
Item {
    id: page

    // An UnlockCheckPageModel, or an object with the same members.
    property QtObject model: null
    // The client's own model only when none was given: pictures and tests bring theirs.
    Component {
        id: ownModel
        UnlockCheckPageModel {}
    }
    Component.onCompleted: if (!page.model) page.model = ownModel.createObject(page)

    readonly property color green: "#43A047"
    readonly property color orange: "#FB8C00"

    implicitWidth: 420
    implicitHeight: 720

    function stateColor(state) {
        switch (state) {
        case "available": return page.green
        case "partial": return page.orange
        case "unavailable": return KitColors.error
        default: return KitColors.outline
        }
    }
    function stateText(state) {
        switch (state) {
        case "available": return AppLocalizations.unlockStatusAvailable
        case "partial": return AppLocalizations.unlockStatusPartial
        case "unavailable": return AppLocalizations.unlockStatusUnavailable
        case "failed": return AppLocalizations.unlockStatusFailed
        default: return AppLocalizations.unlockCheckIdle
        }
    }
    function reasonText(key, detail) {
        if (key === "") return ""
        return key === "unlockReasonHttpStatus" ? AppLocalizations.unlockReasonHttpStatus(detail)
                                                : AppLocalizations[key]
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: page.model !== null

        Button {
            objectName: "unlockCheckButton"
            Layout.fillWidth: true
            Layout.margins: 16
            highlighted: true
            enabled: page.model !== null && !page.model.running
            text: page.model ? AppLocalizations[page.model.buttonKey] : ""
            onClicked: page.model.start()
            // The kit's primary pair, so that the label reads on the fill in both themes.
            background: Rectangle {
                implicitHeight: 40
                radius: 4
                color: parent.enabled ? KitColors.primary : KitColors.alpha(KitColors.onSurface, 31)
            }
            contentItem: Label {
                textFormat: Text.PlainText
                text: parent.text
                font: parent.font
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: parent.enabled ? KitColors.onPrimary : KitColors.onSurfaceVariant
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KitColors.divider
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "unlockCheckNeedConnect"
                anchors.fill: parent
                anchors.margins: 24
                visible: page.model !== null && page.model.needConnect
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                color: KitColors.onSurfaceVariant
                textFormat: Text.PlainText
                text: AppLocalizations.unlockCheckNeedConnect
            }

            ListView {
                id: list
                anchors.fill: parent
                visible: page.model !== null && !page.model.needConnect
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: CommonScrollBar {}
                model: page.model ? page.model.rows : []
                delegate: ItemDelegate {
                    id: row
                    required property var modelData
                    readonly property string reason: page.reasonText(modelData.reasonKey, modelData.detail)
                    width: ListView.view.width
                    hoverEnabled: false
                    down: false
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 10
                    bottomPadding: 10
                    contentItem: RowLayout {
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: row.modelData.titleKey !== "" ? AppLocalizations[row.modelData.titleKey]
                                                                    : row.modelData.title
                                font.pixelSize: 16
                                color: KitColors.onSurface
                                elide: Label.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: row.reason !== ""
                                textFormat: Text.PlainText
                                text: row.reason
                                font.pixelSize: 13
                                color: KitColors.onSurfaceVariant
                                elide: Label.ElideRight
                            }
                        }
                        Label {
                            visible: row.modelData.region !== ""
                            textFormat: Text.PlainText
                            text: row.modelData.region
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: KitColors.onSurfaceVariant
                        }
                        BusyIndicator {
                            visible: row.modelData.busy
                            running: visible
                            implicitWidth: 20
                            implicitHeight: 20
                            padding: 0
                        }
                        Rectangle {
                            visible: !row.modelData.busy
                            readonly property color tone: page.stateColor(row.modelData.state)
                            radius: height / 2
                            color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
                            implicitWidth: chipText.implicitWidth + 20
                            implicitHeight: chipText.implicitHeight + 8
                            Label {
                                id: chipText
                                anchors.centerIn: parent
                                textFormat: Text.PlainText
                                text: page.stateText(row.modelData.state)
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: parent.tone
                            }
                        }
                    }
                }
                footer: Label {
                    width: ListView.view ? ListView.view.width : 0
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 12
                    bottomPadding: 16
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: AppLocalizations.unlockCheckFooter
                    font.pixelSize: 12
                    color: KitColors.outline
                }
            }
        }
    }
}
