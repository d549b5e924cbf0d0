import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The DNS query page: a domain, a record type and the answers of the running core's resolver.
Item {
    id: view

    property DnsQueryModel dns: null

    // Nothing is drawn until the page's model is given: the shell makes it with the page.

    implicitWidth: 480
    implicitHeight: 640

    // Submitting the field or the button: the focus leaves the field, then the query runs.
    signal queryRequested(string domain)
    onQueryRequested: (domain) => view.dns.query(domain)

    Loader {
        anchors.fill: parent
        active: view.dns !== null
        sourceComponent: Item {
            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 8
                    TextField {
                        id: domainField
                        Layout.fillWidth: true
                        placeholderText: AppLocalizations.domainHintExample
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                        onAccepted: { domainField.focus = false; view.queryRequested(domainField.text) }
                    }
                    ComboBox {
                        id: typeBox
                        model: view.dns ? view.dns.recordTypes : []
                        currentIndex: view.dns ? Math.max(0, view.dns.recordTypes.indexOf(view.dns.recordType)) : 0
                        onActivated: (index) => view.dns.recordType = view.dns.recordTypes[index]
                        implicitWidth: 110
                    }
                    Button {
                        highlighted: true
                        enabled: view.dns !== null && !view.dns.loading
                        onClicked: { domainField.focus = false; view.queryRequested(domainField.text) }
                        contentItem: Item {
                            implicitWidth: Math.max(queryLabel.implicitWidth, 16)
                            implicitHeight: Math.max(queryLabel.implicitHeight, 16)
                            Label {
                                id: queryLabel
                                anchors.centerIn: parent
                                visible: !view.dns.loading
                                textFormat: Text.PlainText
                                text: AppLocalizations.query
                                color: KitColors.onPrimary
                            }
                            BusyIndicator {
                                anchors.centerIn: parent
                                width: 16
                                height: 16
                                padding: 0
                                visible: view.dns.loading
                                running: visible
                            }
                        }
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
                        anchors.fill: parent
                        anchors.margins: 24
                        visible: view.dns.resultState !== "answers"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                        color: view.dns.resultState === "failed" ? KitColors.error : KitColors.onSurfaceVariant
                        textFormat: Text.PlainText
                        text: view.dns.resultState === "failed" ? view.dns.failureText
                              : view.dns.resultState === "empty" ? AppLocalizations.noDnsRecords
                              : AppLocalizations.enterDomainToQuery
                    }

                    ListView {
                        anchors.fill: parent
                        visible: view.dns.resultState === "answers"
                        clip: true
                        model: view.dns
                        delegate: Column {
                            id: answerRow
                            required property int index
                            required property string typeName
                            required property string answerData
                            required property string ttlText
                            width: ListView.view.width
                            RowLayout {
                                width: parent.width
                                spacing: 16
                                CommonChip {
                                    Layout.leftMargin: 16
                                    label: answerRow.typeName
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.topMargin: 12
                                    Layout.bottomMargin: 12
                                    Layout.rightMargin: 16
                                    spacing: 2
                                    TextEdit {
                                        Layout.fillWidth: true
                                        textFormat: Text.PlainText
                                        text: answerRow.answerData
                                        readOnly: true
                                        selectByMouse: true
                                        wrapMode: TextEdit.WrapAnywhere
                                        font.pixelSize: 16
                                        color: KitColors.onSurface
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        text: answerRow.ttlText
                                        font.pixelSize: 12
                                        color: KitColors.onSurfaceVariant
                                    }
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: KitColors.divider
                                visible: answerRow.index < view.dns.count - 1
                            }
                        }
                    }
                }
            }
        }
    }
}
