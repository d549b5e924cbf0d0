/*
 * Runs the API groups of the board SDK against a recording HTTP service and compares both the
 * request sent and the model or error that comes back. The fixture's tests run once for each of
 * two panel families, and the v2board flag picks the expected side where messages, accepted shapes
 * or fields differ. Replies are consumed in the order they were queued, so a call that makes
 * several requests needs its replies queued in that same order. Request bodies are compared as
 * dumped text, which makes the order of their keys part of the check.
 */
#include "boardsdk/adapters/order_adapter.h"
#include "boardsdk/adapters/plan_adapter.h"
#include "boardsdk/core/api_factory.h"
#include "boardsdk/panels/shared/panel_call.h"
#include "recording_http_service.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vesk::boardsdk {
namespace {

using namespace std::chrono_literals;
using test::RecordingHttpService;
using vesk::test::await;

// The message of the SDK exception a call ends with; a failure of the test when it ends otherwise.
template <typename E = BoardException, typename T> QString failureOf(Task<T> task)
{
    try {
        // The task is moved into await, so a caller can pass a call's result directly.
        await(std::move(task));
    } catch (const E &e) {
        // Caught by reference, so types derived from E match too. Any other exception leaves this
        // function and is reported by GoogleTest as a failure.
        return e.message();
    }
    ADD_FAILURE() << "no " << typeid(E).name();
    // The empty text also makes the caller's comparison with an expected message fail.
    return {};
}

// Wraps data in the success envelope. Passing nullptr gives an envelope whose data is null, which
// is not the same as a reply without data; tests for the latter write the envelope out.
Json ok(Json data)
{
    return {{"success", true}, {"data", std::move(data)}};
}

// The recorder is shared with the factory, so requests from each API it creates land in the same
// list. It must be declared before the factory, which takes it when it is built.
class ApiGroupsTest : public ::testing::TestWithParam<PanelType> {
protected:
    std::shared_ptr<RecordingHttpService> http = RecordingHttpService::make();
    ApiFactory factory{GetParam(), http};
    // Decides the expected side wherever the two families differ.
    bool v2board = usesV2BoardClasses(GetParam());
    QString pick(const char *v2boardText, const char *vuzuziText) const
    {
        return QString::fromUtf8(v2board ? v2boardText : vuzuziText);
    }
    // Needs at least one request, since the back of an empty list is undefined. Read the result at
    // once, as a further call may move the recorded entries.
    const RecordingHttpService::Call &last() const { return http->calls.back(); }
};

// ---- Sign-in

TEST_P(ApiGroupsTest, LoginPrefersTheAuthDataAndMayBeReplayed)
{
    auto auth = factory.createAuthApi();
    // Both tokens are present, and auth_data wins over token.
    http->reply(ok({{"token", "sub"}, {"auth_data", "jwt"}}));
    EXPECT_EQ(await(auth->login(QStringLiteral("a@b.c"), QStringLiteral("12345678"))), QStringLiteral("jwt"));
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(last().path, QStringLiteral("/passport/auth/login"));
    EXPECT_EQ(last().body->dump(), R"({"email":"a@b.c","password":"12345678"})");
    EXPECT_TRUE(last().extras.replaySafe);
    EXPECT_EQ(last().receiveTimeout, std::chrono::milliseconds(10s));

    http->reply(ok({{"token", "sub"}}));
    EXPECT_EQ(await(auth->login(QString(), QString())), QStringLiteral("sub"));
    // With neither token, the call succeeds without a value, so callers must be ready for nullopt.
    http->reply(ok(Json::object()));
    EXPECT_EQ(await(auth->login(QString(), QString())), std::nullopt);

    // A token of the wrong kind fails with a general prefix followed by the cause. Null data,
    // checked next, has a full message of its own.
    http->reply(ok({{"token", 5}}));
    EXPECT_TRUE(failureOf(auth->login(QString(), QString())).startsWith(pick("V2Board 登录失败: ", "登录失败: ")));
    http->reply(ok(nullptr));
    EXPECT_EQ(failureOf(auth->login(QString(), QString())),
              pick("V2Board 登录失败：响应数据为空", "VUzuzi 登录失败：响应数据为空"));
}

TEST_P(ApiGroupsTest, LoginUserThatIsNoObject)
{
    auto auth = factory.createAuthApi();
    // V2Board never looks at the user field, so a list there does no harm. The other family parses
    // it and refuses the whole login.
    http->reply(ok({{"auth_data", "jwt"}, {"user", Json::array()}}));
    if (v2board)
        EXPECT_EQ(await(auth->login(QString(), QString())), QStringLiteral("jwt"));
    else
        EXPECT_TRUE(failureOf(auth->login(QString(), QString())).startsWith(QStringLiteral("登录失败: ")));
}

TEST_P(ApiGroupsTest, EmailCodeBodyOrderAndTheFamiliesReadings)
{
    auto auth = factory.createAuthApi();
    http->reply(ok(false));
    // The extra fields are laid over the body. Their email replaces the one passed as an argument
    // but keeps the first place, although turnstile_token comes first in the extras.
    const bool sent =
        await(auth->sendEmailVerifyCode(QStringLiteral("a@b.c"), Json{{"turnstile_token", "t"}, {"email", "x@y.z"}}));
    EXPECT_EQ(last().path, QStringLiteral("/passport/comm/sendEmailVerify"));
    EXPECT_EQ(last().body->dump(), R"({"email":"x@y.z","turnstile_token":"t"})");
    // V2Board reads the envelope's success, VUzuzi the data.
    EXPECT_EQ(sent, v2board);
    // V2Board still sees success true in the envelope, while the other family insists on a real
    // boolean in data.
    http->reply(ok("yes"));
    if (v2board)
        EXPECT_TRUE(await(auth->sendEmailVerifyCode(QStringLiteral("a@b.c"))));
    else
        EXPECT_TRUE(failureOf(auth->sendEmailVerifyCode(QStringLiteral("a@b.c")))
                        .startsWith(QStringLiteral("发送邮箱验证码失败: ")));
}

TEST_P(ApiGroupsTest, RegistrationAndPasswordReset)
{
    auto auth = factory.createAuthApi();
    http->reply(ok({{"token", "sub"}, {"auth_data", "jwt"}}));
    // The empty email code and invite code are left out of the body; only non-empty ones are sent.
    EXPECT_TRUE(await(auth->registerUser(QStringLiteral("a@b.c"), QStringLiteral("pw"), Json{{"email", "x@y.z"}},
                                         QString(), QString())));
    EXPECT_EQ(last().body->dump(), R"({"email":"x@y.z","password":"pw"})");
    // Registration counts as done only if data is an object with a token. A bare true is not
    // enough, and neither are the three shapes in the loop below.
    http->reply(ok(true));
    EXPECT_FALSE(await(auth->registerUser(QStringLiteral("a@b.c"), QStringLiteral("pw"), Json::object(),
                                          QStringLiteral("123456"), QStringLiteral("INV"))));
    EXPECT_EQ(last().body->dump(), R"({"email":"a@b.c","password":"pw","invite_code":"INV","email_code":"123456"})");
    for (const Json &data : {Json::array({"token"}), Json(nullptr), Json{{"auth_data", "x"}}}) {
        http->reply(ok(data));
        EXPECT_FALSE(await(auth->registerUser(QString(), QString(), Json::object(), QString(), std::nullopt)));
    }

    http->reply(ok(true));
    EXPECT_TRUE(await(auth->forgotPassword(QStringLiteral("a@b.c"), QStringLiteral("123456"), QStringLiteral("new"))));
    EXPECT_EQ(last().path, QStringLiteral("/passport/auth/forget"));
    EXPECT_EQ(last().body->dump(), R"({"email":"a@b.c","password":"new","email_code":"123456"})");
    // A null success without any data reads as false and does not raise an error.
    http->reply({{"success", nullptr}});
    EXPECT_FALSE(await(auth->forgotPassword(QString(), QString(), QString())));

    const auto calls = http->calls.size();
    EXPECT_TRUE(await(auth->logout()));
    EXPECT_EQ(http->calls.size(), calls) << "signing out tells the panel nothing";
}

TEST_P(ApiGroupsTest, MailLinkOutcomes)
{
    auto auth = factory.createAuthApi();
    http->reply(ok(true));
    EXPECT_EQ(await(auth->sendLoginMailLink(QStringLiteral("a@b.c"))), MailLinkSendResult{});
    EXPECT_EQ(last().body->dump(), R"({"email":"a@b.c"})");

    struct Case {
        // The error the HTTP layer throws. Where no result is given, the call must pass this
        // exception on with its message unchanged.
        ApiException error;
        std::optional<MailLinkSendResult> result;
    };
    // A 404 means the panel lacks this feature. Status 429 means "too often", and so does the
    // wording "frequently" in any letter case, even under status 500. Any other 500 stays an
    // error.
    const std::vector<Case> cases = {
        {ApiException(QStringLiteral("Not Found"), 404), MailLinkSendResult{MailLinkSendOutcome::unavailable, {}}},
        {ApiException(QStringLiteral("稍后再试"), 429),
         MailLinkSendResult{MailLinkSendOutcome::tooFrequent, QStringLiteral("稍后再试")}},
        {ApiException(QStringLiteral("Sent Too FREQUENTLY"), 500),
         MailLinkSendResult{MailLinkSendOutcome::tooFrequent, QStringLiteral("Sent Too FREQUENTLY")}},
        {ApiException(QStringLiteral("Server error"), 500), std::nullopt},
    };
    for (const auto &c : cases) {
        http->fail(c.error);
        if (c.result)
            EXPECT_EQ(await(auth->sendLoginMailLink(QString())), *c.result) << c.error.message().toStdString();
        else
            EXPECT_EQ(failureOf<ApiException>(auth->sendLoginMailLink(QString())), c.error.message());
    }
}

TEST_P(ApiGroupsTest, MailVerifyCodeIsTrimmedEncodedAndChecked)
{
    auto auth = factory.createAuthApi();
    // An empty auth_data counts as missing, so the token is taken.
    http->reply(ok({{"auth_data", ""}, {"token", "sub"}}));
    EXPECT_EQ(await(auth->loginWithMailVerify(QStringLiteral("  a&b=c d "))), QStringLiteral("sub"));
    EXPECT_EQ(last().method, "GET");
    // The outer blanks are gone and the inner special characters are encoded: & becomes %26, =
    // becomes %3D and the space %20. Unencoded, the & would start a second query parameter.
    EXPECT_EQ(last().path, QStringLiteral("/passport/auth/token2Login?verify=a%26b%3Dc%20d"));
    // A number is accepted here and turned into text, unlike the numeric token in the password
    // login, which fails.
    http->reply(ok({{"auth_data", 42}}));
    EXPECT_EQ(await(auth->loginWithMailVerify(QStringLiteral("v"))), QStringLiteral("42"));
    http->reply(ok({{"auth_data", nullptr}, {"token", ""}}));
    EXPECT_EQ(failureOf<ApiException>(auth->loginWithMailVerify(QStringLiteral("v"))),
              QStringLiteral("登录令牌无效或已过期"));

    // A code of blanks is refused before anything is sent, so the number of requests must not
    // change.
    const auto calls = http->calls.size();
    EXPECT_EQ(failureOf<ParameterException>(auth->loginWithMailVerify(QStringLiteral("   "))),
              QStringLiteral("登录令牌为空"));
    EXPECT_EQ(http->calls.size(), calls);
}

// ---- User

TEST_P(ApiGroupsTest, UserSettingsLinksAndTheirReadings)
{
    auto user = factory.createUserApi();
    http->reply(ok(true));
    EXPECT_TRUE(await(user->updateUserInfo(Json{{"remind_traffic", 1}})));
    EXPECT_EQ(last().path, QStringLiteral("/user/update"));
    EXPECT_EQ(last().body->dump(), R"({"remind_traffic":1})");

    // Success is read from the new link: text gives true, while an empty text or missing data
    // gives false. Any other kind, such as the number 5, is a failure.
    http->reply(ok("https://panel/s/new"));
    EXPECT_TRUE(await(user->resetSecurity()));
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(last().path, QStringLiteral("/user/resetSecurity"));
    http->reply(ok(""));
    EXPECT_FALSE(await(user->resetSecurity()));
    http->reply({{"success", true}});
    EXPECT_EQ(await(user->resetSecurity()), false);
    http->reply(ok(5));
    EXPECT_TRUE(failureOf(user->resetSecurity()).startsWith(pick("V2Board 重置订阅链接失败: ", "重置订阅链接失败: ")));

    http->reply(ok("https://panel/#/login?verify=x"));
    EXPECT_EQ(await(user->getQuickLoginUrl()), QStringLiteral("https://panel/#/login?verify=x"));
    EXPECT_EQ(last().body->dump(), "{}");
    EXPECT_TRUE(last().extras.skipAuthError);
    // Null, an empty text and an object all count as "no link" and share one message in both
    // families.
    for (const Json &data : {Json(nullptr), Json(""), Json{{"url", "x"}}}) {
        http->reply(ok(data));
        EXPECT_EQ(failureOf<ApiException>(user->getQuickLoginUrl()), QStringLiteral("面板未返回网页版登录链接"));
    }
}

TEST_P(ApiGroupsTest, UserInfoWithoutDataIsAnAdapterError)
{
    auto user = factory.createUserApi();
    // Numbers may arrive as text and switches as numbers: "1024" becomes 1024 and 1 becomes true.
    http->reply(ok({{"email", "a@b.c"}, {"transfer_enable", "1024"}, {"banned", 1}}));
    const UserModel me = await(user->getUserInfo());
    EXPECT_EQ(last().path, QStringLiteral("/user/info"));
    EXPECT_EQ(me.email, QStringLiteral("a@b.c"));
    EXPECT_EQ(me.transferEnable, 1024);
    EXPECT_TRUE(me.banned);

    // Null data and data of the wrong shape fail differently: the first with a GeneralError, a
    // list with an ApiException under the family's prefix.
    http->reply(ok(nullptr));
    EXPECT_THROW(await(user->getUserInfo()), GeneralError);
    http->reply(ok(Json::array()));
    EXPECT_TRUE(
        failureOf<ApiException>(user->getUserInfo()).startsWith(pick("V2Board 用户信息失败：", "获取用户信息失败: ")));
}

TEST_P(ApiGroupsTest, SessionsAreAnOptionalFeature)
{
    auto user = factory.createUserApi();
    // The empty answer has the opposite shape of a filled one: V2Board sends an object keyed by
    // session and an empty list, the other family a list and an empty object. Neither may fail.
    http->reply(ok(v2board ? Json::array() : Json::object()));
    EXPECT_TRUE(await(user->getActiveSessions()).isEmpty());
    EXPECT_EQ(last().path, QStringLiteral("/user/getActiveSession"));
    EXPECT_TRUE(last().extras.skipAuthError);
    http->reply(v2board ? ok({{"g1", {{"ip", "1.2.3.4"}, {"login_at", 1700000000}}}})
                        : ok(Json::array({{{"id", 5}, {"name", "veskdev1|1.2.3.4|UA|x"}}})));
    const auto sessions = await(user->getActiveSessions());
    ASSERT_EQ(sessions.size(), 1);
    // For V2Board the address has a field of its own. For the other family it is the second part
    // of the name, between the first two bars.
    EXPECT_EQ(sessions[0].ip, QStringLiteral("1.2.3.4"));

    // The text "true" is not the boolean, so the removal counts as not done.
    http->reply(ok("true"));
    EXPECT_FALSE(await(user->removeActiveSession(QStringLiteral("5"))));
    EXPECT_EQ(last().body->dump(), R"({"session_id":"5"})");
    EXPECT_TRUE(last().extras.skipAuthError);
    http->reply(ok(true));
    EXPECT_TRUE(await(user->removeActiveSession(QStringLiteral("5"))));
}

TEST_P(ApiGroupsTest, CheckInNeverFailsForItsStatus)
{
    auto user = factory.createUserApi();
    // A panel without check-in answers 404, which is turned into a disabled status so that callers
    // need no error handling for it.
    http->fail(ApiException(QStringLiteral("Not Found"), 404));
    const CheckinStatus status = await(user->getCheckinStatus());
    EXPECT_FALSE(status.enabled);
    EXPECT_EQ(last().path, QStringLiteral("/user/checkin"));
    EXPECT_TRUE(last().extras.skipAuthError);

    http->reply({{"success", true}, {"message", "签到成功"}, {"data", true}});
    CheckinResult result = await(user->doCheckin());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("签到成功"));
    EXPECT_EQ(last().body->dump(), "{}");
    // The envelope reports success, but data decides: anything that is not true, like "no" here,
    // gives an unsuccessful result that keeps the panel's message.
    http->reply({{"success", true}, {"message", "今日已签到"}, {"data", "no"}});
    result = await(user->doCheckin());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("今日已签到"));
    // Unlike the status query, the check-in itself passes the panel's error on.
    http->fail(ApiException(QStringLiteral("今日已签到"), 500));
    EXPECT_EQ(failureOf<ApiException>(user->doCheckin()), QStringLiteral("今日已签到"));
}

