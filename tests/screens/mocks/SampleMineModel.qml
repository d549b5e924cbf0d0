// A user centre model with fixed answers, for the screenshots.
import QtQml
import Vesk

QtObject {
    property string email: "ali***@example.com"
    property bool emailHidden: true
    property bool hasExpiry: true
    property string expiryDate: "2027-01-15"
    property bool expired: false
    property string planName: "Pro 月付 Monthly"
    property string usedText: "12.4 GB / 100 GB"
    property real progress: 0.124
    property string statusLine: AppLocalizations.mineTrafficResetIn(12)
    property var services: [
        { id: "orders", glyph: "\uF449", title: AppLocalizations.mineOrderHistory, trailing: "" },
        { id: "traffic", glyph: "\uF128", title: AppLocalizations.mineTrafficDetails, trailing: "" },
        { id: "tickets", glyph: "\uF516", title: AppLocalizations.mineMyTickets, trailing: "" },
        { id: "invite", glyph: "\uF00E", title: AppLocalizations.mineInviteManagement,
          trailing: AppLocalizations.mineCommissionBalance + ":¥12.50" },
        { id: "docs", glyph: "\uF0BE", title: AppLocalizations.mineDocsCenter, trailing: "" },
        { id: "giftCard", glyph: "\uF2A1", title: AppLocalizations.mineGiftCardRedeem, trailing: "" },
        { id: "netcheck", glyph: "\uF4D9", title: AppLocalizations.networkDiagnostics, trailing: "" },
        { id: "website", glyph: "\uF59F", title: AppLocalizations.mineOfficialWebsite, trailing: "" },
        { id: "group", glyph: "\uF501", title: AppLocalizations.mineJoinGroup, trailing: "" }
    ]
    property var accountEntries: [
        { id: "changePassword", glyph: "\uF341", title: AppLocalizations.mineChangePassword, trailing: "" },
        { id: "resetSubscription", glyph: "\uF339", title: AppLocalizations.mineResetSubscription, trailing: "" },
        { id: "quickLogin", glyph: "\uF00B", title: AppLocalizations.mineWebQuickLogin, trailing: "" },
        { id: "devices", glyph: "\uF11C", title: AppLocalizations.mineLoginDevices, trailing: "" }
    ]
    property bool showReminders: true
    property bool remindExpire: true
    property bool remindTraffic: false
    property bool savingExpire: false
    property bool savingTraffic: false
    property bool refreshing: false
    signal giftCardRequested()
    signal changePasswordRequested()
    signal resetConfirmRequested()
    signal logoutRequested()
    function afterFirstFrame() {}
    function toggleEmail() {}
    function refresh() {}
    function renew() {}
    function openEntry(id) {}
    function resetSubscription() {}
    function setReminder(which, on) {}
}
