/*
 * Drives a stub panel over real local HTTP and checks how it answers, so that code tested against
 * it can rely on those answers. A test starts a panel in one of two modes, usually signs in with
 * the demo account to get an authorization value, then sends blocking requests and compares
 * status, headers and JSON. Methods of the panel object change its state or its replies between
 * requests, and the next request shows the effect. Orders, tickets, balance and sessions live in
 * the panel, so the order of requests within a test matters: a reading can itself move a payment
 * on. The last tests start a panel again on the same state file to check what is kept and what
 * happens when that file is damaged.
 */
#include "account/common/board_decrypt_helper.h"
#include "stand-ins/panel/stub_panel_control.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using test_json = nlohmann::ordered_json;
using vesk::account::BoardDecryptHelper;
using vesk::test::StubPanel;

namespace {

// Plain copy of what a finished request gave, so a test can use it after the network objects are
// gone.
struct Reply {
    // Stays 0 when no HTTP status arrived, because a missing attribute converts to 0. The tests
    // for a dropped connection and for failed TLS rely on this.
    int status = 0;
    // Needed beside the status: a request that ran into the time limit without an answer also has
    // status 0, but its error is still NoError, so checking the error tells a cut connection from
    // a hang.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Names are stored in lower case, so look them up that way: a "Date" header is found as
    // "date".
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    // Parses without exceptions: a body that is not JSON gives a discarded value, on which
    // contains() is false. Indexing such a value by key throws, which fails the test at that point
    // instead of comparing against nothing.
    test_json json() const { return test_json::parse(body.toStdString(), nullptr, false); }
};

// A blocking request with a bounded wait; redirects are not followed.
Reply fetch(const QByteArray &method, const QString &url, const test_json &body = nullptr, const QByteArray &auth = {},
            const QList<std::pair<QByteArray, QByteArray>> &headers = {})
{
    // The manager owns the replies it creates and lives only for this call, so no connection or
    // cookie is carried from one request to the next.
    QNetworkAccessManager manager;
    // Without this a 302 could be followed and the test would see the target's answer instead of
    // the redirect and its location header.
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // An empty value sends no authorization header at all, which is how the tests ask as a visitor
    // who is not signed in.
    if (!auth.isEmpty()) {
        request.setRawHeader("authorization", auth);
    }
    // Applied last, so a name given here replaces a header set above, for example the content
    // type.
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // A null body sends no bytes, while an object is sent as its JSON text. The default argument
    // is null, so a plain GET needs no body argument.
    QNetworkReply *reply = manager.sendCustomRequest(
        request, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    // Connected before the loop runs. The finished signal is delivered from the event loop, so it
    // cannot slip past between sending and waiting.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Generous: a loaded machine (parallel builds beside the suite) can be slow to answer; a hang still ends.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    // Copied before the reply is deleted. Lower-casing here makes the map independent of the
    // spelling the server chose.
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        out.headers.insert(name.toLower(), value);
    }
    out.body = reply->readAll();
    // Deleted by hand while the manager still exists; the manager would otherwise delete it as its
    // child. If the wait ran out, this also ends the unfinished request.
    delete reply;
    return out;
}

// The only credentials the tests sign in with at first. Nested pairs that start with a string
// become a JSON object, not an array.
const test_json demo = {{"email", "demo@example.com"}, {"password", "demo-password"}};

// A subscription GET with the given user agent.
Reply getSubscription(const QString &url, const QByteArray &userAgent = "mihomo/1.19")
{
    // The user agent goes in as an extra header because the panel chooses the subscription format
    // from it when the URL has no flag. The default one matches no known client there and leads to
    // the general link list.
    return fetch("GET", url, nullptr, {}, {{"user-agent", userAgent}});
}

QString subscription(const StubPanel &panel, const QString &query = {})
{
    // The token already opens the query string, so further parameters must start with "&", as in
    // "&flag=meta".
    return panel.baseUrl() + QStringLiteral("/api/v1/client/subscribe?token=demo-subscribe-token") + query;
}

} // namespace

// The modes differ in more than the status number. In one a wrong password gives 500 without a
// "status" field and a bare authorization value; in the other it gives 400 with that field and a
// value that starts with "Bearer ".
TEST(StandInPanelTest, EachFamilyAnswersInItsOwnEnvelopeAndAuthForm)
{
    struct Case {
        const char *mode;
        int businessErrorStatus;
        // Stands for two differences at once: the prefix of the authorization value and the
        // "status" field in an error answer.
        bool bearer;
    };
    for (const auto &c : {Case{"v2board", 500, false}, Case{"vuzuzi", 400, true}}) {
        // Adds the mode to a failure message, since both rounds run the same lines.
        SCOPED_TRACE(c.mode);
        StubPanel panel(QString::fromLatin1(c.mode));
        const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
        const Reply wrong = fetch("POST", api + "/passport/auth/login",
                                  {{"email", "demo@example.com"}, {"password", "wrong-password"}});
        EXPECT_EQ(wrong.status, c.businessErrorStatus);
        EXPECT_EQ(wrong.json().contains("status"), c.bearer);
        const Reply login = fetch("POST", api + "/passport/auth/login", demo);
        ASSERT_EQ(login.status, 200);
        // Converting to a string throws if the field is missing or null, so a failed sign-in
        // cannot go on with an empty authorization value.
        const std::string authData = login.json()["data"]["auth_data"];
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(authData.rfind("Bearer ", 0) == 0, c.bearer);
        // No session is a 403 in both modes, unlike the wrong password above, whose status depends
        // on the mode.
        EXPECT_EQ(fetch("GET", api + "/user/info").status, 403);
        const Reply info = fetch("GET", api + "/user/info", nullptr, QByteArray::fromStdString(authData));
        EXPECT_EQ(info.status, 200);
        EXPECT_EQ(info.json()["data"]["email"], "demo@example.com");
        // This input is refused with 422 in both modes, apart from the mode's own status for a
        // wrong password.
        EXPECT_EQ(
            fetch("POST", api + "/passport/auth/login", {{"email", "x@example.com"}, {"password", "short"}}).status,
            422);
    }
}