// ---- Plans

const Json planJson = {{"id", 3.7},
                       {"transfer_enable", 100},
                       {"name", "Pro"},
                       {"tags", {"hot"}},
                       {"show", 1},
                       {"month_price", "990"},
                       {"year_price", 0},
                       {"capacity_limit", 5},
                       {"sell", 0},
                       {"renew", true},
                       {"reset_traffic_method", 1},
                       {"created_at", 1700000000}};

TEST_P(ApiGroupsTest, PlansInCurrencyUnitsWithTheFamiliesFields)
{
    auto plans = factory.createPlanApi();
    http->reply(ok(Json::array({planJson})));
    const auto list = await(plans->getPlans());
    EXPECT_EQ(last().path, QStringLiteral("/user/plan/fetch"));
    ASSERT_EQ(list.size(), 1);
    const PlanModel &p = list[0];
    // A fractional id is cut, so 3.7 becomes 3.
    EXPECT_EQ(p.id, 3);
    // The panel sends prices in hundredths, as numbers or text: "990" is 9.9. A price of 0 is kept
    // as 0.0, while a price not sent at all, like the one for a reset, is none.
    EXPECT_EQ(p.monthPrice, 9.9);
    EXPECT_EQ(p.yearPrice, 0.0);
    EXPECT_EQ(p.resetPrice, std::nullopt);
    EXPECT_TRUE(p.show);
    EXPECT_TRUE(p.renew);
    // V2Board panels are not read for these.
    EXPECT_EQ(p.tags.has_value(), !v2board);
    EXPECT_EQ(p.sell, v2board ? std::nullopt : std::optional<bool>(false));
    EXPECT_EQ(p.capacityLimit, v2board ? Json() : Json(5));
    EXPECT_EQ(p.createdAt.has_value(), !v2board);

    // Null data means no plans here and is not an error.
    http->reply(ok(nullptr));
    EXPECT_TRUE(await(plans->getPlans()).isEmpty());
    // A price may be text but an id may not, and one bad plan fails the whole list.
    Json textId = planJson;
    textId["id"] = "3";
    http->reply(ok(Json::array({textId})));
    EXPECT_TRUE(failureOf(plans->getPlans()).startsWith(pick("V2Board 获取套餐列表失败: ", "获取套餐列表失败: ")));
}

