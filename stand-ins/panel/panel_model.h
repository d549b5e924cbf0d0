#pragma once

#include "../core/http_message.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace vesk::stub {

using PanelJson = nlohmann::ordered_json;

enum class PanelMode { v2board, vuzuzi };

struct PanelResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Transport behaviour a test scripts: the head is sent, the body follows this much later.
    int bodyDelayMs = 0;
    // The head and this many bytes of the body are sent, then the connection is reset (negative: off).
    qsizetype resetAfterBytes = -1;
};

// How the subscription routes answer, beyond the user's own state (set through /__stub/subscription).
struct SubscriptionSettings {
    // The panel's encryption key for the encrypted variant ("vesk" flag).
    QString key = QStringLiteral("stand-in-subscription-key");
    // Wraps the reply as {"data": "<reply>"}, as some panels' scripts do.
    bool wrapInData = false;
    // The profile YAML served instead of the built-in one (and encrypted or listed from it).
    QByteArray yaml;
};

// How orders are paid, beyond what the client sends (set through /__stub/payment).
struct PaymentSettings {
    // A plan order spends the user's balance first, as the panels do on every order: the total drops by what the
    // balance covers ("balance_amount"), the balance by the same, and a cancellation gives it back. Off (a test's
    // choice only), the total is the price after the coupon and the balance is left alone.
    bool spendBalance = true;
    // A paid order shows status 1 (being activated) for this many readings of its status before it completes.
    // None: an order paid from the balance completes at once, and a QR code or page payment shows status 1 once.
    std::optional<int> activatingReadings;
    // A payment page the user opened is paid a little later; off, nobody pays on it (it never reached a browser).
    bool pagePaysItself = true;
};

// The panel's state and routes: one demo user, plans in cents, orders, tickets, invitations, notices and
// check-in, in memory. Replies follow the envelope, status codes and authentication of the chosen family.
class PanelModel {
public:
    explicit PanelModel(PanelMode mode);

    // `path` without the "/api/v1" prefix; the query is in the request.
    PanelResponse handle(const HttpRequest &request, const QString &path);

    PanelMode mode() const { return panelMode; }

    // The VUzuzi subscription route "/s/{token}".
    PanelResponse subscribeByPath(const HttpRequest &request, const QString &token);
    void setSubscription(const PanelJson &fields);
    // Test control: sets fields of the demo user ("expired_at", "banned", "u", "d", "transfer_enable", …).
    void patchUser(const PanelJson &fields);
    // Test control: support answers a ticket ({"id": …, "message": …}; without an id the newest open ticket), which
    // marks it answered. False when there is no such ticket.
    bool staffReply(const PanelJson &fields);

    // The image host's upload "POST /1/upload?key=…" with the form field `image` (base64), answered in the host's
    // shape; the picture is then served at "/i/<n>.png" of the host the request named.
    PanelResponse uploadImage(const HttpRequest &request);
    PanelResponse uploadedImage(const QString &name) const;

    // Replaces the published notices (served five to a page).
    void setNotices(const PanelJson &list) { notices = list; }

    // Test control: adds orders of the demo user, each given fields over a pending monthly order of plan 1;
    // "age_seconds" dates it back.
    void addOrders(const PanelJson &orders);
    // Test control: {"spend_balance": bool, "activating_readings": n | null}; a new count of readings also applies
    // to the orders being activated now.
    void setPayment(const PanelJson &fields);
    // Test control: replaces the demo user's commission records (wire records: id, trade_no, order_amount,
    // get_amount, commission_status, created_at), served ten to a page.
    void setCommissions(const PanelJson &list) { commissions = list; }

    // What a user of the panel changes (accounts, sign-ins, orders, tickets and their pictures, invitations,
    // gift cards, check-in), so a restarted panel goes on where it stopped.
    PanelJson state() const;
    // Takes a state that state() gave; the error text, empty on success. A state of another shape changes nothing.
    QString restore(const PanelJson &saved);

private:
    // A top-up: an order of plan 0 for "deposit_amount" cents, paid like any other order.
    PanelResponse depositOrder(const PanelJson &body);
    // One page of the commission records ("current", "page_size" of the query).
    PanelResponse commissionPage(const HttpRequest &request) const;

    PanelResponse ok(const PanelJson &data, const PanelJson &extra = PanelJson::object()) const;
    PanelResponse fail(const QString &message, int v2boardStatus = 500, int vuzuziStatus = 400) const;
    PanelResponse unauthenticated() const;
    // The user signed in by the request's authorization header (raw or "Bearer …"), or -1.
    int authorizedUser(const HttpRequest &request) const;
    PanelJson login(int user);
    PanelJson planJson(const PanelJson &plan) const;
    PanelJson userInfo(int user) const;
    PanelResponse subscribe(const HttpRequest &request);
    PanelResponse subscribeWith(const HttpRequest &request, const QString &token);
    // The panel's message in the language of the request's content-language header.
    QString localized(const QString &chinese) const;
    PanelResponse knowledge(const HttpRequest &request, const PanelJson &me);
    PanelResponse giftCard(const QString &action, const HttpRequest &request, const PanelJson &body, PanelJson &me);
    // The plan a user holds (the first plan when the user's is gone).
    const PanelJson &planOf(const PanelJson &user) const;
    // A completed plan order gives its user the plan, its traffic and a new period, once; a completed top-up adds
    // its amount to the balance, once.
    void applyCompletedOrders();
    // The money of a paid order has arrived: status 1, for the readings the settings ask.
    void startActivating(PanelJson &order) const;
    // One reading of an order's status: a payment under way arrives, an activation moves on.
    void advanceOnReading(PanelJson &order) const;
    // The order as the panel sends it, without the stand-in's own bookkeeping.
    static PanelJson wireOrder(PanelJson order);
    // The fixed-amount coupon "MINUS5" (5.00 off): its record, or none for another code.
    std::optional<PanelJson> fixedAmountCoupon(const QString &code) const;

    PanelMode panelMode;
    // Times the panel derives from its start, so that two answers of one run agree.
    qint64 startedAt = 0;
    PanelJson users = PanelJson::array();
    PanelJson plans = PanelJson::array();
    PanelJson orders = PanelJson::array();
    PanelJson tickets = PanelJson::array();
    QList<QByteArray> images;
    PanelJson notices = PanelJson::array();
    PanelJson inviteCodes = PanelJson::array();
    PanelJson commissions = PanelJson::array({{{"id", 1},
                                               {"trade_no", "2026100001"},
                                               {"order_amount", 15000},
                                               {"get_amount", 1500},
                                               {"created_at", 1700000000}}});
    PanelJson sessions = PanelJson::object();
    PanelJson emailCodes = PanelJson::object();
    PanelJson giftRedeemed = PanelJson::array();
    int loginFailures = 0;
    int nextId = 100;
    bool checkedInToday = false;
    bool english = false;
    int checkinStreak = 2;
    SubscriptionSettings subscription;
    PaymentSettings payment;
};

} // namespace vesk::stub