TEST(StandInPanelTest, AddedOrdersAndAPaymentThatArrivesAfterTwoLooks)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
    // The whole value from the sign-in answer is sent back unchanged, prefix included, so the same
    // line works for both modes.
    const QByteArray auth =
        QByteArray::fromStdString(fetch("POST", api + "/passport/auth/login", demo).json()["data"]["auth_data"]);
    // The first order is complete and two hours old, the second names only its number and leaves
    // the rest to the panel. The later checks show the list keeps this order and the plan is
    // filled in.
    panel.addOrders({{{"trade_no", "OLD"}, {"status", 3}, {"age_seconds", 7200}}, {{"trade_no", "QR"}}});
    const test_json listed = fetch("GET", api + "/user/order/fetch", nullptr, auth).json()["data"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["plan"]["id"], 1) << "the plan comes along";
    EXPECT_LT(listed[0]["created_at"].get<qint64>(), listed[1]["created_at"].get<qint64>());

    // Starts the payment. The order does not turn complete here; the readings below move it on.
    fetch("POST", api + "/user/order/checkout", {{"trade_no", "QR"}, {"method", 1}}, auth);
    // The first reading after checkout reports 1, the second 3, and the third shows that 3 is
    // final. The number of requests counts, not time, so the result does not depend on the speed
    // of the machine.
    for (const int status : {1, 3, 3}) {
        const test_json detail = fetch("GET", api + "/user/order/detail?trade_no=QR", nullptr, auth).json()["data"];
        EXPECT_EQ(detail["status"], status);
        // The counter behind these steps belongs to the panel and must not leak into the answer a
        // client reads.
        EXPECT_FALSE(detail.contains("paying"));
    }
}

TEST(StandInPanelTest, PlantedTextLeadsEveryStringButTheKeptOnesAndSignInStaysAsItIs)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
    // "{key}" becomes the name of the field, so the plan name "Basic" turns into "<name>Basic" and
    // shows where a text came from. The second argument lists fields left alone; "status" must be
    // among them or the comparison with "success" would fail.
    panel.plant(QStringLiteral("<{key}>"), {QStringLiteral("status"), QStringLiteral("tags")});
    // Signing in after the planting is deliberate: the authorization value must still work in the
    // requests that follow.
    const test_json login = fetch("POST", api + "/passport/auth/login", demo).json();
    ASSERT_EQ(login["status"], "success");
    const QByteArray auth = QByteArray::fromStdString(login["data"]["auth_data"]);
    const test_json plans = fetch("GET", api + "/user/plan/fetch", nullptr, auth).json();
    EXPECT_EQ(plans["status"], "success");
    EXPECT_EQ(plans["data"][0]["name"], "<name>Basic");
    EXPECT_EQ(plans["data"][0]["month_price"], 1500) << "numbers stay numbers";
    EXPECT_EQ(plans["data"][0]["tags"][0], "hot") << "a kept field's list is kept";
    const test_json user = fetch("GET", api + "/user/getSubscribe", nullptr, auth).json()["data"];
    // The backward search from position 0 finds "<" only at the start, so npos means no text was
    // put before the URL.
    EXPECT_EQ(user["subscribe_url"].get<std::string>().rfind("<", 0), std::string::npos) << "URLs stay usable";

    // A null template switches the planting off, and the next answer has the plain name again.
    panel.plant(QString());
    EXPECT_EQ(fetch("GET", api + "/user/plan/fetch", nullptr, auth).json()["data"][0]["name"], "Basic");
}

TEST(StandInPanelTest, OrderTicketAndSubscriptionFlows)
{
    StubPanel panel(QStringLiteral("v2board"));
    const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
    const QByteArray auth =
        QByteArray::fromStdString(fetch("POST", api + "/passport/auth/login", demo).json()["data"]["auth_data"]);

    // Leaves one unpaid order behind. The next request needs it, because the refusal of a second
    // order depends on the first still being open.
    const Reply order = fetch("POST", api + "/user/order/save", {{"plan_id", 1}, {"period", "month_price"}}, auth);
    ASSERT_EQ(order.status, 200);
    const std::string tradeNo = order.json()["data"];
    EXPECT_EQ(fetch("POST", api + "/user/order/save", {{"plan_id", 2}, {"period", "month_price"}}, auth).status, 500)
        << "one unpaid order at a time";
    const Reply checkout = fetch("POST", api + "/user/order/checkout", {{"trade_no", tradeNo}, {"method", 2}}, auth);
    // This JSON type keeps its keys in order and compares them in order, so "type" has to come
    // before "data" in the answer for this to hold.
    EXPECT_EQ(checkout.json(), (test_json{{"type", 2}, {"data", true}}));
    EXPECT_EQ(fetch("POST", api + "/user/order/cancel", {{"trade_no", tradeNo}}, auth).status, 500)
        << "paid orders stay";
    // Amounts are whole hundredths: 1500 for the plan less 1250 of balance leaves 250. Only one
    // order exists, since the second was refused, so index 0 is the right one.
    EXPECT_EQ(fetch("GET", api + "/user/order/fetch", nullptr, auth).json()["data"][0]["total_amount"], 250)
        << "15.00 less the demo balance of 12.50";

    EXPECT_EQ(fetch("POST", api + "/user/ticket/save", {{"subject", "s"}, {"level", 1}, {"message", "m"}}, auth).status,
              200);
    // Refused because the ticket created just before is still open; it differs in the subject
    // only.
    EXPECT_EQ(fetch("POST", api + "/user/ticket/save", {{"subject", "t"}, {"level", 1}, {"message", "m"}}, auth).status,
              500);
    const int ticket = fetch("GET", api + "/user/ticket/fetch", nullptr, auth).json()["data"][0]["id"];
    EXPECT_EQ(fetch("POST", api + "/user/ticket/reply", {{"id", ticket}, {"message", "again"}}, auth).status, 500)
        << "no second reply before the staff's";

    const std::string subscribeUrl =
        fetch("GET", api + "/user/getSubscribe", nullptr, auth).json()["data"]["subscribe_url"];
    // Appending with "&" works because the URL handed out by the panel already carries a query
    // with the token.
    const Reply profile = fetch("GET", QString::fromStdString(subscribeUrl) + "&flag=meta");
    EXPECT_EQ(profile.status, 200);
    EXPECT_TRUE(profile.body.contains("proxies:"));
    EXPECT_TRUE(profile.headers.value("subscription-userinfo").startsWith("upload="));
    // An unknown token is a 403, so it cannot be mistaken for the empty 200 answer that an expired
    // user gets.
    EXPECT_EQ(fetch("GET", api + "/client/subscribe?token=nope").status, 403);
}