TEST_P(ApiGroupsTest, OnePlanFallsBackToTheList)
{
    auto plans = factory.createPlanApi();
    // The request for one plan is answered with a list too, from which the plan is picked.
    http->reply(ok(Json::array({planJson})));
    EXPECT_EQ(await(plans->getPlan(3))->name, QStringLiteral("Pro"));
    EXPECT_EQ(last().path, QStringLiteral("/user/plan/fetch?id=3"));

    // The answer to the first request is empty, so a second one fetches the full list. The path
    // checked below has no id any more.
    http->reply(ok(Json::array()));
    http->reply(ok(Json::array({planJson})));
    EXPECT_EQ(await(plans->getPlan(3))->id, 3);
    EXPECT_EQ(last().path, QStringLiteral("/user/plan/fetch"));

    // A failed first request falls back to the list as well. Plan 9 is not in it, which gives no
    // plan rather than an error.
    http->fail(NetworkException(QStringLiteral("Connection refused")));
    http->reply(ok(Json::array({planJson})));
    EXPECT_EQ(await(plans->getPlan(9)), std::nullopt);

    // Null data also leads to the second request. Its failure is not hidden, since no further
    // source is left.
    http->reply(ok(nullptr));
    http->fail(NetworkException(QStringLiteral("Connection refused")));
    EXPECT_THROW(await(plans->getPlan(3)), NetworkException) << "the list's own failure reaches the caller";
}

