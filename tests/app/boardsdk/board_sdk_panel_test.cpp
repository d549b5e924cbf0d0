#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "platform/secure_store_fake.h"
#include "runtime/json_depth.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

// The SDK's API groups against the stand-in panel, in both families: what each operation sends (method, path,
// query, body, headers) and how the panel's answers come back.
namespace vesk::boardsdk {
namespace {

using vesk::test::await;
using vesk::test::StubPanel;
using PanelJson = nlohmann::ordered_json;

// Header names are looked up in lower case, the form the callers pass. A header that was not sent
// comes back as a null string, so isEmpty() serves as the test for its absence.
QString requestHeader(const PanelJson &request, const char *name)
{
    const auto &headers = request["headers"];
    return headers.contains(name) ? QString::fromStdString(headers[name].get<std::string>()) : QString();
}
// The target is the path together with its query string, as the panel received it.
QString target(const PanelJson &request)
{
    return QString::fromStdString(request["target"].get<std::string>());
}

struct PanelFamily {
    const char *mode;
    const char *type;
};

class BoardSdkPanelTest : public ::testing::TestWithParam<PanelFamily> {
protected:
    void SetUp() override
    {
        // The provider is static state of HttpService and captures this fixture. It reads language
        // at the time of the call, so a test can change the language between two requests.
        HttpService::setContentLanguageProvider([this] { return language; });
    }
    void TearDown() override
    {
        // Disposed here while the panel and both stores still exist. The provider is cleared next,
        // since it would otherwise keep pointing at a destroyed fixture when the following test
        // starts.
        sdk.dispose();
        HttpService::setContentLanguageProvider({});
    }

    // Both hooks are empty by default; only the tests on path encoding and on switching address
    // pass one.
    void init(HttpService::PathEncoder encoder = {}, HttpService::NextBaseUrl next = {})
    {
        HttpConfig config;
        config.userAgent = QStringLiteral("Vesk-Test/1.0 (win)");
        // The base URL ends in a slash and the prefix begins with one, yet the targets checked in
        // the tests have a single slash there, so joining them is covered too.
        await(sdk.initialize(panel.baseUrl() + QLatin1Char('/'), QStringLiteral("/api/v1"), config, std::move(encoder),
                             std::move(next), {}, QString::fromLatin1(GetParam().type)));
    }
    // A failed ASSERT here leaves only this helper, not the test that called it. The login is
    // itself a recorded request, so it counts in panel.requests().
    void signIn()
    {
        ASSERT_TRUE(
            await(sdk.loginWithCredentials(QStringLiteral("demo@example.com"), QStringLiteral("demo-password"))));
    }
    // Needs at least one recorded request, as back() on an empty list is undefined.
    PanelJson lastRequest() { return panel.requests().back(); }
    bool vuzuzi() const { return QLatin1String(GetParam().mode) == QLatin1String("vuzuzi"); }