// Scripted replies are keyed by method and path and take the place of the normal answer. They come
// before the session check: the requests below carry no authorization, yet get the drop and the
// redirect instead of 403.
TEST(StandInPanelTest, ControlRouteScriptsRepliesPerRoute)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
    // With "times" set to 1 the first entry is spent after one reply. The drop has no "times", so
    // it also catches the repeated GET that Qt may send after the first connection ends.
    panel.script({{"GET /api/v1/guest/comm/config",
                   {{"status", 503},
                    {"body", "<html>down</html>"},
                    {"headers", {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}}},
                    {"times", 1}}},
                  {"GET /api/v1/user/info", {{"drop", true}}},
                  {"GET /api/v1/user/plan/fetch", {{"redirect", "/api/v1/guest/comm/config"}}}});
    const Reply scripted = fetch("GET", api + "/guest/comm/config");
    EXPECT_EQ(scripted.status, 503);
    EXPECT_EQ(scripted.headers.value("date"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(fetch("GET", api + "/guest/comm/config").status, 200) << "used up after one reply";
    const Reply dropped = fetch("GET", api + "/user/info");
    EXPECT_EQ(dropped.status, 0);
    // Status 0 alone would also fit a request that ran out of time; the error shows that the
    // connection really was cut.
    EXPECT_NE(dropped.error, QNetworkReply::NoError);
    const Reply redirect = fetch("GET", api + "/user/plan/fetch");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.headers.value("location"), "/api/v1/guest/comm/config");
    // Qt sends a GET once more when its connection drops, so the dropped route may appear twice.
    const auto log = panel.requests();
    // Two config requests, one or two for the dropped route and one for the plans make four or
    // five entries.
    EXPECT_GE(log.size(), 4u);
    // The plan request is last in the log because the redirect was not followed; otherwise the
    // config route would appear after it.
    EXPECT_EQ(log.back()["target"], "/api/v1/user/plan/fetch");
    panel.reset();
    EXPECT_TRUE(panel.requests().empty());
}

TEST(StandInPanelTest, MessagesFollowTheContentLanguage)
{
    StubPanel panel(QStringLiteral("v2board"));
    const QString login = panel.baseUrl() + QStringLiteral("/api/v1/passport/auth/login");
    const test_json wrong = {{"email", "demo@example.com"}, {"password", "wrong-password"}};
    // Without a content-language header the message is Chinese. Both "en-US" and the bare "en"
    // below select English.
    EXPECT_EQ(fetch("POST", login, wrong).json()["message"], "邮箱或密码错误");
    EXPECT_EQ(fetch("POST", login, wrong, {}, {{"content-language", "en-US"}}).json()["message"],
              "Incorrect email or password");
    EXPECT_EQ(fetch("GET", panel.baseUrl() + "/api/v1/user/info", nullptr, {}, {{"content-language", "en"}})
                  .json()["message"],
              "Not logged in or login expired");
}

TEST(StandInPanelTest, SubscriptionOfAnExpiredUserIsEmptyAndVUzuziServesShortPaths)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    const Reply profile = fetch("GET", panel.baseUrl() + "/s/demo-subscribe-token?flag=meta");
    EXPECT_EQ(profile.status, 200);
    EXPECT_TRUE(profile.body.contains("proxies:"));
    EXPECT_TRUE(profile.headers.value("subscription-userinfo").contains("; expire="));
    EXPECT_EQ(fetch("GET", panel.baseUrl() + "/s/nope").status, 403);

    // A null expiry stands for a plan that never ends. The field stays in the header with nothing
    // after "expire=", so a reader must accept an empty value there.
    panel.patchUser({{"expired_at", nullptr}});
    EXPECT_TRUE(fetch("GET", panel.baseUrl() + "/s/demo-subscribe-token?flag=meta")
                    .headers.value("subscription-userinfo")
                    .endsWith("; expire="))
        << "never expires: an empty expire";
    // Two separate reasons for an empty profile. The patches act on the same user, so the second
    // one puts the expiry back to null; otherwise the past date from the first round would hide
    // whether the ban alone is enough.
    for (const test_json &fields : {test_json{{"expired_at", 1}}, test_json{{"expired_at", nullptr}, {"banned", 1}}}) {
        panel.patchUser(fields);
        const Reply empty = fetch("GET", panel.baseUrl() + "/api/v1/client/subscribe?token=demo-subscribe-token");
        // The answer is still 200 and not an error, so a client has to recognise this case by the
        // empty body and the missing user information header.
        EXPECT_EQ(empty.status, 200) << fields.dump();
        EXPECT_TRUE(empty.body.isEmpty());
        EXPECT_FALSE(empty.headers.contains("subscription-userinfo"));
    }
    // A second panel runs beside the first, each under its own base URL. The short path is unknown
    // in this mode.
    StubPanel v2board(QStringLiteral("v2board"));
    EXPECT_EQ(fetch("GET", v2board.baseUrl() + "/s/demo-subscribe-token").status, 404);
}

TEST(StandInPanelTest, PaymentsMoveOnWithEveryCheck)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
    const QByteArray auth =
        QByteArray::fromStdString(fetch("POST", api + "/passport/auth/login", demo).json()["data"]["auth_data"]);
    const std::string tradeNo =
        fetch("POST", api + "/user/order/save", {{"plan_id", 1}, {"period", "month_price"}}, auth).json()["data"];
    const QString check = api + "/user/order/check?trade_no=" + QString::fromStdString(tradeNo);
    // This reading comes before checkout and uses up no step: the sequence after checkout still
    // begins with 1.
    EXPECT_EQ(fetch("GET", check, nullptr, auth).json()["data"], 0) << "nothing paid yet";
    EXPECT_EQ(fetch("POST", api + "/user/order/checkout", {{"trade_no", tradeNo}, {"method", 3}}, auth).json()["type"],
              1);
    // The same sequence as on the order detail route: 1 on the first reading, 3 from the second
    // on.
    for (const int status : {1, 3, 3}) {
        EXPECT_EQ(fetch("GET", check, nullptr, auth).json()["data"], status);
    }
}

