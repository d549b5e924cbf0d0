// The home's usage card in each of its forms: plan usage with a warning, an expired plan, used-up traffic, a
// suspended account and no data at all, side by side in the home's accent.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

HomeAccentScope {
    id: scope
    implicitWidth: 760
    implicitHeight: 620
    accent: "#29C9F2"
    onAccent: "#FFFFFF"

    component Sample: QtObject {
        property string kind: "status"
        property string planName: ""
        property string expiryText: ""
        property bool expired: false
        property bool unlimited: false
        property string remainingText: ""
        property string totalText: ""
        property real progress: 0
        property bool progressRed: false
        property string warning: ""
        property color accent: "#E53935"
        property string icon: ""
        property string title: ""
        property string detail: ""
        property string expiryLine: ""
        property string buttonText: ""
        function renew() {}
    }

    Rectangle {
        anchors.fill: parent
        color: Material.theme === Material.Dark ? "#0B1120" : "#F4F7FE"
    }
    GridLayout {
        anchors.fill: parent
        anchors.margins: 16
        columns: 3
        columnSpacing: 12
        rowSpacing: 12
        SubscriptionUsageCard {
            Layout.preferredWidth: 230
            Layout.alignment: Qt.AlignTop
            model: Sample {
                kind: "usage"
                planName: "Pro 200G"
                expiryText: "2027-03-01"
                remainingText: "18.4 GB"
                totalText: "200 GB"
                progress: 0.91
                progressRed: true
                warning: AppLocalizations.subscriptionTrafficLow
                accent: "transparent"
                buttonText: AppLocalizations.vuzuziRenewPlan
            }
        }
        SubscriptionUsageCard {
            Layout.preferredWidth: 230
            Layout.alignment: Qt.AlignTop
            model: Sample {
                icon: "clock"
                expired: true
                title: AppLocalizations.vuzuziSubscriptionExpired
                detail: AppLocalizations.vuzuziRenewToContinue
                expiryLine: AppLocalizations.vuzuziExpiryTime + ": 2026-12-01 08:00"
                buttonText: AppLocalizations.vuzuziRenewPlan
            }
        }
        SubscriptionUsageCard {
            Layout.preferredWidth: 230
            Layout.alignment: Qt.AlignTop
            model: Sample {
                icon: "data"
                accent: "#FB8C00"
                title: AppLocalizations.vuzuziTrafficExhausted
                detail: AppLocalizations.vuzuziBuyMoreTrafficOrUpgrade
                buttonText: AppLocalizations.vuzuziPurchaseTraffic
            }
        }
        SubscriptionUsageCard {
            Layout.preferredWidth: 230
            Layout.alignment: Qt.AlignTop
            model: Sample {
                icon: "block"
                accent: "#C62828"
                title: AppLocalizations.vuzuziAccountBanned
                detail: AppLocalizations.vuzuziAccountBannedDetail
            }
        }
        SubscriptionUsageCard {
            Layout.preferredWidth: 230
            Layout.alignment: Qt.AlignTop
            model: Sample {
                kind: "usage"
                planName: "Pro 200G"
                expiryText: AppLocalizations.mineExpired + " · 2026-12-01"
                expired: true
                unlimited: true
                remainingText: AppLocalizations.trafficUnlimited
                accent: "#E53935"
                buttonText: AppLocalizations.vuzuziRenewPlan
            }
        }
        SubscriptionUsageCard {
            Layout.preferredWidth: 230
            Layout.alignment: Qt.AlignTop
            model: Sample { kind: "empty" }
        }
    }
}