    StubPanel panel{QString::fromLatin1(GetParam().mode)};
    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs =
        PreferencesStore::empty(vesk::test::testHome() + QStringLiteral("/prefs.json"));
    // The SDK gets plain pointers to both stores, so they must be declared before it: members are
    // destroyed in reverse order, and the SDK has to go first.
    BoardSDK sdk{TokenStores{&secure, prefs.get()}};
    std::optional<QString> language = QStringLiteral("zh-CN");
};

TEST_P(BoardSdkPanelTest, PublicPathsGoWithoutTheTokenAndTheRestWithTheFamilysForm)
{
    init();
    signIn();
    // The two families store different forms: the VUzuzi token carries its "Bearer " prefix in the
    // store, the others are stored without it.
    const QString stored = secure.values.value(QStringLiteral("vuzuzi_token"));
    EXPECT_EQ(stored.startsWith(QLatin1String("Bearer ")), vuzuzi()) << stored.toStdString();

    // The seven public paths, each with a token at hand.
    await(sdk.config()->getConfig());
    await(sdk.auth()->sendEmailVerifyCode(QStringLiteral("new@example.com"), Json{{"captcha", "c"}}));
    await(sdk.auth()->registerUser(QStringLiteral("new@example.com"), QStringLiteral("new-password"), Json::object(),
                                   QStringLiteral("123456"), std::nullopt));
    await(sdk.auth()->forgotPassword(QStringLiteral("new@example.com"), QStringLiteral("123456"),
                                     QStringLiteral("other-password")));
    await(sdk.sendLoginMailLink(QStringLiteral("demo@example.com")));
    EXPECT_TRUE(await(sdk.loginWithMailVerify(QStringLiteral("mail-link-verify"))));
    // A copy, so later calls do not change it. The sign-in is entry 0 and the calls above follow
    // in order: config 1, email code 2, registration 3, password reset 4, mail link 5, mail login
    // 6.
    const auto publicRequests = panel.requests();
    ASSERT_EQ(publicRequests.size(), 7u);
    for (const auto &request : publicRequests) {
        EXPECT_TRUE(requestHeader(request, "authorization").isEmpty()) << request["target"];
        EXPECT_EQ(requestHeader(request, "accept"), QStringLiteral("application/json"));
        EXPECT_EQ(requestHeader(request, "user-agent"), QStringLiteral("Vesk-Test/1.0 (win)"));
        EXPECT_EQ(requestHeader(request, "content-language"), QStringLiteral("zh-CN"));
    }
    EXPECT_EQ(target(publicRequests[2]), QStringLiteral("/api/v1/passport/comm/sendEmailVerify"));
    // Bodies are compared as text, so the order of the keys counts: the extra fields come after
    // the email.
    EXPECT_EQ(publicRequests[2]["body"], R"({"email":"new@example.com","captcha":"c"})");
    // The empty extra object and the std::nullopt argument leave no trace in the body, not even a
    // null value.
    EXPECT_EQ(publicRequests[3]["body"],
              R"({"email":"new@example.com","password":"new-password","email_code":"123456"})");
    EXPECT_EQ(target(publicRequests[6]), QStringLiteral("/api/v1/passport/auth/token2Login?verify=mail-link-verify"));

    const UserModel me = await(sdk.user()->getUserInfo());
    EXPECT_EQ(me.email, QStringLiteral("demo@example.com"));
    // Read again instead of reusing stored, because the mail link login has signed in a second
    // time since.
    const QString token = secure.values.value(QStringLiteral("vuzuzi_token"));
    EXPECT_EQ(requestHeader(lastRequest(), "authorization"), token) << "a VUzuzi token already names Bearer";

    // A bare token gets "Bearer " in front on VUzuzi panels only.
    await(sdk.saveToken(QStringLiteral("bare")));
    // The panel does not know this token and refuses the call, but it has recorded the request, so
    // the header can still be checked.
    EXPECT_THROW(await(sdk.user()->getUserInfo()), ApiException);
    EXPECT_EQ(requestHeader(lastRequest(), "authorization"),
              vuzuzi() ? QStringLiteral("Bearer bare") : QStringLiteral("bare"));
}

TEST_P(BoardSdkPanelTest, ErrorsComeInTheRequestedLanguageWithTheFamilysStatus)
{
    init();
    for (const auto &[lang, text] : {std::pair{"zh-CN", "邮箱或密码错误"}, {"en-US", "Incorrect email or password"}}) {
        language = QString::fromLatin1(lang);
        // EXPECT_THROW could not look at the message and code, hence the try block; ADD_FAILURE is
        // reached only if nothing was thrown.
        try {
            await(sdk.loginWithCredentials(QStringLiteral("demo@example.com"), QStringLiteral("wrong-password")));
            ADD_FAILURE();
        } catch (const ApiException &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(text));
            EXPECT_EQ(e.code(), vuzuzi() ? 400 : 500);
        }
    }
    EXPECT_FALSE(secure.values.contains(QStringLiteral("vuzuzi_token")));
}

TEST_P(BoardSdkPanelTest, RejectedTokensSignOutExceptOnOptionalFeatures)
{
    init();
    signIn();
    // The event source is a shared instance. The spy is attached after the sign-in and counts from
    // zero.
    QSignalSpy events(&BoardAuthEvents::instance(), &BoardAuthEvents::unauthorized);
    panel.script({{"GET /api/v1/user/checkin", {{"status", 403}, {"json", {{"message", "未登录或登陆已过期"}}}}},
                  {"GET /api/v1/user/getActiveSession", {{"status", 401}, {"json", {{"message", "Unauthenticated."}}}}},
                  {"GET /api/v1/user/info", {{"status", 401}, {"json", {{"message", "Unauthenticated."}}}}}});
    // A refused check-in query reads as "not enabled" instead of throwing. The session list does
    // throw, but neither of them drops the token or emits the signal.
    EXPECT_FALSE(await(sdk.user()->getCheckinStatus()).enabled);
    EXPECT_THROW(await(sdk.user()->getActiveSessions()), AuthException);
    EXPECT_EQ(events.count(), 0);
    EXPECT_TRUE(secure.values.contains(QStringLiteral("vuzuzi_token")));

    // The same 401 reply as for the session list, but on a path that is not optional: the token is
    // removed and the signal is emitted once.
    EXPECT_THROW(await(sdk.user()->getUserInfo()), AuthException);
    EXPECT_EQ(events.count(), 1);
    EXPECT_FALSE(secure.values.contains(QStringLiteral("vuzuzi_token")));

    // A 403 with the panel's JSON: the token the panel does not know is forgotten as well.
    panel.script({{"GET /api/v1/user/info", nullptr}});
    await(sdk.saveToken(QStringLiteral("unknown")));
    try {
        await(sdk.user()->getUserInfo());
        ADD_FAILURE();
    } catch (const ApiException &e) {
        EXPECT_EQ(e.code(), 403);
        EXPECT_EQ(e.message(), QStringLiteral("未登录或登陆已过期"));
    }
    EXPECT_EQ(events.count(), 2);
    EXPECT_EQ(await(sdk.tokenManager()->getToken()), std::nullopt);
}

TEST_P(BoardSdkPanelTest, RepliesNestedTooDeeplyFailLikeMalformedOnes)
{
    init();
    signIn();
    // The user record with its "telegram_id" nested so that the whole reply is `depth` levels deep.
    const auto reply = [](int depth) {
        // The outer object and "data" take two levels, and the brackets supply the rest: depth 4
        // gives [[7]]. A depth below 2 would wrap around to a huge size.
        const auto levels = std::size_t(depth - 2);
        return R"({"data":{"email":"deep@example.com","telegram_id":)" + std::string(levels, '[') + "7" +
               std::string(levels, ']') + "}}";
    };
    const auto answer = [this](const std::string &body) {
        panel.script(
            {{"GET /api/v1/user/info", {{"status", 200}, {"body", body}, {"contentType", "application/json"}}}});
    };
    // Exactly at the limit, which must still be accepted; the loop below starts one level beyond
    // it.
    answer(reply(json::maxDepth));
    const UserModel me = await(sdk.user()->getUserInfo());
    EXPECT_EQ(me.email, QStringLiteral("deep@example.com"));
    // The nested value is kept as text: one opening and one closing bracket per level plus the 7,
    // so two levels would give [[7]], 5 characters.
    EXPECT_EQ(me.telegramId->size(), 2 * (json::maxDepth - 2) + 1);
    // In turn: a reply cut off in the middle, one a single level too deep, and one far beyond the
    // limit. All three must end in the same exception type.
    for (const std::string &body : {std::string(R"({"data":{"email":"deep@example.com","telegram_id":[)"),
                                    reply(json::maxDepth + 1), reply(100'000)}) {
        answer(body);
        EXPECT_THROW(await(sdk.user()->getUserInfo()), ApiException) << body.size() << " bytes";
    }
}

TEST_P(BoardSdkPanelTest, TooManyRequestsEitherFailsOrSwitchesAddress)
{
    // Counts how often the SDK asks for another address. The callback answers std::nullopt,
    // meaning there is none, so the call that triggered it still fails.
    int lookups = 0;
    init({}, [&lookups]() -> Task<std::optional<QString>> {
        ++lookups;
        co_return std::nullopt;
    });
    // The panel's own 429 (a business answer) fails the call as it is.
    panel.script({{"POST /api/v1/passport/auth/login",
                   {{"status", 429}, {"json", {{"status", "fail"}, {"message", "密码错误次数过多，请稍后再试"}}}}},
                  {"GET /api/v1/user/plan/fetch", {{"status", 429}, {"body", "<html>rate limited</html>"}}}});
    try {
        await(sdk.loginWithCredentials(QStringLiteral("demo@example.com"), QStringLiteral("demo-password")));
        ADD_FAILURE();
    } catch (const ApiException &e) {
        EXPECT_EQ(e.code(), 429);
        EXPECT_EQ(e.message(), QStringLiteral("密码错误次数过多，请稍后再试"));
    }
    // Both scripted replies have status 429 and differ in the body: JSON with a status and message
    // counts as the panel's own answer, the HTML page does not.
    EXPECT_EQ(lookups, 0);
    // A 429 from something in between asks for another panel address.
    EXPECT_THROW(await(sdk.plan()->getPlans()), ApiException);
    EXPECT_EQ(lookups, 1);
}

TEST_P(BoardSdkPanelTest, PathEncoderSeesThePlainPathAndDecidesWhatIsSent)
{
    QStringList plain;
    // Each call gets a numbered path, 1 then 2, unrelated to the plain one. The encoder receives
    // the path without the "/api/v1" prefix and returns it with the prefix included.
    init([&plain](QString path) -> Task<QString> {
        plain << path;
        co_return QStringLiteral("/api/v1/mw/") + QString::number(plain.size());
    });
    const PanelJson login = {{"data", {{"auth_data", "Bearer x.y.z"}}}};
    const PanelJson empty = {{"data", PanelJson::array()}};
    // Scripted under the encoded paths, since those are what the panel sees.
    panel.script({{"POST /api/v1/mw/1", {{"json", login}}}, {"GET /api/v1/mw/2", {{"json", empty}}}});
    signIn();
    await(sdk.invite()->getCommissionDetails(3));
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[0], QStringLiteral("/passport/auth/login"));
    // The query is part of what the encoder receives. Only the beginning is compared because
    // VUzuzi requests carry a further "&t=" parameter.
    EXPECT_TRUE(plain[1].startsWith(QStringLiteral("/user/invite/details?current=3&page_size=10")));
    const auto requests = panel.requests();
    EXPECT_EQ(target(requests[0]), QStringLiteral("/api/v1/mw/1"));
    EXPECT_TRUE(requestHeader(requests[0], "authorization").isEmpty()) << "public by its plain path";
    EXPECT_EQ(target(requests[1]), QStringLiteral("/api/v1/mw/2"));
    EXPECT_FALSE(requestHeader(requests[1], "authorization").isEmpty());
}

TEST_P(BoardSdkPanelTest, AccountPagesReadTheirRecords)
{
    init();
    signIn();
    const SubscriptionModel subscription = await(sdk.subscription()->getSubscription());
    // 100 GiB in bytes. The LL matters: the product, 107374182400, does not fit in 32 bits.
    EXPECT_EQ(subscription.transferEnable, 100LL * 1073741824);
    EXPECT_EQ(subscription.plan->name, QStringLiteral("Basic"));
    EXPECT_EQ(subscription.deviceLimit.has_value(), vuzuzi());
    EXPECT_TRUE(subscription.expiredAt > QDateTime::currentDateTime());
    const QString url = await(sdk.subscription()->getSubscribeUrl());
    EXPECT_TRUE(url.contains(QLatin1String("/api/v1/client/subscribe?token=demo-subscribe-token")));

    const auto plans = await(sdk.plan()->getPlans());
    ASSERT_EQ(plans.size(), 3);
    EXPECT_EQ(plans[0].monthPrice, 15.0);
    EXPECT_EQ(plans[0].tags.has_value(), vuzuzi());
    EXPECT_EQ(await(sdk.plan()->getPlan(2))->name, QStringLiteral("Pro"));
    EXPECT_EQ(target(lastRequest()), QStringLiteral("/api/v1/user/plan/fetch?id=2"));
    // An id the panel does not list gives an empty result, not an exception.
    EXPECT_EQ(await(sdk.plan()->getPlan(99)), std::nullopt);

    const auto methods = await(sdk.payment()->getPaymentMethods());
    ASSERT_EQ(methods.size(), 3);
    EXPECT_EQ(methods[0].handlingFeePercent, 0.6);
    EXPECT_EQ(methods[0].paymentMethod, vuzuzi() ? QStringLiteral("1") : QStringLiteral("支付宝"));

    const auto notices = await(sdk.notice()->getNotices());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].tags, QStringList({QStringLiteral("公告")}));