TEST(StandInPanelTest, TheBalanceIsSpentFirstAndGivenBackOnCancel)
{
    for (const char *mode : {"v2board", "vuzuzi"}) {
        SCOPED_TRACE(mode);
        StubPanel panel(QString::fromLatin1(mode));
        const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
        const QByteArray auth =
            QByteArray::fromStdString(fetch("POST", api + "/passport/auth/login", demo).json()["data"]["auth_data"]);
        // The lambda returns by value, so the field is copied out of the temporary JSON before
        // that is destroyed. Each call sends a new request and therefore sees the current balance.
        const auto balance = [&] { return fetch("GET", api + "/user/info", nullptr, auth).json()["data"]["balance"]; };
        const auto order = [&](const std::string &tradeNo) {
            return fetch("GET", api + "/user/order/detail?trade_no=" + QString::fromStdString(tradeNo), nullptr, auth)
                .json()["data"];
        };
        // Returns the new order's number. A refused order has no such string, so the conversion
        // throws and the test stops there.
        const auto save = [&](const test_json &body) {
            return fetch("POST", api + "/user/order/save", body, auth).json()["data"].get<std::string>();
        };
        // Set outright, although a fresh panel behaves this way too, so this test does not rest on
        // the default.
        panel.spendBalance(true);

        // 30.00 less 10 % is 27.00; the balance of 12.50 pays part of it.
        const std::string partly = save({{"plan_id", 2}, {"period", "month_price"}, {"coupon_code", "SAVE10"}});
        EXPECT_EQ(order(partly)["total_amount"], 1450);
        EXPECT_EQ(order(partly)["balance_amount"], 1250);
        EXPECT_EQ(order(partly)["discount_amount"], 300);
        EXPECT_EQ(balance(), 0);
        // Besides giving the balance back, this clears the way for the next order, since an unpaid
        // one would block it.
        EXPECT_EQ(fetch("POST", api + "/user/order/cancel", {{"trade_no", partly}}, auth).status, 200);
        EXPECT_EQ(balance(), 1250) << "a cancelled order gives the balance back";
        EXPECT_TRUE(order(partly)["balance_amount"].is_null());

        // A balance above the price pays all of it; nothing is left to pay, so the checkout settles it.
        panel.patchUser({{"balance", 5000}});
        const std::string covered = save({{"plan_id", 2}, {"period", "month_price"}});
        EXPECT_EQ(order(covered)["total_amount"], 0);
        EXPECT_EQ(order(covered)["balance_amount"], 3000);
        EXPECT_EQ(balance(), 2000);
        // Type -1 tells the client that there is nothing to pay, even though a payment method was
        // sent along.
        EXPECT_EQ(fetch("POST", api + "/user/order/checkout", {{"trade_no", covered}, {"method", 1}}, auth).json(),
                  (test_json{{"type", -1}, {"data", true}}));
        EXPECT_EQ(order(covered)["status"], 3) << "completed at once by default";
        // The plan is assigned only through the completed order, so this shows that the purchase
        // took effect and not just that the status changed.
        EXPECT_EQ(fetch("GET", api + "/user/info", nullptr, auth).json()["data"]["plan_id"], 2);

        // Off, the balance stays where it is.
        panel.spendBalance(false);
        // Allowed because the previous order is complete and no longer counts as unpaid.
        const std::string full = save({{"plan_id", 1}, {"period", "month_price"}});
        EXPECT_EQ(order(full)["total_amount"], 1500);
        EXPECT_TRUE(order(full)["balance_amount"].is_null());
        EXPECT_EQ(balance(), 2000);
    }
}

// The demo a person runs: the balance is spent without anyone asking, so the order record and the balance agree
// with what the purchase page promised.
TEST(StandInPanelTest, AFreshPanelSpendsTheBalanceAsRealPanelsDo)
{
    // No call changes the balance setting here: the point of the test is the default, with the
    // same plan and coupon as above. 3000 less 300 less 1250 is 1450.
    StubPanel panel(QStringLiteral("vuzuzi"));
    const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
    const QByteArray auth =
        QByteArray::fromStdString(fetch("POST", api + "/passport/auth/login", demo).json()["data"]["auth_data"]);
    const std::string tradeNo = fetch("POST", api + "/user/order/save",
                                      {{"plan_id", 2}, {"period", "month_price"}, {"coupon_code", "SAVE10"}}, auth)
                                    .json()["data"];
    const test_json order =
        fetch("GET", api + "/user/order/detail?trade_no=" + QString::fromStdString(tradeNo), nullptr, auth)
            .json()["data"];
    EXPECT_EQ(order["total_amount"], 1450) << "30.00 less 10 % less the balance of 12.50";
    EXPECT_EQ(order["balance_amount"], 1250);
    EXPECT_EQ(fetch("GET", api + "/user/info", nullptr, auth).json()["data"]["balance"], 0);
}

