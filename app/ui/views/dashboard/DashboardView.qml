import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The real-time monitor: metric cards and the download-rate curve, refreshed once a second while open.
Item {
    id: view

    // The page makes its own model when the shell gives it none; its refresh timer ends with the page.
    property DashboardModel dashboard: null

    // Nothing is drawn until the page's model is given: the shell makes it with the page.

    implicitWidth: 480
    implicitHeight: 720

    component StatCard: CommonCard {
        id: card
        property color accent
        property string glyph
        property string label
        property string value
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        radius: 12
        implicitHeight: statColumn.implicitHeight + 32
        ColumnLayout {
            id: statColumn
            x: 16
            y: 16
            width: card.width - 32
            spacing: 8
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Label {
                    textFormat: Text.PlainText
                    text: card.glyph
                    font.family: "Material Design Icons"
                    font.pixelSize: 18
                    color: card.accent
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: card.label
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    // The card takes no taps; its texts keep their colours rather than the inert card's.
                    color: KitColors.onSurfaceVariant
                }
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: card.value
                font.pixelSize: 22
                font.weight: Font.Bold
                elide: Text.ElideRight
                color: KitColors.onSurface
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: view.dashboard !== null
        sourceComponent: Flickable {
            id: flick
            clip: true
            contentHeight: cards.implicitHeight + 32
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: cards
                x: 16
                y: 16
                width: flick.width - 32
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    StatCard {
                        accent: "#FB8C00"; glyph: "\uF05D"
                        label: AppLocalizations.uploadRate; value: view.dashboard.uploadRate
                    }
                    StatCard {
                        accent: "#43A047"; glyph: "\uF045"
                        label: AppLocalizations.downloadRate; value: view.dashboard.downloadRate
                    }
                }

                CommonCard {
                    id: chartCard
                    Layout.fillWidth: true
                    radius: 12
                    implicitHeight: chartColumn.implicitHeight + 32
                    ColumnLayout {
                        id: chartColumn
                        x: 16
                        y: 16
                        width: chartCard.width - 32
                        spacing: 12
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: AppLocalizations.downloadRateCurve
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            color: KitColors.onSurfaceVariant
                        }
                        Canvas {
                            id: curve
                            Layout.fillWidth: true
                            Layout.preferredHeight: 80
                            property int revision: view.dashboard.curveRevision
                            property color lineColor: KitColors.primary
                            onRevisionChanged: requestPaint()
                            onLineColorChanged: requestPaint()
                            onWidthChanged: requestPaint()
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                const points = view.dashboard.curvePoints(width, height)
                                if (points.length < 4)
                                    return
                                ctx.beginPath()
                                ctx.moveTo(points[0], points[1])
                                for (let i = 2; i < points.length; i += 2)
                                    ctx.lineTo(points[i], points[i + 1])
                                ctx.lineTo(width, height)
                                ctx.lineTo(0, height)
                                ctx.closePath()
                                ctx.fillStyle = Qt.rgba(lineColor.r, lineColor.g, lineColor.b, 0.12)
                                ctx.fill()
                                ctx.beginPath()
                                ctx.moveTo(points[0], points[1])
                                for (let j = 2; j < points.length; j += 2)
                                    ctx.lineTo(points[j], points[j + 1])
                                ctx.lineWidth = 2
                                ctx.lineCap = "round"
                                ctx.strokeStyle = lineColor
                                ctx.stroke()
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    StatCard {
                        accent: "#1E88E5"; glyph: "\uF35B"
                        label: AppLocalizations.coreMemory; value: view.dashboard.coreMemory
                    }
                    StatCard {
                        accent: "#8E24AA"; glyph: "\uF317"
                        label: AppLocalizations.activeConnections; value: view.dashboard.activeConnections
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    StatCard {
                        accent: "#FB8C00"; glyph: "\uF552"
                        label: AppLocalizations.totalUpload; value: view.dashboard.totalUpload
                    }
                    StatCard {
                        accent: "#43A047"; glyph: "\uF1DA"
                        label: AppLocalizations.totalDownload; value: view.dashboard.totalDownload
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    StatCard {
                        accent: "#00897B"; glyph: "\uF0EE"
                        label: AppLocalizations.todayUpload; value: view.dashboard.todayUpload
                    }
                    StatCard {
                        accent: "#3949AB"; glyph: "\uF0F6"
                        label: AppLocalizations.todayDownload; value: view.dashboard.todayDownload
                    }
                }
            }
        }
    }
}
