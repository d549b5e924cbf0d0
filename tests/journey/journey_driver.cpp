// The journey driver: a Qt generic plug-in that the unchanged client loads at start-up (QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS=journey) to act as its user. It touches only what a person reaches in the window, the
// routed page and the view models behind its controls, and injects nothing: every step either works with what
// the client's own start-up installed or fails.
//
// VESK_JOURNEY_LOG   the file it appends one line per step to: "ok <step>", "fail <step>: <why>" or
//                    "blocked <step>: <why>" (the screen the step needs is not built), then "done".
// VESK_JOURNEY       "full" (sign in and use the account), "navigation" (every route and its way back, see
//                    navigation_steps.h) or "expiry": sign in, wait for the subscription; the
//                    test then makes the panel expire the token and creates "<log>.go"; the driver leaves the
//                    window and comes back to it (hides and shows it, as minimising and restoring does) and
//                    waits for the login page.
// VESK_JOURNEY_EMAIL, VESK_JOURNEY_PASSWORD  the account.
#include "navigation_steps.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A step polls until it reports done; it fails when it has not within this limit. The limit only bounds a hung
// run: every step normally finishes in a fraction of it.
constexpr auto kStepLimit = 45s;

class JourneyDriver : public QObject {
public:
    JourneyDriver()
    {
        mode = qEnvironmentVariable("VESK_JOURNEY", QStringLiteral("full"));
        email = qEnvironmentVariable("VESK_JOURNEY_EMAIL");
        password = qEnvironmentVariable("VESK_JOURNEY_PASSWORD");
        buildSteps();
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { sawInactive = sawInactive || state != Qt::ApplicationActive; });
        timer.setInterval(100);
        connect(&timer, &QTimer::timeout, this, &JourneyDriver::poll);
        timer.start();
    }