TEST(StandInPanelTest, APaidOrderStaysActivatingForTheReadingsAskedAndATopUpCreditsTheBalance)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
    const QByteArray auth =
        QByteArray::fromStdString(fetch("POST", api + "/passport/auth/login", demo).json()["data"]["auth_data"]);
    const auto check = [&](const std::string &tradeNo) {
        return fetch("GET", api + "/user/order/check?trade_no=" + QString::fromStdString(tradeNo), nullptr, auth)
            .json()["data"]
            .get<int>();
    };
    // A free plan paid with nothing due, held at "being activated" for two readings of either route.
    panel.keepActivating(2);
    const std::string free =
        fetch("POST", api + "/user/order/save", {{"plan_id", 3}, {"period", "month_price"}}, auth).json()["data"];
    // Type -1 because the plan costs nothing; the same method gives type 1 when an amount is due.
    EXPECT_EQ(fetch("POST", api + "/user/order/checkout", {{"trade_no", free}, {"method", 3}}, auth).json()["type"],
              -1);
    EXPECT_EQ(check(free), 1);
    EXPECT_EQ(fetch("GET", api + "/user/order/detail?trade_no=" + QString::fromStdString(free), nullptr, auth)
                  .json()["data"]["status"],
              1);
    EXPECT_EQ(check(free), 3);
    // A completed order cannot be cancelled. The business error is 400 in this mode.
    EXPECT_EQ(fetch("POST", api + "/user/order/cancel", {{"trade_no", free}}, auth).status, 400);

    // A top-up paid by QR code: held until the readings are released, then its amount reaches the balance.
    panel.keepActivating(100);
    const std::string deposit =
        fetch("POST", api + "/user/order/save", {{"plan_id", 0}, {"period", "deposit"}, {"deposit_amount", 1000}}, auth)
            .json()["data"];
    fetch("POST", api + "/user/order/checkout", {{"trade_no", deposit}, {"method", 1}}, auth);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(check(deposit), 1);
    }
    // The money must not arrive while the order is still being activated, so the balance is
    // unchanged at this point.
    EXPECT_EQ(fetch("GET", api + "/user/info", nullptr, auth).json()["data"]["balance"], 1250);
    // Also reaches the order that is already waiting: its next reading reports 3.
    panel.keepActivating(0);
    EXPECT_EQ(check(deposit), 3);
    // The credit belongs to the change to status 3. The repeated reading after it makes sure that
    // 1000 is added a single time, giving 2250 and not 3250.
    EXPECT_EQ(fetch("GET", api + "/user/info", nullptr, auth).json()["data"]["balance"], 1250 + 1000);
    EXPECT_EQ(fetch("GET", api + "/user/info", nullptr, auth).json()["data"]["balance"], 1250 + 1000) << "once";
    const test_json listed = fetch("GET", api + "/user/order/fetch", nullptr, auth).json()["data"];
    // The panel's own bookkeeping fields for a payment must not show up in the order list either.
    for (const auto &o : listed) {
        EXPECT_FALSE(o.contains("activating_left") || o.contains("paying") || o.contains("applied")) << o.dump();
    }
    panel.keepActivating(std::nullopt);
}

TEST(StandInPanelTest, KnowledgeAndGiftCards)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
    const QByteArray auth =
        QByteArray::fromStdString(fetch("POST", api + "/passport/auth/login", demo).json()["data"]["auth_data"]);
    // The list is an object keyed by category, not an array, so an article is reached through the
    // category name first.
    const test_json list = fetch("GET", api + "/user/knowledge/fetch?language=zh-CN", nullptr, auth).json()["data"];
    ASSERT_TRUE(list.contains("使用教程"));
    EXPECT_EQ(list["使用教程"][0]["title"], "Windows 客户端");
    const std::string body = fetch("GET", api + "/user/knowledge/fetch?id=1", nullptr, auth).json()["data"]["body"];
    // The article's text comes with the site name and the user's own subscription address already
    // filled in.
    EXPECT_NE(body.find("VeskPanel"), std::string::npos);
    EXPECT_NE(body.find("client/subscribe?token=demo-subscribe-token"), std::string::npos);
    EXPECT_NE(body.find("节点说明"), std::string::npos) << "a valid plan sees the access block";
    // Expiring the user hides only the access block: the article itself is still delivered, as the
    // next answer has a body to search.
    panel.patchUser({{"expired_at", 1}});
    const std::string locked = fetch("GET", api + "/user/knowledge/fetch?id=1", nullptr, auth).json()["data"]["body"];
    EXPECT_EQ(locked.find("节点说明"), std::string::npos);
    // Here an unknown article is a 500 even in the mode whose other business errors are 400.
    EXPECT_EQ(fetch("GET", api + "/user/knowledge/fetch?id=99", nullptr, auth).status, 500);

    EXPECT_EQ(fetch("GET", api + "/user/gift-card/types", nullptr, auth).json()["data"].size(), 2u);
    // Checking a card does not use it up, or the redemption that follows would be refused. The
    // value is in hundredths, so 10000 is 100.00.
    EXPECT_EQ(fetch("POST", api + "/user/gift-card/check", {{"code", "GIFT-100"}}, auth).json()["data"]["value"],
              10000);
    EXPECT_EQ(fetch("POST", api + "/user/gift-card/redeem", {{"code", "GIFT-100"}}, auth).status, 200);
    EXPECT_EQ(fetch("POST", api + "/user/gift-card/redeem", {{"code", "GIFT-100"}}, auth).status, 400) << "once";
    EXPECT_EQ(fetch("GET", api + "/user/info", nullptr, auth).json()["data"]["balance"], 1250 + 10000);
    // The total stands beside the data in this answer, not inside it.
    EXPECT_EQ(fetch("GET", api + "/user/gift-card/history", nullptr, auth).json()["total"], 1);

    StubPanel v2board(QStringLiteral("v2board"));
    // Sessions belong to one panel, so the second needs its own sign-in. With it, the 404 below
    // means an unknown route and not a missing session.
    const QByteArray v2auth = QByteArray::fromStdString(
        fetch("POST", v2board.baseUrl() + "/api/v1/passport/auth/login", demo).json()["data"]["auth_data"]);
    EXPECT_EQ(fetch("GET", v2board.baseUrl() + "/api/v1/user/gift-card/types", nullptr, v2auth).status, 404);
}