    const ConfigModel config = await(sdk.config()->getConfig());
    EXPECT_TRUE(config.isEmailVerify);
    EXPECT_EQ(config.captchaType, vuzuzi() ? QStringLiteral("recaptcha") : QString());

    EXPECT_TRUE(await(sdk.user()->updateUserInfo(Json{{"remind_expire", 0}})));
    EXPECT_EQ(lastRequest()["body"], R"({"remind_expire":0})");
    EXPECT_TRUE(await(sdk.user()->getQuickLoginUrl()).contains(QLatin1String("verify=")));
    const auto sessions = await(sdk.user()->getActiveSessions());
    ASSERT_FALSE(sessions.isEmpty());
    EXPECT_EQ(sessions[0].ip, QStringLiteral("127.0.0.1"));
    // VUzuzi sessions leave open whether they are the current one, which is kept apart from false.
    EXPECT_EQ(sessions[0].isCurrent, vuzuzi() ? std::nullopt : std::optional<bool>(true));
    EXPECT_TRUE(await(sdk.user()->removeActiveSession(sessions[0].id)));
    EXPECT_EQ(lastRequest()["body"], Json({{"session_id", sessions[0].id}}).dump());
    // That was this client's own session: sign in again.
    EXPECT_THROW(await(sdk.user()->getUserInfo()), ApiException);
    signIn();
    EXPECT_TRUE(await(sdk.user()->resetSecurity()));
    // The reset gives out a new subscription address, while the sign-in stays usable for this
    // call.
    EXPECT_NE(await(sdk.subscription()->getSubscribeUrl()), url);