// ---- Orders, checkout and coupons

const Json orderJson = {{"plan_id", 1},
                        {"trade_no", "T1"},
                        {"total_amount", 1990},
                        {"period", "month_price"},
                        {"status", 0},
                        {"created_at", 0},
                        {"plan", {{"id", 1}, {"name", "Basic"}}}};

TEST_P(ApiGroupsTest, OrdersAndOneOrder)
{
    auto orders = factory.createOrderApi();
    http->reply(ok(Json::array({orderJson})));
    const auto list = await(orders->getOrders());
    ASSERT_EQ(list.size(), 1);
    // Order amounts stay in hundredths as sent, unlike plan prices: 1990 is not turned into 19.9.
    EXPECT_EQ(list[0].totalAmount, 1990.0);
    // Zero is a real time here, the start of the epoch, and is not treated as a missing date.
    EXPECT_EQ(list[0].createdAt, QDateTime::fromSecsSinceEpoch(0));
    EXPECT_EQ(list[0].orderPlan->name, QStringLiteral("Basic"));
    // An order list without data is a failure, whereas plans without data are an empty list.
    http->reply(ok(nullptr));
    EXPECT_TRUE(failureOf(orders->getOrders()).startsWith(pick("V2Board 获取订单列表失败: ", "获取订单列表失败: ")));

    http->reply(ok(orderJson));
    // The trade number is encoded before it enters the query; an unencoded & would cut it short.
    EXPECT_EQ(await(orders->getOrder(QStringLiteral("a b&c"))).tradeNo, QStringLiteral("T1"));
    EXPECT_EQ(last().path, QStringLiteral("/user/order/detail?trade_no=a%20b%26c"));
    // A trade number cannot reach another path or add query parameters.
    http->reply(ok(orderJson));
    await(orders->getOrder(QStringLiteral("../admin?x=1#")));
    EXPECT_EQ(last().path, QStringLiteral("/user/order/detail?trade_no=..%2Fadmin%3Fx%3D1%23"));
    http->reply(ok(nullptr));
    EXPECT_EQ(failureOf<ApiException>(orders->getOrder(QStringLiteral("T1"))),
              pick("V2Board 订单详情失败：响应数据为空", "获取订单详情失败: Unknown error"));
    // When data is a text in place of an order, that text becomes the reason in the message.
    http->reply(ok("gone"));
    EXPECT_EQ(failureOf<ApiException>(orders->getOrder(QStringLiteral("T1"))),
              pick("V2Board 订单详情失败：gone", "VUzuzi 订单详情失败：gone"));
}