TEST(StandInPanelTest, AccountActionsOfTheUserCentre)
{
    for (const QString &kind : {QStringLiteral("vuzuzi"), QStringLiteral("v2board")}) {
        SCOPED_TRACE(kind.toStdString());
        StubPanel panel(kind);
        const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
        const QByteArray auth =
            QByteArray::fromStdString(fetch("POST", api + "/passport/auth/login", demo).json()["data"]["auth_data"]);
        // The reminder switches are kept and read back.
        EXPECT_EQ(fetch("POST", api + "/user/update", {{"remind_expire", 0}}, auth).status, 200);
        const test_json info = fetch("GET", api + "/user/info", nullptr, auth).json()["data"];
        EXPECT_EQ(info["remind_expire"], 0);
        EXPECT_EQ(info["remind_traffic"], 1);
        // The password changes only with the current one, and the new one signs in.
        EXPECT_NE(fetch("POST", api + "/user/changePassword",
                        {{"old_password", "wrong"}, {"new_password", "brand-new-pass"}}, auth)
                      .status,
                  200);
        EXPECT_EQ(fetch("POST", api + "/user/changePassword",
                        {{"old_password", "demo-password"}, {"new_password", "brand-new-pass"}}, auth)
                      .json()["data"],
                  true);
        EXPECT_EQ(
            fetch("POST", api + "/passport/auth/login", {{"email", "demo@example.com"}, {"password", "brand-new-pass"}})
                .status,
            200);
        // Still uses the authorization value from before the password change, so a session has to
        // survive that change.
        EXPECT_EQ(fetch("GET", api + "/user/comm/config", nullptr, auth).json()["data"]["telegram_discuss_link"],
                  "https://t.me/stand_in_group");
        // The V2Board gift card form.
        const int redeemed = fetch("POST", api + "/user/redeemgiftcard", {{"giftcard", "GIFT-100"}}, auth).status;
        // The opposite of the gift card routes tested above: this older form exists in one mode
        // and is a 404 in the other.
        EXPECT_EQ(redeemed, kind == u"vuzuzi" ? 404 : 200);
        // The traffic log: this month's daily records, newest first, with the fields the traffic page reads.
        const Reply log = fetch("GET", api + "/user/stat/getTrafficLog", nullptr, auth);
        ASSERT_EQ(log.status, 200);
        const test_json records = log.json()["data"];
        ASSERT_TRUE(records.is_array());
        ASSERT_GE(records.size(), 2u);
        for (const char *key : {"u", "d", "record_at", "server_rate"}) {
            EXPECT_TRUE(records[0].contains(key)) << key;
        }
        // Strictly greater, so two neighbouring records may not share a date.
        EXPECT_GT(records[0]["record_at"].get<qint64>(), records[1]["record_at"].get<qint64>());
        EXPECT_EQ(fetch("GET", api + "/user/stat/getTrafficLog").status, 403);
    }
}

TEST(StandInSubscriptionTest, TheFlagOrElseTheUserAgentChoosesTheVariant)
{
    // The test build carries no key of its own.
    const QString previousKey = BoardDecryptHelper::activeKey();
    BoardDecryptHelper::setActiveKey(QStringLiteral("stand-in-test-key-24chrs"));
    StubPanel panel(QStringLiteral("v2board"));
    // Gives the panel the same key the client side uses; without that the encrypted variant could
    // not be decrypted below.
    panel.setSubscription({{"key", BoardDecryptHelper::activeKey().toStdString()}});
    // The plain profile serves as the reference: the YAML cases must equal it byte for byte, and
    // the encrypted ones after decryption.
    const QByteArray yaml = getSubscription(subscription(panel, "&flag=meta")).body;
    ASSERT_TRUE(yaml.contains("proxies:")) << yaml.toStdString();

    enum class Variant { yaml, encrypted, links };
    struct Case {
        const char *query;
        QByteArray userAgent;
        Variant variant;
    };
    const Case cases[] = {
        {"&flag=meta", "mihomo/1.19", Variant::yaml},
        {"&flag=vesk", "ClashMeta/1.0", Variant::encrypted}, // the flag wins over the user agent
        {"", "ClashMeta/1.0", Variant::yaml},
        {"", "mihomo/1.19", Variant::links}, // matches no protocol: the general link list
        {"&flag=v2rayn", "ClashMeta", Variant::links},
        {"", "Vesk/2.0", Variant::encrypted},
    };
    for (const Case &c : cases) {
        // Names the query and user agent in failures, because the cases share their checks.
        SCOPED_TRACE(std::string(c.query) + " " + c.userAgent.toStdString());
        const Reply reply = getSubscription(subscription(panel, QString::fromLatin1(c.query)), c.userAgent);
        ASSERT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.headers.value("subscription-userinfo").startsWith("upload="));
        EXPECT_EQ(reply.headers.value("content-disposition"), "attachment;filename*=UTF-8''VeskPanel");
        switch (c.variant) {
        case Variant::yaml:
            EXPECT_EQ(reply.body, yaml);
            break;
        case Variant::encrypted: {
            // A quick proof that the body is not plain YAML, which holds at least the colon of
            // "proxies:".
            EXPECT_FALSE(reply.body.contains(':'));
            const auto decrypted = BoardDecryptHelper::smartDecryptWithXorKey(QString::fromLatin1(reply.body));
            ASSERT_TRUE(decrypted.success) << decrypted.message.toStdString();
            EXPECT_EQ(decrypted.content.toUtf8(), yaml);
            break;
        }
        case Variant::links:
            // The link list is Base64 as a whole, so it is decoded before its first link is looked
            // at.
            EXPECT_TRUE(QByteArray::fromBase64(reply.body).startsWith("ss://")) << reply.body.toStdString();
            break;
        }
    }

    // A key that differs from the client's gives a payload the client cannot decrypt.
    panel.setSubscription({{"key", "another-key-of-24-chars!"}, {"wrap", true}});
    const Reply wrapped = getSubscription(subscription(panel, "&flag=vesk"));
    const test_json data = test_json::parse(wrapped.body.toStdString(), nullptr, false);
    ASSERT_TRUE(data.contains("data")) << wrapped.body.toStdString();
    EXPECT_FALSE(
        BoardDecryptHelper::smartDecryptWithXorKey(QString::fromStdString(data["data"].get<std::string>())).success);

    // Switches the wrapping off again and replaces the profile; the given text must come back
    // unchanged.
    panel.setSubscription({{"wrap", false}, {"yaml", "proxies: []\n"}});
    EXPECT_EQ(getSubscription(subscription(panel, "&flag=meta")).body, "proxies: []\n");
    BoardDecryptHelper::setActiveKey(previousKey);
}