    EXPECT_TRUE(await(sdk.user()->getCheckinStatus()).enabled);
    const CheckinResult checkin = await(sdk.user()->doCheckin());
    EXPECT_TRUE(checkin.success);
    EXPECT_EQ(checkin.streak, 3);
    EXPECT_THROW(await(sdk.user()->doCheckin()), ApiException) << "once a day";
}

TEST_P(BoardSdkPanelTest, OrderLifecycleWithCouponsAndCheckout)
{
    init();
    signIn();
    auto orders = sdk.order();
    const auto coupon = await(orders->checkCoupon(QStringLiteral("SAVE10"), 1, QStringLiteral("month_price")));
    ASSERT_TRUE(coupon);
    EXPECT_EQ(coupon->type, 2);
    EXPECT_EQ(lastRequest()["body"], R"({"code":"SAVE10","plan_id":1,"period":"month_price"})");
    // An unknown code throws; it does not come back as an empty coupon.
    EXPECT_THROW(await(orders->checkCoupon(QStringLiteral("NOPE"), 1, std::nullopt)), ApiException);

    const QString tradeNo = await(orders->createOrder(1, QStringLiteral("month_price"), QStringLiteral("SAVE10")));
    EXPECT_EQ(lastRequest()["body"], vuzuzi() ? R"({"plan_id":1,"period":"month_price","coupon_code":"SAVE10"})"
                                              : R"({"plan_id":1,"period":"month_price","coupon_code":"SAVE10"})");
    const OrderModel order = await(orders->getOrder(tradeNo));
    // 15.00 less 10 %, less the demo user's balance of 12.50, which the panel spends first.
    EXPECT_EQ(order.totalAmount, 100.0) << "hundredths as the panel sends them";
    EXPECT_EQ(order.status, 0);
    EXPECT_EQ(order.orderPlan->id, 1);

    const PaymentResultModel qr = await(orders->checkoutOrder(tradeNo, QStringLiteral("1")));
    ASSERT_NE(qr.as<PaymentResultRedirect>(), nullptr);
    EXPECT_EQ(qr.as<PaymentResultRedirect>()->method, QStringLiteral("qrcode"));
    // The payment goes on: processing, then completed.
    auto http = sdk.httpService();
    for (const int status : {1, 3}) {
        const Json check = await(http->getRequest(QStringLiteral("/user/order/check?trade_no=") + tradeNo));
        EXPECT_EQ(check["data"], status);
    }
    // value(0) yields a default order if the list is empty, so the check fails without reading out
    // of range.
    EXPECT_EQ(await(orders->getOrders()).value(0).status, 3);
    EXPECT_THROW(await(orders->cancelOrder(tradeNo)), ApiException) << "only pending orders";

    const QString second = await(orders->createOrder(2, QStringLiteral("year_price")));
    const PaymentResultModel page = await(orders->checkoutOrder(second, QStringLiteral("3")));
    ASSERT_NE(page.as<PaymentResultRedirect>(), nullptr);
    EXPECT_EQ(page.as<PaymentResultRedirect>()->method, QStringLiteral("url"));
    // Checking out with a redirect leaves the order pending until the payment is checked, so it
    // can still be cancelled; status 2 then marks it as cancelled.
    EXPECT_TRUE(await(orders->cancelOrder(second)));
    EXPECT_EQ(await(orders->getOrder(second)).status, 2);

    const QString free = await(orders->createOrder(3, QStringLiteral("month_price")));
    // Here checkout finishes at once: a success result with no redirect to follow.
    EXPECT_EQ(await(orders->checkoutOrder(free, QStringLiteral("1"))),
              PaymentResultModel::success(std::nullopt, QStringLiteral("Payment successful")));
}