TEST_P(ApiGroupsTest, CreatingAndCancellingOrders)
{
    auto orders = factory.createOrderApi();
    http->reply(ok("T9"));
    // The coupon is empty on purpose: V2Board leaves it out of the body, while the other family
    // sends it as it is, empty or null.
    EXPECT_EQ(await(orders->createOrder(1, QStringLiteral("month_price"), QString())), QStringLiteral("T9"));
    EXPECT_EQ(last().path, QStringLiteral("/user/order/save"));
    EXPECT_EQ(last().body->dump(), v2board ? R"({"plan_id":1,"period":"month_price"})"
                                           : R"({"plan_id":1,"period":"month_price","coupon_code":""})");
    http->reply(ok("T10"));
    // The amount of a deposit is added to the body only when it is given; the order above has
    // none.
    await(orders->createOrder(0, QStringLiteral("deposit"), std::nullopt, 5000));
    EXPECT_EQ(last().body->dump(),
              v2board ? R"({"plan_id":0,"period":"deposit","deposit_amount":5000})"
                      : R"({"plan_id":0,"period":"deposit","coupon_code":null,"deposit_amount":5000})");
    // A trade number sent as a number fails for V2Board and is turned into text by the other
    // family.
    http->reply(ok(12345));
    if (v2board)
        EXPECT_TRUE(failureOf(orders->createOrder(1, QString())).startsWith(QStringLiteral("V2Board 创建订单失败: ")));
    else
        EXPECT_EQ(await(orders->createOrder(1, QString())), QStringLiteral("12345"));
    http->reply(ok(nullptr));
    try {
        await(orders->createOrder(1, QString()));
        // Reached only if the call did not throw. It marks the test as failed without ending it.
        ADD_FAILURE();
    } catch (const GeneralError &e) {
        // This message is the same in both families and carries no family name.
        EXPECT_EQ(e.message(), QStringLiteral("Order creation failed: no data returned"));
    }

    // For V2Board a false in data means "not cancelled"; the other family answers true all the
    // same. Null data counts as cancelled in both.
    http->reply(ok(false));
    EXPECT_EQ(await(orders->cancelOrder(QStringLiteral("T9"))), !v2board);
    EXPECT_EQ(last().body->dump(), R"({"trade_no":"T9"})");
    http->reply(ok(nullptr));
    EXPECT_TRUE(await(orders->cancelOrder(QStringLiteral("T9"))));
}

TEST(OrderCheckout, AnswersBecomePaymentResults)
{
    struct Case {
        Json answer;
        PaymentResultModel expected;
    };
    const auto success = PaymentResultModel::success(std::nullopt, QStringLiteral("Payment successful"));
    // The type decides how data is read: -1 and 2 are success, 0 needs a text for the QR code and
    // 1 a text with an address. Unfit data or an unknown type gives a failed result with a
    // message, not an exception.
    const std::vector<Case> cases = {
        {{{"type", -1}, {"data", true}}, success},
        {{{"type", 2}, {"data", true}}, success},
        {{{"type", 0}, {"data", "qr"}}, PaymentResultModel::redirect(QStringLiteral("qr"), QStringLiteral("qrcode"))},
        {{{"type", 0}, {"data", ""}}, PaymentResultModel::failed(QStringLiteral("Invalid payment QR data"))},
        {{{"type", 1}, {"data", "https://pay"}},
         PaymentResultModel::redirect(QStringLiteral("https://pay"), QStringLiteral("url"))},
        {{{"type", 1}, {"data", true}}, PaymentResultModel::failed(QStringLiteral("Invalid payment redirect data"))},
        {{{"type", 3}, {"data", true}}, PaymentResultModel::failed(QStringLiteral("Unknown payment result type: 3"))},
    };
    for (const auto &c : cases) {
        const auto checkout = CheckoutResult::fromJson(c.answer);
        // Type 3 must pass this step as well, because the failed result for it is made by the
        // adapter below and not by the parser.
        ASSERT_TRUE(checkout) << c.answer.dump();
        EXPECT_EQ(PanelOrderAdapter::toPaymentResult(*checkout), c.expected) << c.answer.dump();
    }
}

TEST_P(ApiGroupsTest, CheckoutReadsTheFamiliesAnswerForms)
{
    auto orders = factory.createOrderApi();
    // Type and data stand beside success in the envelope, not inside data.
    http->reply({{"success", true}, {"type", 0}, {"data", "qr"}});
    EXPECT_EQ(await(orders->checkoutOrder(QStringLiteral("T1"), QStringLiteral("1"))),
              PaymentResultModel::redirect(QStringLiteral("qr"), QStringLiteral("qrcode")));
    EXPECT_EQ(last().path, QStringLiteral("/user/order/checkout"));
    EXPECT_EQ(last().body->dump(), R"({"trade_no":"T1","method":"1"})");

    // This reply has no type. V2Board refuses it, while the other family takes the bare text as an
    // address to open.
    http->reply(ok("https://pay"));
    if (v2board) {
        EXPECT_TRUE(failureOf(orders->checkoutOrder(QString(), QString()))
                        .startsWith(QStringLiteral("V2Board 提交支付失败: ")));
    } else {
        EXPECT_EQ(await(orders->checkoutOrder(QString(), QString())),
                  PaymentResultModel::redirect(QStringLiteral("https://pay"), QStringLiteral("url")));
        // An answer nested in data wins over the envelope: the outer type 1 would mean an address,
        // the inner 0 makes it a QR code.
        http->reply({{"success", true}, {"type", 1}, {"data", {{"type", 0}, {"data", "qr"}}}});
        EXPECT_EQ(await(orders->checkoutOrder(QString(), QString())),
                  PaymentResultModel::redirect(QStringLiteral("qr"), QStringLiteral("qrcode")));
        // The type has to be a number; "0" as text fails.
        http->reply({{"success", true}, {"type", "0"}, {"data", "qr"}});
        EXPECT_TRUE(
            failureOf(orders->checkoutOrder(QString(), QString())).startsWith(QStringLiteral("提交支付失败: ")));
    }
}