TEST(StandInSubscriptionTest, TransportFaultsAndAMirrorPortAreScriptable)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    const std::string route = "GET /api/v1/client/subscribe";
    // Each status is scripted for one reply, so the loop checks at the same time that a new script
    // takes effect after the previous one is used up.
    for (const int status : {403, 404, 502, 503}) {
        panel.script({{route, {{"status", status}, {"body", "no"}, {"times", 1}}}});
        EXPECT_EQ(getSubscription(subscription(panel, "&flag=meta")).status, status);
    }
    EXPECT_EQ(getSubscription(subscription(panel, "&flag=meta")).status, 200) << "each script was used once";

    // Every attempt is cut: the client resends a GET whose connection ended before it began to read the answer
    // (on a busy machine the end can reach it that early), and a resend answered in full would hide the cut.
    panel.script({{route, {{"body", std::string(400, 'x')}, {"resetAfterBytes", 100}}}});
    const Reply reset = getSubscription(subscription(panel, "&flag=meta"));
    // The error matters as much as the size below: a client that saw only a shorter body could
    // take it for a complete profile.
    EXPECT_NE(reset.error, QNetworkReply::NoError) << "a body cut short by a reset";
    EXPECT_LT(reset.body.size(), 400);

    // Replaces the cut reply of the same route, which had no limit and would otherwise keep
    // answering.
    panel.script({{route, {{"body", "slow body"}, {"bodyDelayMs", 300}, {"times", 1}}}});
    QElapsedTimer clock;
    // Started before the request so that the whole wait is measured.
    clock.start();
    const Reply slow = getSubscription(subscription(panel, "&flag=meta"));
    EXPECT_EQ(slow.body, "slow body");
    // Less than the 300 ms asked for, which leaves 50 ms for imprecise timers. There is no upper
    // limit, so a slow machine does not fail the test.
    EXPECT_GE(clock.elapsed(), 250);

    // Opens a second port that serves the same panel, so a client can be tested with two addresses
    // for one profile.
    const quint16 mirror = panel.openMirror();
    ASSERT_NE(mirror, panel.port());
    const Reply mirrored =
        getSubscription(QStringLiteral("http://127.0.0.1:%1/s/demo-subscribe-token?flag=meta").arg(mirror));
    EXPECT_EQ(mirrored.status, 200);
    EXPECT_TRUE(mirrored.body.contains("proxies:"));

    // The argument makes a port on which the https request fails before any HTTP status arrives,
    // hence status 0 together with an error.
    const quint16 broken = panel.openMirror(true);
    const Reply tls = getSubscription(QStringLiteral("https://127.0.0.1:%1/s/demo-subscribe-token").arg(broken));
    EXPECT_EQ(tls.status, 0);
    EXPECT_NE(tls.error, QNetworkReply::NoError);
}

// The reply status says whose turn it is: 0 while the user waits for support, 1 once support has
// answered. A reply from the user sets it back to 0, and closing the ticket ends the exchange.
TEST(StandInPanelTest, SupportAnswersTicketsAndTheUserMayThenReplyUntilClosed)
{
    for (const char *mode : {"v2board", "vuzuzi"}) {
        SCOPED_TRACE(mode);
        StubPanel panel{QString::fromLatin1(mode)};
        const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
        const test_json login = fetch("POST", api + "/passport/auth/login", demo).json()["data"];
        const QByteArray auth = QByteArray::fromStdString(login["auth_data"].get<std::string>());
        ASSERT_EQ(
            fetch("POST", api + "/user/ticket/save", {{"subject", "s"}, {"level", 0}, {"message", "m"}}, auth).status,
            200);
        // Fetches the list anew at each call and copies its first entry, so the checks see the
        // state after the latest step.
        const auto ticket = [&] { return fetch("GET", api + "/user/ticket/fetch", nullptr, auth).json()["data"][0]; };
        const int id = ticket()["id"];
        EXPECT_EQ(ticket()["reply_status"], 0);

        // Without an id support answers the newest open ticket.
        panel.staffReply({{"message", "hello"}});
        EXPECT_EQ(ticket()["reply_status"], 1);
        const test_json detail =
            fetch("GET", api + "/user/ticket/fetch?id=" + QString::number(id), nullptr, auth).json()["data"];
        // Support's answer is the last message and is marked as not the user's own, which is how a
        // client tells the two sides apart.
        EXPECT_EQ(detail["message"].back()["is_me"], false);
        EXPECT_EQ(detail["message"].back()["message"], "hello");

        EXPECT_EQ(fetch("POST", api + "/user/ticket/reply", {{"id", id}, {"message", "thanks"}}, auth).status, 200);
        EXPECT_EQ(ticket()["reply_status"], 0) << "the user's reply waits for support again";
        EXPECT_EQ(fetch("POST", api + "/user/ticket/close", {{"id", id}}, auth).status, 200);
        EXPECT_EQ(ticket()["status"], 1);
        // Tested after closing, when the ticket had already been answered once, so the refusal
        // comes from the closed state.
        EXPECT_NE(fetch("POST", api + "/user/ticket/reply", {{"id", id}, {"message", "late"}}, auth).status, 200);
        EXPECT_EQ(
            fetch("POST", api + "/user/ticket/save", {{"subject", "n"}, {"level", 1}, {"message", "m"}}, auth).status,
            200)
            << "a closed ticket no longer blocks a new one";
        // An id that matches no ticket raises an exception in the test instead of being ignored,
        // so a mistyped id cannot go unnoticed.
        EXPECT_THROW(panel.staffReply({{"id", 424242}}), std::runtime_error);
    }
}

TEST(StandInPanelTest, TheImageHostStoresAndServesUploads)
{
    StubPanel panel(QStringLiteral("v2board"));
    // Separate from the common request helper because the upload sends a form and not JSON. It
    // fills in only status and body; headers and error keep their defaults.
    const auto upload = [&](const QString &query, const QByteArray &form) {
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(panel.baseUrl() + QStringLiteral("/1/upload") + query)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply *reply = manager.post(request, form);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Reply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        delete reply;
        return out;
    };
    // Bytes that are not text, with a zero at the end, so a body treated as a C string would come
    // back shorter.
    const QByteArray bytes = QByteArray::fromHex("fbfffe3f00");
    // Base64 may contain "+", "/" and "=", and a form body reads "+" as a space. Percent-encoding
    // keeps the text intact on the way.
    const Reply ok =
        upload(QStringLiteral("?key=k"), "image=" + QUrl::toPercentEncoding(QString::fromLatin1(bytes.toBase64())));
    ASSERT_EQ(ok.status, 200) << ok.body.toStdString();
    EXPECT_EQ(ok.json()["success"], true);
    const QString url = QString::fromStdString(ok.json()["data"]["url"].get<std::string>());
    // Downloads from the address in the answer, so both the address and the stored bytes are
    // tested.
    EXPECT_EQ(fetch("GET", url).body, bytes);

    struct Case {
        const char *query;
        QByteArray form;
    };
    // The three ways to be refused: no key, no image, and an image that is not valid Base64.
    for (const Case &c : {Case{"", "image=AAAA"}, Case{"?key=k", ""}, Case{"?key=k", "image=%%%"}}) {
        const Reply refused = upload(QString::fromLatin1(c.query), c.form);
        EXPECT_EQ(refused.status, 400) << c.query << " " << c.form.toStdString();
        EXPECT_TRUE(refused.json()["error"]["message"].is_string());
    }
    EXPECT_EQ(fetch("GET", panel.baseUrl() + QStringLiteral("/i/99.png")).status, 404);
}