TEST_P(BoardSdkPanelTest, InvitationsAndCommission)
{
    init();
    signIn();
    auto invite = sdk.invite();
    const InviteInfoModel before = await(invite->getInviteInfo());
    ASSERT_EQ(before.codes.size(), 1);
    EXPECT_EQ(before.stat.size(), 5);
    EXPECT_EQ(before.totalInvites(), 2);

    // The panel lists the new code last: the code returned is the new one, not the first listed.
    const QString code = await(invite->generateInviteCode());
    EXPECT_NE(code, QStringLiteral("DEMO0001"));
    const InviteInfoModel after = await(invite->getInviteInfo());
    EXPECT_EQ(after.codes.size(), 2);
    EXPECT_EQ(after.codes.last().code, code);

    const auto details = await(invite->getCommissionDetails(1));
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details[0].getAmount, 1500);
    const QString detailsTarget = target(lastRequest());
    EXPECT_TRUE(detailsTarget.startsWith(QStringLiteral("/api/v1/user/invite/details?current=1&page_size=10")));
    EXPECT_EQ(detailsTarget.contains(QLatin1String("&t=")), vuzuzi());

    // The amount is given in whole units and sent in hundredths, rounded: 12.345 becomes 1234.5
    // and is sent as 1235, where cutting off would give 1234.
    EXPECT_TRUE(await(invite->transferCommissionToBalance(12.345)));
    EXPECT_EQ(lastRequest()["body"], R"({"transfer_amount":1235})");
    // The balance is in hundredths too: the demo user's 12.50 plus the transfer, 2485 in all.
    EXPECT_EQ(await(sdk.user()->getUserInfo()).balance, 1250 + 1235);
    EXPECT_THROW(await(invite->transferCommissionToBalance(1e6)), ApiException);

    EXPECT_TRUE(await(invite->withdrawCommission(QStringLiteral("alipay"), Json{{"account", "me@pay"}})));
    EXPECT_EQ(lastRequest()["body"], R"({"withdraw_method":"alipay","withdraw_account":"me@pay"})");
    // The withdrawal request shows up as a ticket, the only one on this new panel.
    const auto tickets = await(sdk.ticket()->getTickets());
    ASSERT_EQ(tickets.size(), 1);
    EXPECT_EQ(tickets[0].level, 2);
}

// The suffix comes from type, because gtest needs unique names and the "v2board" mode appears
// twice. Types must stay alphanumeric to be valid in a test name.
INSTANTIATE_TEST_SUITE_P(Families, BoardSdkPanelTest,
                         ::testing::Values(PanelFamily{"v2board", "v2board"}, PanelFamily{"vuzuzi", "vuzuzi"},
                                           PanelFamily{"v2board", "xv2b"}),
                         [](const auto &info) { return std::string(info.param.type); });

} // namespace
} // namespace vesk::boardsdk