TEST_P(ApiGroupsTest, CouponCheck)
{
    auto orders = factory.createOrderApi();
    // Loosely typed on purpose: the id is text, 9.5 is rounded to 10, and "1, 2,,3" is split at
    // the commas, trimmed and rid of its empty part.
    http->reply(ok({{"id", "7"}, {"type", 2}, {"value", "9.5"}, {"limit_plan_ids", "1, 2,,3"}, {"show", 1}}));
    const auto coupon = await(orders->checkCoupon(QStringLiteral("SAVE"), 1, QStringLiteral("month_price")));
    EXPECT_EQ(last().path, QStringLiteral("/user/coupon/check"));
    EXPECT_EQ(last().body->dump(), R"({"code":"SAVE","plan_id":1,"period":"month_price"})");
    ASSERT_TRUE(coupon);
    EXPECT_EQ(coupon->id, 7);
    EXPECT_EQ(coupon->value, 10);
    EXPECT_EQ(coupon->limitPlanIds, QStringList({"1", "2", "3"}));
    EXPECT_TRUE(coupon->show);

    // Null data is a failed check for V2Board, but simply "no coupon" for the other family.
    http->reply(ok(nullptr));
    if (v2board)
        EXPECT_EQ(failureOf<ApiException>(orders->checkCoupon(QString(), 1, QString())),
                  QStringLiteral("V2Board 优惠券验证失败：响应数据为空"));
    else
        EXPECT_EQ(await(orders->checkCoupon(QString(), 1, QString())), std::nullopt);
    EXPECT_EQ(last().body->dump(), R"({"code":"","plan_id":1})") << "an empty period is not sent";
}

// ---- Payment methods, subscription, configuration, notices

TEST_P(ApiGroupsTest, PaymentMethodsNameTheMethodByTheFamiliesField)
{
    auto payment = factory.createPaymentApi();
    http->reply(ok(Json::array({{{"id", 3}, {"name", "Alipay"}, {"fee_percent", 1.5}, {"is_available", 0}}})));
    const auto methods = await(payment->getPaymentMethods());
    EXPECT_EQ(last().path, QStringLiteral("/user/order/getPaymentMethod"));
    ASSERT_EQ(methods.size(), 1);
    EXPECT_EQ(methods[0].id, QStringLiteral("3"));
    // V2Board identifies the method by its name, the other family by its id turned into text.
    EXPECT_EQ(methods[0].paymentMethod, pick("Alipay", "3"));
    EXPECT_EQ(methods[0].handlingFeePercent, 1.5);
    // A method that is listed counts as available; the 0 in the reply does not change that.
    EXPECT_TRUE(methods[0].isAvailable);
    // No data at all reads as an empty list, but an object in place of the list is a failure.
    http->reply({{"success", true}});
    EXPECT_TRUE(await(payment->getPaymentMethods()).isEmpty());
    http->reply(ok({{"id", 1}}));
    EXPECT_TRUE(
        failureOf(payment->getPaymentMethods()).startsWith(pick("V2Board 获取支付方式失败: ", "获取支付方式失败: ")));
}

TEST_P(ApiGroupsTest, SubscriptionAndItsUrl)
{
    auto subscription = factory.createSubscriptionApi();
    // Traffic figures may be text or fractions: "1024" becomes 1024, and 1.9 is cut to 1. A null
    // plan is no plan.
    http->reply(ok({{"u", "1024"}, {"d", 1.9}, {"expired_at", nullptr}, {"plan", nullptr}}));
    const SubscriptionModel s = await(subscription->getSubscription());
    EXPECT_EQ(last().path, QStringLiteral("/user/getSubscribe"));
    EXPECT_EQ(s.u, 1024);
    EXPECT_EQ(s.d, 1);
    EXPECT_EQ(s.plan, std::nullopt);
    // A subscription without an address gives an empty text and no error, so callers have to check
    // for it.
    http->reply(ok(Json::object()));
    EXPECT_EQ(await(subscription->getSubscribeUrl()), QString());
    http->reply(ok({{"subscribe_url", "https://s/x"}}));
    EXPECT_EQ(await(subscription->getSubscribeUrl()), QStringLiteral("https://s/x"));
    // Only the address is asked for, yet a list in place of the plan fails the call, since the
    // whole subscription is parsed first.
    http->reply(ok({{"plan", Json::array()}}));
    EXPECT_TRUE(failureOf(subscription->getSubscribeUrl())
                    .startsWith(pick("V2Board 获取订阅信息失败: ", "获取订阅信息失败: ")));
    http->reply(ok(nullptr));
    EXPECT_EQ(failureOf(subscription->getSubscription()),
              pick("V2Board 订阅信息失败：响应数据为空", "VUzuzi 订阅信息失败：响应数据为空"));
}

TEST_P(ApiGroupsTest, GuestConfiguration)
{
    auto config = factory.createConfigApi();
    // An empty object is a complete configuration: the threshold falls back to 0.5 and the suffix
    // list to empty.
    http->reply(ok(Json::object()));
    const ConfigModel c = await(config->getConfig());
    EXPECT_EQ(last().path, QStringLiteral("/guest/comm/config"));
    EXPECT_EQ(c.recaptchaV3ScoreThreshold, 0.5);
    EXPECT_TRUE(c.emailWhitelistSuffix.isEmpty());
    // The threshold must be a number. Text such as "0.7" fails the whole configuration instead of
    // falling back to the default.
    http->reply(ok({{"recaptcha_v3_score_threshold", "0.7"}}));
    EXPECT_TRUE(failureOf(config->getConfig()).startsWith(pick("V2Board 获取配置失败: ", "获取配置失败: ")));
    http->reply(ok(nullptr));
    EXPECT_EQ(failureOf(config->getConfig()),
              pick("V2Board 配置加载失败：响应数据为空", "VUzuzi 配置加载失败：响应数据为空"));
}