TEST(StandInPanelStateTest, ARestartedPanelKeepsTheSessionAndTheBoughtPlan)
{
    // Declared before the panels, so it is destroyed after them and the folder is not removed
    // while one still uses the state file.
    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("panel-state.json"));
    QByteArray auth;
    std::string tradeNo;
    {
        StubPanel panel(QStringLiteral("vuzuzi"), std::nullopt, stateFile);
        const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
        auth = QByteArray::fromStdString(fetch("POST", api + "/passport/auth/login", demo).json()["data"]["auth_data"]);
        tradeNo = fetch("POST", api + "/user/order/save", {{"plan_id", 3}, {"period", "month_price"}}, auth)
                      .json()["data"]
                      .get<std::string>();
        fetch("POST", api + "/user/order/checkout", {{"trade_no", tradeNo}, {"method", 3}}, auth);
        int status = 0;
        // Reads until the order is complete, at most five times, so the test does not depend on
        // how many readings the activation takes.
        for (int reading = 0; reading < 5 && status != 3; ++reading) {
            status = fetch("GET", api + "/user/order/check?trade_no=" + QString::fromStdString(tradeNo), nullptr, auth)
                         .json()["data"];
        }
        ASSERT_EQ(status, 3);
        ASSERT_EQ(fetch("GET", api + "/user/info", nullptr, auth).json()["data"]["plan_id"], 3);
    }
    StubPanel restarted(QStringLiteral("vuzuzi"), std::nullopt, stateFile);
    const QString api = restarted.baseUrl() + QStringLiteral("/api/v1");
    // Uses the authorization value from the first panel without signing in again; it can be known
    // here only through the state file.
    const Reply info = fetch("GET", api + "/user/info", nullptr, auth);
    ASSERT_EQ(info.status, 200) << "the session outlives the restart";
    EXPECT_EQ(info.json()["data"]["plan_id"], 3);
    EXPECT_EQ(fetch("GET", api + "/user/getSubscribe", nullptr, auth).json()["data"]["plan"]["name"], "Free trial");
    const test_json orders = fetch("GET", api + "/user/order/fetch", nullptr, auth).json()["data"];
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["trade_no"], tradeNo);
    EXPECT_EQ(orders[0]["status"], 3);
    // Without the file the panel starts as ever.
    StubPanel fresh(QStringLiteral("vuzuzi"));
    // The counterpart to the check above: the same value is refused by a panel without the file,
    // so the session did not come from a built-in account.
    EXPECT_EQ(fetch("GET", fresh.baseUrl() + QStringLiteral("/api/v1/user/info"), nullptr, auth).status, 403);
}

TEST(StandInPanelStateTest, ADamagedStateFileIsNamedAndThePanelStartsFresh)
{
    struct Case {
        const char *name;
        QByteArray content;
        const char *fault;
    };
    // The faults go deeper step by step: text that does not parse, JSON of the wrong kind, a user
    // without a field, and a well-formed state with an empty user list.
    const Case cases[] = {
        {"cut short", R"({"users": [{"id": 1, "email")", "it is not JSON"},
        {"a list", "[]", "the state is not a JSON object"},
        {"a user without fields",
         R"({"users": [{"id": 1}], "sessions": {}, "orders": [], "tickets": [], "images": [], "invite_codes": [],
             "commissions": [], "gift_redeemed": [], "next_id": 100, "checked_in_today": false,
             "checkin_streak": 2})",
         "a user lacks \"email\""},
        {"no user",
         R"({"users": [], "sessions": {}, "orders": [], "tickets": [], "images": [],
             "invite_codes": [], "commissions": [], "gift_redeemed": [], "next_id": 100, "checked_in_today": false,
             "checkin_streak": 2})",
         "there is no user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString stateFile = dir.filePath(QStringLiteral("panel-state.json"));
        {
            QFile file(stateFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        // One channel, so the fault, said before the panel listens, is there once it listens.
        QProcess panel;
        panel.setProcessChannelMode(QProcess::MergedChannels);
        panel.start(StubPanel::executablePath(),
                    {QStringLiteral("--mode"), QStringLiteral("vuzuzi"), QStringLiteral("--state-file"), stateFile});
        QByteArray output;
        // Output can arrive in pieces, so it is collected and searched as a whole. The loop also
        // ends when nothing more comes for ten seconds or the process exits, and the assertion
        // below then reports what was said.
        while (!output.contains("listening at") && panel.waitForReadyRead(10000)) {
            output += panel.readAll();
        }
        ASSERT_TRUE(output.contains("listening at")) << "the panel starts: " << output.toStdString();
        const QString fault = QString::fromUtf8(output);
        EXPECT_TRUE(fault.contains(
            QStringLiteral("is damaged (%1); starting with a fresh state").arg(QString::fromUtf8(c.fault))))
            << fault.toStdString();
        panel.kill();
        // Waits until the process is gone, so two panels do not work on the same state file.
        panel.waitForFinished(3000);

        // The damaged file is still in place for this start. The sign-in then makes the panel
        // write a new state over it.
        StubPanel restarted(QStringLiteral("vuzuzi"), std::nullopt, stateFile);
        const QString api = restarted.baseUrl() + QStringLiteral("/api/v1");
        const Reply login = fetch("POST", api + "/passport/auth/login", demo);
        ASSERT_EQ(login.status, 200) << "the demo account of a fresh state";
        QFile file(stateFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const test_json kept = test_json::parse(file.readAll().toStdString(), nullptr, false);
        // Sessions are keyed by the authorization value. It must be in the file as soon as the
        // sign-in has been answered, since the panel is still running when the file is read.
        EXPECT_TRUE(kept.is_object() && kept["sessions"].contains(login.json()["data"]["auth_data"]))
            << "the sign-in replaced the damaged file";
    }
}