private:
    struct Step {
        QString name;
        // Returns true when the step is done; sets `why` for a failure or a block.
        std::function<bool()> run;
    };

    void buildSteps()
    {
        steps.push_back({QStringLiteral("signed out"), [this] { return location() == QLatin1String("/login"); }});
        steps.push_back({QStringLiteral("login page"), [this] {
                             QObject *model = loginModel();
                             if (!model) {
                                 why = QStringLiteral("no LoginPageModel on the page ") + pageUrl();
                                 return false;
                             }
                             if (model->property("initFailed").toBool()) {
                                 why = QStringLiteral("initialisation failed: ") +
                                       model->property("initError").toString();
                                 return false;
                             }
                             return !model->property("configLoading").toBool();
                         }});
        steps.push_back({QStringLiteral("signed in"), [this] {
                             if (location() != QLatin1String("/login")) {
                                 return true;
                             }
                             QObject *model = loginModel();
                             if (!model) {
                                 return false;
                             }
                             if (!submitted) {
                                 model->setProperty("email", email);
                                 model->setProperty("password", password);
                                 if (!model->property("canSubmit").toBool()) {
                                     return false;
                                 }
                                 QMetaObject::invokeMethod(model, "login");
                                 submitted = true;
                             }
                             why = QStringLiteral("still on /login; e-mail error \"%1\", password error \"%2\", "
                                                  "message \"%3\"")
                                       .arg(model->property("emailError").toString(),
                                            model->property("passwordError").toString(), messageText());
                             return false;
                         }});
        steps.push_back({QStringLiteral("subscription imported"), [this] {
                             const QDir profiles(qEnvironmentVariable("XDG_DATA_HOME") +
                                                 QStringLiteral("/Vesk/Vesk/profiles"));
                             why = QStringLiteral("no profile in ") + profiles.path();
                             return !profiles.entryList({QStringLiteral("*.yaml")}, QDir::Files).isEmpty();
                         }});
        if (mode == QLatin1String("expiry")) {
            steps.push_back({QStringLiteral("left and came back"), [this] {
                                 if (!QFile::exists(qEnvironmentVariable("VESK_JOURNEY_LOG") + QStringLiteral(".go"))) {
                                     return false;
                                 }
                                 QQuickWindow *w = window();
                                 if (!w) {
                                     return false;
                                 }
                                 if (w->isVisible()) {
                                     w->hide();
                                     return false;
                                 }
                                 w->show();
                                 w->requestActivate();
                                 return true;
                             }});
            steps.push_back({QStringLiteral("expired to the login page"), [this] {
                                 if (location() == QLatin1String("/login") && loginModel()) {
                                     return true;
                                 }
                                 // The account home asks the panel again on the way back and, told the token
                                 // expired, shows the expired-sign-in dialog, whose button leads to the login page.
                                 QObject *home = findObject("AccountHomePageModel");
                                 if (home && home->property("tokenDialogShowing").toBool() && !relogged) {
                                     QMetaObject::invokeMethod(home, "relogin");
                                     relogged = true;
                                 }
                                 // The home hears of the return through the application state; a platform that
                                 // keeps the application active across hide and show never tells it.
                                 if (!sawInactive && std::chrono::steady_clock::now() - stepStart > 20s) {
                                     blocked = true;
                                     why = QStringLiteral("the platform reported no change of the application "
                                                          "state while the window was hidden");
                                     return false;
                                 }
                                 why = QStringLiteral("still at \"%1\"; expired-sign-in dialog %2")
                                           .arg(location(), home && home->property("tokenDialogShowing").toBool()
                                                                ? QStringLiteral("shown")
                                                                : QStringLiteral("not shown"));
                                 return false;
                             }});
            return;
        }
        // The account home holds the connect control and the way to the groups and nodes.
        steps.push_back({QStringLiteral("connected"), [this] {
                             QObject *toggle = findObject("LiveConnectToggle");
                             if (!toggle) {
                                 why = QStringLiteral("no connect control on the page ") + pageUrl();
                                 return false;
                             }
                             if (toggle->property("connected").toBool()) {
                                 return true;
                             }
                             if (!tapped && toggle->property("tappable").toBool()) {
                                 QMetaObject::invokeMethod(toggle, "tap");
                                 tapped = true;
                             }
                             why = QStringLiteral("not connected; message \"%1\"").arg(messageText());
                             return false;
                         }});
        addHomeWidgetSteps();
        steps.push_back({QStringLiteral("groups and nodes shown"), [this] {
                             if (location() != QLatin1String("/proxies")) {
                                 if (QObject *home = findObject("AccountHomePageModel")) {
                                     QMetaObject::invokeMethod(home, "openNodes");
                                 }
                                 why = QStringLiteral("not on /proxies (at \"%1\")").arg(location());
                                 return false;
                             }
                             QAbstractItemModel *nodes = currentGroupModel();
                             why = QStringLiteral("no group with nodes on /proxies");
                             return nodes && nodes->rowCount() > 0;
                         }});
        steps.push_back({QStringLiteral("delay tested"), [this] {
                             QObject *page = findObject("ProxiesPageModel");
                             QAbstractItemModel *nodes = currentGroupModel();
                             if (!page || !nodes) {
                                 why = QStringLiteral("the proxies page went away");
                                 return false;
                             }
                             if (!delayStarted) {
                                 QMetaObject::invokeMethod(page, "delayTestCurrentGroup");
                                 delayStarted = true;
                                 return false;
                             }
                             why = QStringLiteral("no node of the group shows a delay");
                             if (page->property("delayTesting").toBool()) {
                                 return false;
                             }
                             const int role = roleOf(nodes, "delayText");
                             for (int row = 0; row < nodes->rowCount(); ++row) {
                                 if (!nodes->data(nodes->index(row, 0), role).toString().isEmpty()) {
                                     return true;
                                 }
                             }
                             return false;
                         }});
        steps.push_back({QStringLiteral("another node picked"), [this] {
                             QAbstractItemModel *nodes = currentGroupModel();
                             if (!nodes) {
                                 why = QStringLiteral("the proxies page went away");
                                 return false;
                             }
                             const int selected = roleOf(nodes, "selected");
                             const int name = roleOf(nodes, "name");
                             if (picked.isEmpty()) {
                                 for (int row = 0; row < nodes->rowCount(); ++row) {
                                     const QModelIndex at = nodes->index(row, 0);
                                     if (!nodes->data(at, selected).toBool()) {
                                         picked = nodes->data(at, name).toString();
                                         QMetaObject::invokeMethod(nodes, "select", Q_ARG(int, row));
                                         break;
                                     }
                                 }
                                 why = QStringLiteral("the group has no other node");
                                 return false;
                             }
                             why = QStringLiteral("\"%1\" was not selected; message \"%2\"").arg(picked, messageText());
                             for (int row = 0; row < nodes->rowCount(); ++row) {
                                 const QModelIndex at = nodes->index(row, 0);
                                 if (nodes->data(at, name).toString() == picked) {
                                     return nodes->data(at, selected).toBool();
                                 }
                             }
                             return false;
                         }});
        steps.push_back({QStringLiteral("disconnected"), [this] {
                             if (location() != QLatin1String("/")) {
                                 if (QObject *r = router()) {
                                     QMetaObject::invokeMethod(r, "go", Q_ARG(QString, QStringLiteral("/")),
                                                               Q_ARG(QVariant, QVariant()));
                                 }
                                 return false;
                             }
                             QObject *toggle = findObject("LiveConnectToggle");
                             if (!toggle) {
                                 why = QStringLiteral("no connect control on the page ") + pageUrl();
                                 return false;
                             }
                             if (!toggle->property("connected").toBool()) {
                                 return true;
                             }
                             if (!untapped && toggle->property("tappable").toBool()) {
                                 QMetaObject::invokeMethod(toggle, "tap");
                                 untapped = true;
                             }
                             why = QStringLiteral("still connected");
                             return false;
                         }});
        // The user centre: shown from its navigation destination, the daily check-in on its account card, and
        // the sign-out through its logout dialog, which ends on the login page.
        steps.push_back({QStringLiteral("user centre shown"), [this] {
                             if (!location().startsWith(QLatin1String("/mine"))) {
                                 if (QObject *r = router()) {
                                     QMetaObject::invokeMethod(r, "go", Q_ARG(QString, QStringLiteral("/mine")),
                                                               Q_ARG(QVariant, QVariant()));
                                 }
                                 return false;
                             }
                             why = QStringLiteral("no MinePageModel on the page ") + pageUrl();
                             return findObject("MinePageModel") != nullptr;
                         }});
        steps.push_back({QStringLiteral("checked in"), [this] {
                             QObject *tile = findObject("CheckinTileModel");
                             if (!tile) {
                                 why = QStringLiteral("no check-in chip on the page ") + pageUrl();
                                 return false;
                             }
                             if (tile->property("checkedToday").toBool()) {
                                 return true;
                             }
                             if (!tile->property("visible").toBool()) {
                                 why = QStringLiteral("the check-in chip stays hidden");
                                 return false;
                             }
                             if (!checkinTapped && tile->property("canCheckin").toBool()) {
                                 QMetaObject::invokeMethod(tile, "checkin");
                                 checkinTapped = true;
                             }
                             why = QStringLiteral("not checked in; message \"%1\"").arg(messageText());
                             return false;
                         }});
        // Tickets: a new ticket through the list page's sheet, then a reply in its conversation once support has
        // answered (the test answers as support when it reads "ok ticket opened"). From the user centre the list is
        // pushed above it; from anywhere else the router goes there.
        steps.push_back(
            {QStringLiteral("ticket opened"), [this] {
                 const QString at = location();
                 if (at == QLatin1String("/mine/tickets/conversation")) {
                     QObject *conversation = findObject("TicketDetailPageModel");
                     why = QStringLiteral("the conversation of \"%1\" did not load").arg(ticketSubject);
                     return conversation && conversation->property("view").toString() == QLatin1String("data") &&
                            conversation->property("subject").toString() == ticketSubject;
                 }
                 if (at != QLatin1String("/mine/tickets")) {
                     if (QObject *r = router()) {
                         QMetaObject::invokeMethod(r, at == QLatin1String("/mine") ? "push" : "go",
                                                   Q_ARG(QString, QStringLiteral("/mine/tickets")),
                                                   Q_ARG(QVariant, QVariant()));
                     }
                     why = QStringLiteral("not on /mine/tickets (at \"%1\")").arg(at);
                     return false;
                 }
                 QObject *list = findObject("TicketPageModel");
                 if (!list || list->property("view").toString() == QLatin1String("loading")) {
                     why = QStringLiteral("the ticket list did not load");
                     return false;
                 }
                 if (ticketSubject.isEmpty()) {
                     QObject *page = findObject("TicketPage_QMLTYPE");
                     if (!page) {
                         why = QStringLiteral("no ticket page on ") + pageUrl();
                         return false;
                     }
                     QMetaObject::invokeMethod(page, "showCreateSheet");
                     ticketSubject = QStringLiteral("Journey ticket %1").arg(QDateTime::currentSecsSinceEpoch());
                     return false;
                 }
                 if (!ticketSent) {
                     QObject *sheet = findObject("CreateTicketSheetModel");
                     why = QStringLiteral("the new-ticket sheet did not open");
                     if (!sheet) {
                         return false;
                     }
                     sheet->setProperty("subject", ticketSubject);
                     sheet->setProperty("description", QStringLiteral("Opened by the journey."));
                     QMetaObject::invokeMethod(sheet, "submit");
                     ticketSent = true;
                     return false;
                 }
                 why = QStringLiteral("\"%1\" is not in the list; message \"%2\"").arg(ticketSubject, messageText());
                 for (const QVariant &ticket : list->property("tickets").toList()) {
                     const QVariantMap card = ticket.toMap();
                     if (card.value(QStringLiteral("subject")).toString() == ticketSubject) {
                         QMetaObject::invokeMethod(list, "openTicket",
                                                   Q_ARG(qint64, card.value(QStringLiteral("id")).toLongLong()));
                         break;
                     }
                 }
                 return false;
             }});
        steps.push_back(
            {QStringLiteral("ticket replied"), [this] {
                 QObject *conversation = findObject("TicketDetailPageModel");
                 if (!conversation) {
                     why = QStringLiteral("no conversation on ") + pageUrl();
                     return false;
                 }
                 const QVariantList messages = conversation->property("messages").toList();
                 const auto isMe = [](const QVariant &m) { return m.toMap().value(QStringLiteral("isMe")).toBool(); };
                 const bool answered =
                     std::any_of(messages.begin(), messages.end(), [&](const QVariant &m) { return !isMe(m); });
                 if (!answered) {
                     // Support's answer arrives on the panel; the refresh icon fetches it.
                     if (++ticketPolls % 10 == 0) {
                         QMetaObject::invokeMethod(conversation, "refresh");
                     }
                     why = QStringLiteral("support's answer never showed");
                     return false;
                 }
                 const QString reply = QStringLiteral("Thanks, it works again.");
                 if (!ticketReplied) {
                     conversation->setProperty("replyText", reply);
                     QMetaObject::invokeMethod(conversation, "send");
                     ticketReplied = true;
                     return false;
                 }
                 why = QStringLiteral("the reply did not show; message \"%1\"").arg(messageText());
                 if (messages.isEmpty() || !isMe(messages.last())) {
                     return false;
                 }
                 const QVariantList parts = messages.last().toMap().value(QStringLiteral("parts")).toList();
                 return !parts.isEmpty() && parts.first().toMap().value(QStringLiteral("value")).toString() == reply;
             }});
        // The order history lists the panel's orders; a pending order's payment is continued until the checkout's
        // result is handed over (the waiting overlay watches the order), and then until the overlay has seen the
        // payment and gone.
        steps.push_back({QStringLiteral("order history shown"), [this] {
                             if (location() != QLatin1String("/mine/orders")) {
                                 if (QObject *r = router()) {
                                     QMetaObject::invokeMethod(r, "go", Q_ARG(QString, QStringLiteral("/mine/orders")),
                                                               Q_ARG(QVariant, QVariant()));
                                 }
                                 why = QStringLiteral("not on /mine/orders (at \"%1\")").arg(location());
                                 return false;
                             }
                             QObject *page = findObject("OrderPageModel");
                             if (!page) {
                                 why = QStringLiteral("no order list on the page ") + pageUrl();
                                 return false;
                             }
                             const QString view = page->property("view").toString();
                             if (view != QLatin1String("list") && view != QLatin1String("empty")) {
                                 why = QStringLiteral("the order list shows \"%1\"").arg(view);
                                 return false;
                             }
                             QObject *overlay = findObject("PaymentWaitingOverlayModel");
                             if (!orderPaymentStarted) {
                                 const QVariantList orders = page->property("orders").toList();
                                 for (int row = 0; row < orders.size(); ++row) {
                                     if (orders[row].toMap().value(QStringLiteral("canPay")).toBool()) {
                                         QMetaObject::invokeMethod(page, "pay", Q_ARG(int, row));
                                         orderPaymentStarted = true;
                                         return false;
                                     }
                                 }
                                 return true;
                             }
                             if (overlay) {
                                 sawWaitingOverlay = sawWaitingOverlay ||
                                                     overlay->property("step").toString() ==
                                                         QLatin1String("waitingPayment");
                                 why = QStringLiteral("the waiting overlay is at \"%1\"; message \"%2\"")
                                           .arg(overlay->property("step").toString(), messageText());
                                 return false;
                             }
                             // A checkout that settles at once hands over nothing: the order is simply paid.
                             bool stillPending = false;
                             for (const QVariant &order : page->property("orders").toList()) {
                                 stillPending = stillPending || order.toMap().value(QStringLiteral("canPay")).toBool();
                             }
                             why = QStringLiteral("the payment was not handed over; message \"%1\"").arg(messageText());
                             return sawWaitingOverlay || !stillPending;
                         }});
        addPlanBoughtSteps();
        steps.push_back({QStringLiteral("invite page shown"), [this] {
                             if (location() != QLatin1String("/mine/invite")) {
                                 if (QObject *r = router()) {
                                     QMetaObject::invokeMethod(r, "go", Q_ARG(QString, QStringLiteral("/mine/invite")),
                                                               Q_ARG(QVariant, QVariant()));
                                 }
                                 why = QStringLiteral("not on /mine/invite (at \"%1\")").arg(location());
                                 return false;
                             }
                             QObject *page = findObject("InvitePageModel");
                             if (!page || page->property("view").toString() != QLatin1String("content")) {
                                 why = QStringLiteral("the invite page shows \"%1\"; message \"%2\"")
                                           .arg(page ? page->property("view").toString() : QStringLiteral("nothing"),
                                                messageText());
                                 return false;
                             }
                             const QString wallet = page->property("walletBalance").toString();
                             if (inviteWalletBefore.isEmpty()) {
                                 // The stand-in's user: ¥300.00 of commission, one invite code, one record.
                                 why = QStringLiteral("commission \"%1\", %2 codes, %3 records")
                                           .arg(page->property("commissionBalance").toString())
                                           .arg(page->property("codes").toList().size())
                                           .arg(page->property("history").toList().size());
                                 if (page->property("commissionBalance").toString() != QStringLiteral("¥300.00") ||
                                     page->property("codes").toList().isEmpty() ||
                                     page->property("history").toList().isEmpty()) {
                                     return false;
                                 }
                                 inviteWalletBefore = wallet;
                                 QMetaObject::invokeMethod(page, "openTransfer");
                                 return false;
                             }
                             QObject *field = findNamed("transferAmountField");
                             QObject *confirm = findNamed("commissionConfirm");
                             if (!inviteTransferSent) {
                                 if (!field || !confirm) {
                                     why = QStringLiteral("the transfer dialog did not open");
                                     return false;
                                 }
                                 field->setProperty("text", QStringLiteral("1"));
                                 QMetaObject::invokeMethod(confirm, "clicked");
                                 inviteTransferSent = true;
                                 return false;
                             }
                             // The dialog closes itself after the transfer; the wallet shows one yuan more.
                             why = QStringLiteral("wallet \"%1\" (was \"%2\"), dialog %3; message \"%4\"")
                                       .arg(wallet, inviteWalletBefore,
                                            field ? QStringLiteral("open") : QStringLiteral("closed"), messageText());
                             return wallet != inviteWalletBefore && !field;
                         }});
        steps.push_back({QStringLiteral("signed out again"), [this] {
                             if (location() == QLatin1String("/login")) {
                                 return loginModel() != nullptr;
                             }
                             QObject *page = findObject("MinePageModel");
                             if (!page) {
                                 // The ticket steps leave a page above the user centre.
                                 if (location() != QLatin1String("/mine")) {
                                     if (QObject *r = router()) {
                                         QMetaObject::invokeMethod(r, "go", Q_ARG(QString, QStringLiteral("/mine")),
                                                                   Q_ARG(QVariant, QVariant()));
                                     }
                                 }
                                 why = QStringLiteral("the user centre went away before signing out");
                                 return false;
                             }
                             if (!logoutAsked) {
                                 QMetaObject::invokeMethod(page, "openEntry", Q_ARG(QString, QStringLiteral("logout")));
                                 logoutAsked = true;
                                 return false;
                             }
                             QObject *dialog = findObject("LogoutDialog_QMLTYPE");
                             if (!dialog) {
                                 why = QStringLiteral("no logout dialog");
                                 return false;
                             }
                             if (!logoutConfirmed && dialog->property("opened").toBool()) {
                                 QMetaObject::invokeMethod(dialog, "confirm");
                                 logoutConfirmed = true;
                             }
                             why = QStringLiteral("still at \"%1\"; logout dialog %2")
                                       .arg(location(), logoutConfirmed ? QStringLiteral("confirmed")
                                                                        : QStringLiteral("not open"));
                             return false;
                         }});
    }

    // Home widgets used: the notice banner opens its dialog, the node selector bar switches the node in its
    // sheet, and the mode switch changes the core's mode (and back, so the steps after it see rule mode).
    void addHomeWidgetSteps()
    {
        steps.push_back({QStringLiteral("notice banner opened its dialog"), [this] {
                             // The automatic popup may stand over the home: it is closed as a user would.
                             for (QObject *dialog : noticeDialogs()) {
                                 if (dialog->property("showFooter").toBool()) {
                                     QMetaObject::invokeMethod(dialog, "dismiss");
                                 }
                             }
                             QObject *banner = findObject("NoticeBannerModel");
                             if (!banner) {
                                 why = QStringLiteral("no notice banner on the page ") + pageUrl();
                                 return false;
                             }
                             if (!bannerTapped) {
                                 why = QStringLiteral("the banner shows no notice");
                                 if (banner->property("shown").toBool()) {
                                     QMetaObject::invokeMethod(banner, "open");
                                     bannerTapped = true;
                                 }
                                 return false;
                             }
                             why = QStringLiteral("no notice dialog opened from the banner");
                             for (QObject *dialog : noticeDialogs()) {
                                 if (!dialog->property("showFooter").toBool() && dialog->property("count").toInt() > 0) {
                                     QMetaObject::invokeMethod(dialog, "dismiss");
                                     return true;
                                 }
                             }
                             return false;
                         }});
        steps.push_back({QStringLiteral("node switched in the selector bar"), [this] {
                             QObject *bar = findObject("NodeSelectorModel");
                             if (!bar) {
                                 why = QStringLiteral("no node selector bar on the page ") + pageUrl();
                                 return false;
                             }
                             if (barPicked.isEmpty()) {
                                 why = QStringLiteral("the bar shows \"%1\" (%2)")
                                           .arg(bar->property("value").toString(), bar->property("view").toString());
                                 if (bar->property("view").toString() != QLatin1String("node")) {
                                     return false;
                                 }
                                 if (!bar->property("sheetOpen").toBool()) {
                                     QMetaObject::invokeMethod(bar, "open");
                                     return false;
                                 }
                                 QAbstractItemModel *nodes = currentGroupModel();
                                 why = QStringLiteral("the node sheet shows no nodes");
                                 if (!nodes) {
                                     return false;
                                 }
                                 const int selected = roleOf(nodes, "selected");
                                 const int name = roleOf(nodes, "name");
                                 for (int row = 0; row < nodes->rowCount(); ++row) {
                                     const QModelIndex at = nodes->index(row, 0);
                                     if (!nodes->data(at, selected).toBool()) {
                                         barPicked = nodes->data(at, name).toString();
                                         QMetaObject::invokeMethod(nodes, "select", Q_ARG(int, row));
                                         break;
                                     }
                                 }
                                 return false;
                             }
                             why = QStringLiteral("picked \"%1\"; the bar shows \"%2\", sheet %3")
                                       .arg(barPicked, bar->property("value").toString(),
                                            bar->property("sheetOpen").toBool() ? QStringLiteral("open")
                                                                                : QStringLiteral("closed"));
                             return !bar->property("sheetOpen").toBool() &&
                                    bar->property("value").toString() == barPicked;
                         }});
        steps.push_back({QStringLiteral("mode switched"), [this] {
                             QObject *card = findObject("OutboundModeModel");
                             if (!card) {
                                 why = QStringLiteral("no mode switch on the page ") + pageUrl();
                                 return false;
                             }
                             const QString target = modeSwitched ? QStringLiteral("rule") : QStringLiteral("global");
                             if (card->property("mode").toString() == target) {
                                 if (modeSwitched) {
                                     return true;
                                 }
                                 modeSwitched = true;
                                 modeAsked = false;
                                 return false;
                             }
                             if (!modeAsked) {
                                 QMetaObject::invokeMethod(card, "choose", Q_ARG(QString, target));
                                 modeAsked = true;
                             }
                             why = QStringLiteral("the mode is \"%1\", not \"%2\"")
                                       .arg(card->property("mode").toString(), target);
                             return false;
                         }});
    }

    // The notice dialogs open on the window: the start-up hangs each dialog object under the content item.
    QList<QObject *> noticeDialogs() const
    {
        QList<QObject *> found;
        QQuickWindow *w = window();
        if (!w) {
            return found;
        }
        for (QObject *child : w->contentItem()->children()) {
            QObject *model = qvariant_cast<QObject *>(child->property("model"));
            if (model && QByteArray(model->metaObject()->className()).contains("NoticeDialogModel") &&
                child->property("opened").toBool()) {
                found << model;
            }
        }
        return found;
    }

    // The shown group's nodes, as the proxies page's model hands them to its grid.
    QAbstractItemModel *currentGroupModel() const
    {
        QObject *page = findObject("ProxiesPageModel");
        if (!page) {
            return nullptr;
        }
        QString group = page->property("currentGroupName").toString();
        const QStringList names = page->property("groupNames").toStringList();
        if (group.isEmpty() && !names.isEmpty()) {
            group = names.first();
        }
        QObject *model = nullptr;
        QMetaObject::invokeMethod(page, "groupModel", Qt::DirectConnection,
                                  QGenericReturnArgument("vesk::ProxyGroupModel*", &model), Q_ARG(QString, group));
        return qobject_cast<QAbstractItemModel *>(model);
    }

    static int roleOf(const QAbstractItemModel *model, const QByteArray &name)
    {
        const QHash<int, QByteArray> roles = model->roleNames();
        for (auto it = roles.begin(); it != roles.end(); ++it) {
            if (it.value() == name) {
                return it.key();
            }
        }
        return -1;
    }

    // A plan bought from the plans page: the purchase page of the second plan with the coupon "SAVE10", paid by
    // the stand-in's QR method (its payment arrives after the order was looked at twice); the waiting overlay sees
    // it, the client returns to the account home, and the usage card there names the new plan.
    void addPlanBoughtSteps()
    {
        steps.push_back({QStringLiteral("plan bought"), [this] {
                             const QString at = location();
                             switch (plan.phase) {
                             case PlanPhase::toList: {
                                 if (!at.startsWith(QLatin1String("/plans")) || at.startsWith(QLatin1String("/plans/"))) {
                                     if (QObject *r = router()) {
                                         QMetaObject::invokeMethod(r, "go", Q_ARG(QString, QStringLiteral("/plans")),
                                                                   Q_ARG(QVariant, QVariant()));
                                     }
                                     why = QStringLiteral("not on /plans (at \"%1\")").arg(at);
                                     return false;
                                 }
                                 QObject *list = findObject("PlansViewModel");
                                 why = QStringLiteral("the plan list did not show on ") + pageUrl();
                                 if (!list || list->property("view").toString() != QLatin1String("list")) {
                                     return false;
                                 }
                                 for (const QVariant &card : list->property("plans").toList()) {
                                     const QVariantMap fields = card.toMap();
                                     if (fields.value(QStringLiteral("hasPrice")).toBool() &&
                                         fields.value(QStringLiteral("id")).toLongLong() == 2) {
                                         plan.name = fields.value(QStringLiteral("name")).toString();
                                         QMetaObject::invokeMethod(list, "buy", Q_ARG(qint64, 2));
                                         plan.phase = PlanPhase::coupon;
                                         return false;
                                     }
                                 }
                                 why = QStringLiteral("no plan 2 with a price in the list");
                                 return false;
                             }
                             case PlanPhase::coupon: {
                                 QObject *page = findObject("PlanPurchasePageModel");
                                 why = QStringLiteral("the purchase page did not open (at \"%1\")").arg(at);
                                 if (!page || page->property("view").toString() != QLatin1String("ready")) {
                                     return false;
                                 }
                                 if (!plan.couponSent) {
                                     page->setProperty("couponText", QStringLiteral("SAVE10"));
                                     QMetaObject::invokeMethod(page, "validateCoupon");
                                     plan.couponSent = true;
                                     return false;
                                 }
                                 const QString state = page->property("couponState").toString();
                                 why = QStringLiteral("the coupon is \"%1\": %2")
                                           .arg(state, page->property("couponError").toString());
                                 if (state != QLatin1String("valid") || !page->property("canPurchase").toBool()) {
                                     return false;
                                 }
                                 QMetaObject::invokeMethod(page, "purchase");
                                 plan.phase = PlanPhase::pay;
                                 return false;
                             }
                             case PlanPhase::pay: {
                                 // The dialog is a popup: its model hangs on the popup, not on an item of the page.
                                 QObject *dialog = findObject("PaymentMethodSelectorDialog");
                                 QObject *selector = dialog ? qvariant_cast<QObject *>(dialog->property("model"))
                                                            : nullptr;
                                 if (selector && dialog && !plan.methodPicked) {
                                     QMetaObject::invokeMethod(selector, "select", Q_ARG(int, 0));
                                     QMetaObject::invokeMethod(dialog, "finish", Q_ARG(QVariant, QVariant(true)));
                                     plan.methodPicked = true;
                                     return false;
                                 }
                                 QObject *overlay = findObject("PaymentWaitingOverlayModel");
                                 if (overlay) {
                                     plan.sawWaiting = plan.sawWaiting || overlay->property("step").toString() ==
                                                                              QLatin1String("waitingPayment");
                                     why = QStringLiteral("the waiting overlay is at \"%1\"; message \"%2\"")
                                               .arg(overlay->property("step").toString(), messageText());
                                     return false;
                                 }
                                 why = QStringLiteral("the overlay never waited for the payment (at \"%1\", method %2, "
                                                      "purchase page %3); message \"%4\"")
                                           .arg(at, plan.methodPicked ? QStringLiteral("picked")
                                                                      : QStringLiteral("not picked"),
                                                findObject("PlanPurchasePageModel")
                                                    ? findObject("PlanPurchasePageModel")->property("view").toString()
                                                    : QStringLiteral("gone"),
                                                messageText());
                                 if (plan.sawWaiting && at == QLatin1String("/")) {
                                     plan.phase = PlanPhase::usage;
                                 }
                                 return false;
                             }
                             case PlanPhase::usage: {
                                 QObject *card = findObject("SubscriptionUsageCardModel");
                                 const QString shown = card ? card->property("planName").toString() : QString();
                                 why = QStringLiteral("the usage card shows \"%1\", not \"%2\"").arg(shown, plan.name);
                                 return !plan.name.isEmpty() && shown == plan.name;
                             }
                             }
                             return false;
                         }});
    }

    // A visible item by its objectName anywhere in the window, popups included.
    QObject *findNamed(const char *name) const
    {
        QQuickWindow *w = window();
        return w ? findNamedIn(w->contentItem(), QString::fromLatin1(name)) : nullptr;
    }

    static QObject *findNamedIn(QQuickItem *item, const QString &name)
    {
        if (!item || !item->isVisible()) {
            return nullptr;
        }
        if (item->objectName() == name) {
            return item;
        }
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = findNamedIn(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    // An object of the shown page, found through the items and the objects they own.
    QObject *findObject(const char *className) const
    {
        QQuickWindow *w = window();
        return w ? findIn(w->contentItem(), className) : nullptr;
    }

    static QObject *findIn(QObject *object, const char *className)
    {
        if (!object) {
            return nullptr;
        }
        if (QByteArray(object->metaObject()->className()).contains(className)) {
            return object;
        }
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            for (const char *name : {"model", "connectBinding"}) {
                if (QObject *held = qvariant_cast<QObject *>(item->property(name));
                    held && QByteArray(held->metaObject()->className()).contains(className)) {
                    return held;
                }
            }
            for (QQuickItem *child : item->childItems()) {
                if (QObject *found = findIn(child, className)) {
                    return found;
                }
            }
        }
        for (QObject *child : object->children()) {
            if (qobject_cast<QQuickItem *>(child)) {
                continue;
            }
            if (QObject *found = findIn(child, className)) {
                return found;
            }
        }
        return nullptr;
    }

    void poll()
    {
        if (current >= steps.size()) {
            return;
        }
        if (!started) {
            started = true;
            stepStart = std::chrono::steady_clock::now();
        }
        why.clear();
        blocked = false;
        Step &step = steps[current];
        if (step.run()) {
            write(QStringLiteral("ok ") + step.name);
            ++current;
            stepStart = std::chrono::steady_clock::now();
        } else if (blocked) {
            // The rest of the journey needs the same screen.
            for (; current < steps.size(); ++current) {
                write(QStringLiteral("blocked ") + steps[current].name + QStringLiteral(": ") + why);
            }
        } else if (std::chrono::steady_clock::now() - stepStart > kStepLimit) {
            write(QStringLiteral("fail ") + step.name + QStringLiteral(": ") +
                  (why.isEmpty() ? QStringLiteral("at \"%1\"").arg(location()) : why));
            current = steps.size();
        }
        if (current >= steps.size()) {
            write(QStringLiteral("done"));
            timer.stop();
        }
    }

    void write(const QString &line)
    {
        QFile file(qEnvironmentVariable("VESK_JOURNEY_LOG"));
        if (file.open(QIODevice::Append)) {
            file.write(line.toUtf8() + '\n');
        }
    }

    QQuickWindow *window() const
    {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->property("shell").isValid()) {
                return quick;
            }
        }
        return nullptr;
    }

    QObject *router() const
    {
        QQuickWindow *w = window();
        QObject *shell = w ? w->property("shell").value<QObject *>() : nullptr;
        return shell ? shell->property("router").value<QObject *>() : nullptr;
    }

    QString location() const
    {
        QObject *r = router();
        return r ? r->property("location").toString() : QString();
    }

    QString pageUrl() const
    {
        QObject *r = router();
        return r ? r->property("page").toUrl().toString() : QString();
    }

    QString messageText() const
    {
        QQuickWindow *w = window();
        QObject *shell = w ? w->property("shell").value<QObject *>() : nullptr;
        QObject *messages = shell ? shell->property("messages").value<QObject *>() : nullptr;
        return messages ? messages->property("currentText").toString() : QString();
    }

    // The login page's model, as the shown page holds it. Loaded pages hang in the tree of items, not always in
    // the window's tree of objects.
    QObject *loginModel() const
    {
        QQuickWindow *w = window();
        return w ? findModel(w->contentItem(), "LoginPageModel") : nullptr;
    }

    static QObject *findModel(QQuickItem *item, const char *className)
    {
        const auto is = [className](QObject *o) {
            return o && QByteArray(o->metaObject()->className()).contains(className);
        };
        if (!item) {
            return nullptr;
        }
        if (QObject *held = qvariant_cast<QObject *>(item->property("model")); is(held)) {
            return held;
        }
        for (QObject *o : item->children()) {
            if (is(o)) {
                return o;
            }
        }
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = findModel(child, className)) {
                return found;
            }
        }
        return nullptr;
    }

    QString mode;
    QString email;
    QString password;
    std::vector<Step> steps;
    size_t current = 0;
    bool started = false;
    bool submitted = false;
    bool tapped = false;
    bool untapped = false;
    bool relogged = false;
    bool sawInactive = false;
    bool delayStarted = false;
    bool bannerTapped = false;
    bool modeSwitched = false;
    bool modeAsked = false;
    QString barPicked;
    bool checkinTapped = false;
    bool logoutAsked = false;
    bool logoutConfirmed = false;
    enum class PlanPhase { toList, coupon, pay, usage };
    struct PlanPurchaseProgress {
        PlanPhase phase = PlanPhase::toList;
        QString name;
        bool couponSent = false;
        bool methodPicked = false;
        bool sawWaiting = false;
    } plan;
    bool orderPaymentStarted = false;
    bool sawWaitingOverlay = false;
    QString inviteWalletBefore;
    bool inviteTransferSent = false;
    QString picked;
    QString ticketSubject;
    bool ticketSent = false;
    bool ticketReplied = false;
    int ticketPolls = 0;
    bool blocked = false;
    QString why;
    std::chrono::steady_clock::time_point stepStart;
    QTimer timer;
};

class JourneyPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "journey_driver.json")

public:
    QObject *create(const QString &key, const QString &) override
    {
        if (key.compare(QLatin1String("journey"), Qt::CaseInsensitive) != 0) {
            return nullptr;
        }
        if (qEnvironmentVariable("VESK_JOURNEY") == QLatin1String("navigation")) {
            return journey::createNavigationDriver();
        }
        return new JourneyDriver;
    }
};

} // namespace

#include "journey_driver.moc"