TEST_P(ApiGroupsTest, GuestConfigurationSwitchesAndSuffixesAsPanelsStoreThem)
{
    auto config = factory.createConfigApi();
    struct Case {
        Json value;
        bool on;
    };
    // On are true, the integer 1, and the texts "1" and "true" in any letter case. Everything else
    // in the table is off, including 1.0, which is no integer, and 2. None of these values makes
    // the call fail.
    const Case switches[] = {{1, true},
                             {"1", true},
                             {"TRUE", true},
                             {"true", true},
                             {true, true},
                             {0, false},
                             {2, false},
                             {"0", false},
                             {"yes", false},
                             {1.0, false},
                             {"2", false},
                             {nullptr, false},
                             {Json::array({1}), false}};
    for (const auto &c : switches) {
        // The four switches get the same value, so one that followed another rule would show up at
        // once.
        http->reply(ok({{"is_email_verify", c.value},
                        {"is_invite_force", c.value},
                        {"is_captcha", c.value},
                        {"is_recaptcha", c.value}}));
        const ConfigModel m = await(config->getConfig());
        EXPECT_EQ(m.isEmailVerify, c.on) << c.value.dump();
        EXPECT_EQ(m.isInviteForce, c.on) << c.value.dump();
        EXPECT_EQ(m.isCaptcha, c.on) << c.value.dump();
        EXPECT_EQ(m.isRecaptcha, c.on) << c.value.dump();
    }

    // A suffix stored as a number becomes text, and an integer threshold is accepted as 1.0.
    http->reply(ok({{"email_whitelist_suffix", Json::array({"qq.com", 163})}, {"recaptcha_v3_score_threshold", 1}}));
    const ConfigModel m = await(config->getConfig());
    EXPECT_EQ(m.emailWhitelistSuffix, QStringList({"qq.com", "163"}));
    EXPECT_EQ(m.recaptchaV3ScoreThreshold, 1.0);
}

TEST_P(ApiGroupsTest, NoticesAndPagedReplies)
{
    auto notices = factory.createNoticeApi();
    const Json notice = {{"id", 1}, {"title", "T"}, {"content", "C"}, {"show", 1}, {"tags", {"a"}}};
    http->reply(ok(Json::array({notice})));
    // Asking for value(0) gives a default notice when the list is empty, so the comparison fails
    // instead of reading out of range.
    EXPECT_EQ(await(notices->getNotices()).value(0).title, QStringLiteral("T"));
    EXPECT_EQ(last().path, QStringLiteral("/user/notice/fetch"));
    // A paged reply has its list one level deeper, inside a second data field. Only the
    // non-V2Board family unpacks it.
    http->reply(ok({{"data", Json::array({notice})}, {"total", 1}}));
    if (v2board)
        EXPECT_TRUE(failureOf(notices->getNotices()).startsWith(QStringLiteral("V2Board 获取公告列表失败: ")));
    else
        EXPECT_EQ(await(notices->getNotices()).size(), 1);
    http->reply(ok(nullptr));
    EXPECT_TRUE(await(notices->getNotices()).isEmpty());
}

// ---- Invitations and commission

TEST_P(ApiGroupsTest, InviteFiguresEndAsFiveItems)
{
    auto invite = factory.createInviteApi();
    const Json code = {{"user_id", 1}, {"code", "A"}, {"status", 1}, {"created_at", 1}, {"updated_at", 1}};
    // Four figures come in and both families end with five, the added one being 50 here.
    http->reply(ok({{"codes", Json::array({code})}, {"stat", Json::array({3, 50, 30, 20})}}));
    const InviteInfoModel info = await(invite->getInviteInfo());
    EXPECT_EQ(last().path, QStringLiteral("/user/invite/fetch"));
    ASSERT_EQ(info.codes.size(), 1);
    EXPECT_TRUE(info.codes[0].status);
    EXPECT_EQ(info.stat, v2board ? QList<qint64>({3, 50, 30, 20, 50}) : QList<qint64>({3, 50, 30, 20, 50}));

    // For V2Board, null data means no codes and no figures, so the figures may be fewer than five.
    // The other family treats it as an error.
    http->reply(ok(nullptr));
    if (v2board) {
        const InviteInfoModel empty = await(invite->getInviteInfo());
        EXPECT_TRUE(empty.codes.isEmpty());
        EXPECT_TRUE(empty.stat.isEmpty());
    } else {
        EXPECT_THROW(await(invite->getInviteInfo()), GeneralError);
    }

    // V2Board lets the network error through unchanged. The other family wraps it in an
    // ApiException that keeps the text behind a prefix and has no status code, so catching
    // NetworkException works for one family only.
    http->fail(NetworkException(QStringLiteral("Connection refused")));
    if (v2board) {
        EXPECT_THROW(await(invite->getInviteInfo()), NetworkException);
    } else {
        try {
            await(invite->getInviteInfo());
            ADD_FAILURE();
        } catch (const ApiException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Fetch invite codes failed: Connection refused"));
            EXPECT_EQ(e.code(), std::nullopt);
        }
    }
}

TEST_P(ApiGroupsTest, GeneratedCodeIsTheOneThatWasNotThereBefore)
{
    auto invite = factory.createInviteApi();
    const auto code = [](const char *text, qint64 created) {
        return Json{{"user_id", 1}, {"code", text}, {"status", 0}, {"created_at", created}, {"updated_at", created}};
    };
    // The fresh code carries the earlier creation time, 1600000000 against 1700000000. Picking the
    // latest date would return OLD; comparing the lists before and after gives NEW.
    const Json old = code("OLD", 1700000000), fresh = code("NEW", 1600000000);
    // Generating takes three requests, and the replies are queued in that order: the codes before,
    // the creation itself, the codes after.
    http->reply(ok({{"codes", Json::array({old})}, {"stat", Json::array({0, 0, 0, 0, 0})}}));
    http->reply(ok(true));
    http->reply(ok({{"codes", Json::array({old, fresh})}, {"stat", Json::array({0, 0, 0, 0, 0})}}));
    EXPECT_EQ(await(invite->generateInviteCode()), QStringLiteral("NEW"));
    // Has to stop the test when the count is off, because the lines below index into the calls.
    ASSERT_EQ(http->calls.size(), 3);
    EXPECT_EQ(http->calls[1].method, "GET");
    EXPECT_EQ(http->calls[1].path, QStringLiteral("/user/invite/save"));

    http->reply(ok({{"codes", Json::array({old})}, {"stat", Json::array()}}));
    http->reply(ok(true));
    // The list is empty after a creation that was reported as done, so there is no code to return
    // and the call has to fail.
    http->reply(ok({{"codes", Json::array()}, {"stat", Json::array()}}));
    EXPECT_EQ(failureOf<ApiException>(invite->generateInviteCode()),
              QStringLiteral("No invite code found after generation"));

    // Only this family checks the answer of the creation. A false ends the call there, so no third
    // reply is queued.
    if (!v2board) {
        http->reply(ok({{"codes", Json::array()}, {"stat", Json::array()}}));
        http->reply(ok(false));
        EXPECT_EQ(failureOf<ApiException>(invite->generateInviteCode()), QStringLiteral("Generate invite code failed"));
    }
}

TEST_P(ApiGroupsTest, AFailedLookUpBeforeGenerationStillGenerates)
{
    auto invite = factory.createInviteApi();
    const Json made = {{"user_id", 1}, {"code", "MADE"}, {"status", 0}, {"created_at", 1}, {"updated_at", 1}};
    // The first list serves only for comparison, so its failure does not stop the call. Without
    // it, the code found afterwards is taken as the new one.
    http->fail(NetworkException(QStringLiteral("Connection reset")));
    http->reply(ok(true));
    http->reply(ok({{"codes", Json::array({made})}, {"stat", Json::array({0, 0, 0, 0, 0})}}));
    EXPECT_EQ(await(invite->generateInviteCode()), QStringLiteral("MADE"));
    // The failed request is recorded too, which keeps the creation at index 1.
    ASSERT_EQ(http->calls.size(), 3);
    EXPECT_EQ(http->calls[1].path, QStringLiteral("/user/invite/save"));
}

TEST_P(ApiGroupsTest, CommissionPagesWithdrawalsAndTransfers)
{
    // Declared before the request is made, so the time stamp in the path can be compared exactly
    // with the clock's own time.
    vesk::test::VirtualClock clock;
    auto invite = factory.createInviteApi();
    const Json record = {{"id", 1}, {"order_amount", 1990}, {"trade_no", "T"}, {"get_amount", 199}, {"created_at", 1}};
    http->reply(ok(Json::array({record})));
    const auto page = await(invite->getCommissionDetails(2));
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(page[0].orderAmount, 1990);
    // The record holds no status, and the model fills in 2.
    EXPECT_EQ(page[0].commissionStatus, 2);
    // Only the non-V2Board family adds the current time in milliseconds as t. The page size is 10
    // in both.
    EXPECT_EQ(
        last().path,
        v2board
            ? QStringLiteral("/user/invite/details?current=2&page_size=10")
            : QStringLiteral("/user/invite/details?current=2&page_size=10&t=%1").arg(clock.now().toMSecsSinceEpoch()));
    // The nested list of a paged reply is accepted by one family only, as with the notices.
    http->reply(ok({{"data", Json::array({record})}}));
    if (v2board)
        EXPECT_TRUE(
            failureOf(invite->getCommissionDetails(1)).startsWith(QStringLiteral("V2Board 获取佣金详情失败: ")));
    else
        EXPECT_EQ(await(invite->getCommissionDetails(1)).size(), 1);
    Json noTrade = record;
    // The trade number is required, and one record without it fails the whole page.
    noTrade.erase("trade_no");
    http->reply(ok(Json::array({noTrade})));
    EXPECT_TRUE(failureOf(invite->getCommissionDetails(1))
                    .startsWith(pick("V2Board 获取佣金详情失败: ", "Fetch commission details failed: ")));

    struct Withdrawal {
        Json params;
        const char *body;
    };
    // The key withdraw_account wins over account, a missing account is sent as empty text, and the
    // number 12345 becomes text. The body always has the same two fields in the same order.
    for (const auto &w :
         {Withdrawal{{{"account", "me@pay"}}, R"({"withdraw_method":"alipay","withdraw_account":"me@pay"})"},
          Withdrawal{{{"account", "b"}, {"withdraw_account", "a"}},
                     R"({"withdraw_method":"alipay","withdraw_account":"a"})"},
          Withdrawal{Json::object(), R"({"withdraw_method":"alipay","withdraw_account":""})"},
          Withdrawal{{{"account", 12345}}, R"({"withdraw_method":"alipay","withdraw_account":"12345"})"}}) {
        http->reply(ok(true));
        EXPECT_TRUE(await(invite->withdrawCommission(QStringLiteral("alipay"), w.params)));
        EXPECT_EQ(last().path, QStringLiteral("/user/ticket/withdraw"));
        EXPECT_EQ(last().body->dump(), w.body);
    }

    // Amounts are turned into hundredths and rounded, not cut: 12.345 gives 1235 and 0.005 gives
    // 1, where cutting would give 1234 and 0.
    for (const auto &[amount, sent] : {std::pair{12.345, 1235}, {0.005, 1}, {10.0, 1000}}) {
        http->reply(ok(true));
        EXPECT_TRUE(await(invite->transferCommissionToBalance(amount)));
        EXPECT_EQ(last().path, QStringLiteral("/user/transfer"));
        EXPECT_EQ(last().body->dump(), Json({{"transfer_amount", sent}}).dump()) << amount;
    }
}

// Runs each fixture test once per family. The function puts the family's name into the test name;
// GoogleTest needs these names to be unique and made of letters, digits and underscores. A new
// family must be added here to be tested.
INSTANTIATE_TEST_SUITE_P(Families, ApiGroupsTest, ::testing::Values(PanelType::v2board, PanelType::vuzuzi),
                         [](const auto &info) { return toJsonName(info.param).toStdString(); });

} // namespace
} // namespace vesk::boardsdk
