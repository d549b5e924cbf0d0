/*
 * Exercises the subscription service without a network, by installing hooks for the fetch, the
 * endpoint race and the signed-in account's subscribe URL. The fixture builds a configuration
 * whose entries offer a plain and an encrypted endpoint, and the fake server answers by endpoint
 * and records each request it sees. Tests run the service's tasks on a virtual clock, then check
 * both the result and the recorded requests, since the number and target of the fetches matter as
 * much as the data. Hooks, configuration and key are process-wide and are put back after each
 * test.
 */
#include "account/config/board_config.h"
#include "account/features/subscription/services/encrypted_subscription_service.h"
#include "common/app_localizations.h"
#include "common/yaml_to_json.h"
#include "l10n/locale_name.h"
#include "log/log_sanitizer.h"
#include "subscription_test_support.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

// The encrypted subscription service: endpoint choice, the three attempts, decryption and the rule that a failed
// encrypted route never falls back to the plain one.
namespace vesk::account {
namespace {

using subtest::FakeServer;
using S = EncryptedSubscriptionService;

// Sixteen characters is the shortest token accepted from a URL path, so one character fewer is
// enough for the rejection case further down. The two endpoints are what the path templates in
// installConfig give for this token and must change along with it.
const QString token = QStringLiteral("0123456789abcdef");
const QString encryptedEndpoint = QStringLiteral("https://sub.example/encrypt/0123456789abcdef");
const QString plainEndpoint = QStringLiteral("https://sub.example/s/0123456789abcdef");

class EncryptedServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoardDecryptHelper::setActiveKey(QStringLiteral("AbCdEfGhIjKlMnOpQrStUv12"));
        // Pins the language, so that localised messages do not depend on the machine running the
        // test.
        AppLocalizations::load(*Locale::parse(u"en"));
        installConfig(1);
        S::Hooks hooks;
        hooks.fetch = server.fetch();
        // Records which token was raced and for which kind of endpoint, "/e" for encrypted and
        // "/p" for plain. The answer uses a host that is in no configured entry, so a fetch from
        // it can only come from the race.
        hooks.fastestUrl = [this](QString t, bool encrypt) -> Task<std::optional<QString>> {
            raced << (t + (encrypt ? QStringLiteral("/e") : QStringLiteral("/p")));
            co_return std::optional<QString>(QStringLiteral("https://fast.example/") +
                                             (encrypt ? QStringLiteral("encrypt/") : QStringLiteral("s/")) + t);
        };
        // Reads the member when called, so a test can change the subscribe URL between two runs
        // without installing the hooks again.
        hooks.loadSubscription = [this]() -> Task<boardsdk::SubscriptionModel> {
            boardsdk::SubscriptionModel model;
            model.subscribeUrl = subscribeUrl;
            co_return model;
        };
        S::setHooks(hooks);
    }
    void TearDown() override
    {
        // The hooks capture the fixture, so they have to be removed before its members go away.
        S::setHooks({});
        BoardConfig::install(nullptr);
        BoardDecryptHelper::setActiveKey(BoardDecryptHelper::defaultKey());
    }
    // Installs a new configuration in place of the current one, with the given number of
    // subscription entries. With withSection false the panels remain but the subscription section
    // is missing altogether.
    void installConfig(int entries, bool withSection = true)
    {
        BoardConfig::install(std::make_shared<BoardConfigAccessor>(QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"),
                                                                   ConfigurationParser{}, nullptr));
        Json panels = Json::array();
        panels.push_back({{"url", "https://panel.example"}, {"description", "panel"}});
        Json urls = Json::array();
        for (int i = 0; i < entries; ++i) {
            // The first host has no number, the next is sub1.example and so on. The fixed endpoint
            // constants therefore always match entry 0.
            const std::string host = i == 0 ? "https://sub.example" : "https://sub" + std::to_string(i) + ".example";
            // Each entry supports both routes, so the encrypt argument of a call alone decides
            // which path is taken.
            urls.push_back(
                {{"url", host},
                 {"description", "s"},
                 {"supportEncrypt", true},
                 {"endpoints",
                  {{"v1", {{"path", "/s/{token}"}}}, {"v2", {{"path", "/encrypt/{token}"}, {"isEncrypt", true}}}}}});
        }
        Json document{{"panels", {{"vuzuzi", panels}}}};
        if (withSection)
            document["subscription"] = {{"urls", urls}, {"enableEncrypt", true}};
        vesk::test::await(BoardConfig::loadParsedConfig(document));
    }
    // Drives the task on the virtual clock, so retry pauses and the 30-second timeout pass without
    // real waiting.
    template <class T> T run(Task<T> task) { return vesk::test::await(std::move(task), &clock); }

    vesk::test::VirtualClock clock;
    FakeServer server;
    QStringList raced;
    // Carries the same token as a query parameter, so a lookup through the account leads to the
    // same endpoints as passing the token directly.
    std::optional<QString> subscribeUrl =
        QStringLiteral("https://panel.example/api/v1/client/subscribe?token=") + token;
};

TEST_F(EncryptedServiceTest, ThreeFailedAnswersWaitTwoThenFourSeconds)
{
    server.behaviours[encryptedEndpoint] = FakeServer::status(503);
    const DataResult r = run(S::fetchEncryptedData(encryptedEndpoint));
    EXPECT_EQ(r.error, QStringLiteral("HTTP请求失败: 503"));
    ASSERT_EQ(server.seen.size(), 3);
    // The failures come back at once, so the gaps between requests are the pauses alone: the
    // attempts start at 0, 2000 and 6000 ms.
    EXPECT_EQ(server.seen[1].at - server.seen[0].at, 2000);
    EXPECT_EQ(server.seen[2].at - server.seen[1].at, 4000);
    EXPECT_EQ(server.seen[0].timeoutMs, 30000);
    EXPECT_EQ(server.seen[0].accept, QStringLiteral("*/*"));
    EXPECT_FALSE(subtest::flagOf(server.seen[0].url).isEmpty());
    EXPECT_FALSE(server.seen[0].proxy);
}

TEST_F(EncryptedServiceTest, FailureKindsOfTheLastAttempt)
{
    struct Case {
        FakeServer::Behaviour behaviour;
        QString error;
    };
    // The first answer takes 40,000 ms against a timeout of 30,000 ms. The third arrives in time
    // with status 200, but its two bytes are not valid UTF-8, so decoding fails. All three kinds
    // are worth another attempt and are retried like a bad status.
    const Case cases[] = {
        {FakeServer::ok("x", 40000), QStringLiteral("请求超时")},
        {FakeServer::refused(), QStringLiteral("请求异常: SocketException: Connection refused")},
        {FakeServer::Behaviour{200, QByteArray("\xff\xfe", 2), {}, 0, {}, {}},
         QStringLiteral("请求异常: FormatException")},
    };
    for (const Case &c : cases) {
        // The request log keeps growing across cases, so it is emptied to make the count of three
        // belong to this case.
        server.seen.clear();
        server.behaviours[encryptedEndpoint] = c.behaviour;
        const DataResult r = run(S::fetchEncryptedData(encryptedEndpoint));
        EXPECT_FALSE(r.success);
        // Only the beginning is compared, as an exception's text may go on with further details.
        EXPECT_TRUE(r.error->startsWith(c.error)) << r.error->toStdString();
        EXPECT_EQ(server.seen.size(), 3);
    }
}

// The same body would come again: a subscription over the size cap fails at once, naming the refusal.
TEST_F(EncryptedServiceTest, ABodyOverTheSizeCapIsNotFetchedAgain)
{
    FakeServer::Behaviour tooLarge;
    // Throws on every request, so a second attempt would show up in the request count.
    tooLarge.fail = [] { throw ProfileTooLargeException(QStringLiteral("订阅内容超过 32 MiB 上限，已中止下载")); };
    server.behaviours[encryptedEndpoint] = tooLarge;
    const DataResult r = run(S::fetchEncryptedData(encryptedEndpoint));
    EXPECT_FALSE(r.success);
    // The result carries its error as text only, so the refusal has to be recognisable from the
    // message once the exception itself is gone.
    EXPECT_TRUE(ProfileTooLargeException::isIn(r.error.value_or(QString()))) << r.error->toStdString();
    EXPECT_EQ(server.seen.size(), 1);
}

TEST_F(EncryptedServiceTest, BodyIsTheDataTextOfAJsonWrapperOrTheWholeBody)
{
    // Only an object whose "data" is a text gets unwrapped. A number under "data", or an array
    // that merely contains the word, leaves the body as it came.
    const std::pair<QByteArray, QString> cases[] = {
        {R"({"data":"PAYLOAD"})", QStringLiteral("PAYLOAD")},
        {R"({"data":5})", QStringLiteral(R"({"data":5})")},
        {R"(["data"])", QStringLiteral(R"(["data"])")},
        {"plain text", QStringLiteral("plain text")},
    };
    for (const auto &[body, data] : cases) {
        server.behaviours[encryptedEndpoint] =
            FakeServer::Behaviour{200, body, {{"subscription-userinfo", "upload=1; total=9"}}, 0, {}, {}};
        const DataResult r = run(S::fetchEncryptedData(encryptedEndpoint));
        EXPECT_EQ(r.data, data);
        // The usage header is handed on word for word whatever shape the body has.
        EXPECT_EQ(r.subscriptionInfo, QStringLiteral("upload=1; total=9"));
    }
    // A failure first, then an answer: the second attempt is the one that counts.
    int calls = 0;
    server.behaviours[encryptedEndpoint] = FakeServer::Behaviour{200,
                                                                 "ok",
                                                                 {},
                                                                 0,
                                                                 [&calls] {
                                                                     // Only the first call throws. The second finds the
                                                                     // counter at 1 and lets the status 200 body through,
                                                                     // so the earlier error must not remain in the way of
                                                                     // the data.
                                                                     if (calls++ == 0)
                                                                         throw SocketException(QStringLiteral("reset"));
                                                                 },
                                                                 {}};
    EXPECT_EQ(run(S::fetchEncryptedData(encryptedEndpoint)).data, QStringLiteral("ok"));
}

TEST_F(EncryptedServiceTest, EncryptedRouteDecryptsAndLabelsTheKey)
{
    const QString payload = subtest::encryptForClient(subtest::sampleProfile());
    server.behaviours[encryptedEndpoint] = FakeServer::Behaviour{
        200, (R"({"data":")" + payload + R"("})").toUtf8(), {{"subscription-userinfo", "total=5; expire="}}, 0, {}, {}};
    // The arguments after the token ask for racing and for the encrypted route.
    const SubscriptionResult r = run(S::getSubscriptionSmart(token, true, true));
    ASSERT_TRUE(r.success) << r.error.value_or(QString()).toStdString();
    EXPECT_TRUE(r.encryption);
    EXPECT_EQ(r.data, subtest::sampleProfile());
    EXPECT_EQ(r.subscriptionUserinfo(), QStringLiteral("total=5; expire="));
    ASSERT_TRUE(r.keyUsed);
    // The label may tell which key was used but must not contain the beginning of the key itself.
    EXPECT_FALSE(r.keyUsed->contains(QStringLiteral("AbCd")));
    // The printable form shows only whether a key was used, so logging a result reveals neither
    // the key nor the subscription.
    EXPECT_EQ(r.toString(), QStringLiteral("SubscriptionResult(success: true, encryption: true, keyUsed: true)"));
    // One configured entry: no racing although it was asked for.
    EXPECT_TRUE(raced.isEmpty());

    // The empty expire value must not spoil the total next to it.
    const auto usage = run(profileSubscriptionInfoService.getSubscriptionInfo(r.subscriptionInfo));
    EXPECT_EQ(usage.total, 5);
    EXPECT_EQ(run(profileSubscriptionInfoService.getSubscriptionInfo(QString())), models::SubscriptionInfo{});
}

// A wrong key or a wrong flag on the panel is reported, never papered over with the plain endpoint.
TEST_F(EncryptedServiceTest, FailedDecryptionNeverFetchesThePlainEndpoint)
{
    server.behaviours[encryptedEndpoint] = FakeServer::ok("c29tZSBiYXNlNjQgdGhhdCBpcyBubyBwYXlsb2Fk");
    // The plain endpoint would answer with a good profile, so a fallback would turn the expected
    // failure into a success and be noticed.
    server.behaviours[plainEndpoint] = FakeServer::ok(subtest::sampleProfile().toUtf8());
    const SubscriptionResult r = run(S::getSubscriptionSmart(token, false, true));
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.encryption);
    EXPECT_TRUE(r.error->startsWith(QStringLiteral("Decryption failed: "))) << r.error->toStdString();
    // A single request also shows that a failed decryption is not retried, unlike a failed fetch.
    ASSERT_EQ(server.seen.size(), 1);
    EXPECT_EQ(FakeServer::key(server.seen[0].url), encryptedEndpoint);

    // A payload that decrypts into something that is no configuration is a failed decryption too.
    server.seen.clear();
    // The encryption is correct this time, so only the check of the decrypted text can refuse
    // these 200 letters.
    server.behaviours[encryptedEndpoint] = FakeServer::ok(subtest::encryptForClient(QString(200, u'x')).toLatin1());
    EXPECT_TRUE(
        run(S::getSubscriptionSmart(token, false, true)).error->startsWith(QStringLiteral("Decryption failed")));
    EXPECT_EQ(server.seen.size(), 1);
}

// What a hostile or broken endpoint sends on the encrypted route: a payload for another key, a wrapper cut short,
// and a body nested past any reader's depth. Each is refused as a failed decryption after one fetch, and the body
// that is no wrapper reaches the decryption whole.
TEST_F(EncryptedServiceTest, ForeignAndMalformedPayloadsAreRefused)
{
    const QByteArray inner = subtest::sampleProfile().toUtf8().toBase64();
    // XOR undoes itself, so the decrypt helper applied with another key produces an encrypted
    // payload for that key. It has the proper layers, Base64 inside and outside, and only the key
    // is wrong.
    const QString foreign = QString::fromLatin1(
        BoardDecryptHelper::xorDecrypt(inner, QStringLiteral("another-panel-key-24chrs")).toBase64());
    const QString payload = subtest::encryptForClient(subtest::sampleProfile());
    const QByteArray nested(200000, '[');
    // The shortened wrapper lacks its closing quote and brace. It is no longer valid JSON, so the
    // whole text goes to decryption, not the payload within it.
    const std::pair<const char *, QByteArray> cases[] = {
        {"another key", (R"({"data":")" + foreign + R"("})").toUtf8()},
        {"wrapper cut short", (R"({"data":")" + payload).toUtf8()},
        {"nested past the depth limit", nested},
    };
    for (const auto &[name, body] : cases) {
        SCOPED_TRACE(name);
        server.seen.clear();
        server.behaviours[encryptedEndpoint] = FakeServer::ok(body);
        const SubscriptionResult r = run(S::getSubscriptionSmart(token, false, true));
        EXPECT_FALSE(r.success);
        EXPECT_TRUE(r.error->startsWith(QStringLiteral("Decryption failed"))) << r.error->toStdString();
        EXPECT_EQ(server.seen.size(), 1);
    }
    server.behaviours[encryptedEndpoint] = FakeServer::ok(nested);
    // Fetching alone succeeds and keeps all 200,000 brackets, which shows that the refusal above
    // came from the decryption and not from the fetch.
    EXPECT_EQ(run(S::fetchEncryptedData(encryptedEndpoint)).data.size(), nested.size());
}

TEST_F(EncryptedServiceTest, PlainRouteAsksThePlainEndpoint)
{
    server.behaviours[plainEndpoint] = FakeServer::ok(subtest::sampleProfile().toUtf8());
    const SubscriptionResult r = run(S::getSubscriptionSmart(token, false, false));
    ASSERT_TRUE(r.success) << r.error.value_or(QString()).toStdString();
    EXPECT_FALSE(r.encryption);
    // The key label is absent on the plain route, not an empty text.
    EXPECT_EQ(r.keyUsed, std::nullopt);
    EXPECT_EQ(r.data, subtest::sampleProfile());
    ASSERT_EQ(server.seen.size(), 1);
    EXPECT_EQ(FakeServer::key(server.seen[0].url), plainEndpoint);

    // Racing over several entries races the plain endpoints.
    installConfig(2);
    server.behaviours[QStringLiteral("https://fast.example/s/") + token] = FakeServer::ok("plain");
    EXPECT_EQ(run(S::fallbackToNormalSubscription(token, true)).data, QStringLiteral("plain"));
    // One element in the list means one race, and its "/p" shows that the plain kind was asked
    // for.
    EXPECT_EQ(raced, QStringList{token + QStringLiteral("/p")});
}

TEST_F(EncryptedServiceTest, RacingOverSeveralEntriesTakesTheFastest)
{
    installConfig(2);
    const QString payload = subtest::encryptForClient(subtest::sampleProfile());
    // Only the raced host is given a payload here, so success means the winner's URL was the one
    // fetched.
    server.behaviours[QStringLiteral("https://fast.example/encrypt/") + token] = FakeServer::ok(payload.toLatin1());
    EXPECT_TRUE(run(S::getEncryptedSubscription(token, true, true)).success);
    EXPECT_EQ(raced, QStringList{token + QStringLiteral("/e")});
}

TEST_F(EncryptedServiceTest, MissingSectionAndTokenFromTheSignedInAccount)
{
    const QString payload = subtest::encryptForClient(subtest::sampleProfile());
    server.behaviours[encryptedEndpoint] = FakeServer::ok(payload.toLatin1());
    // No token (or an empty one): the signed-in user's subscribe URL gives it.
    for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString())})
        EXPECT_TRUE(run(S::getSubscriptionSmart(none, false, true)).success);

    struct Case {
        std::optional<QString> url;
        QString error;
    };
    // An absent and an empty URL give the same error. The last URL has a path token of 15
    // characters, one too few, so no token is found in it.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("Subscription URL is empty")},
        {QString(), QStringLiteral("Subscription URL is empty")},
        {QStringLiteral("https://panel.example/s/0123456789abcde"),
         QStringLiteral("Can't extract token from subscription URL: ")},
    };
    for (const Case &c : cases) {
        subscribeUrl = c.url;
        const SubscriptionResult r = run(S::getEncryptedSubscriptionFromLogin(false, true));
        EXPECT_TRUE(r.error->startsWith(c.error)) << r.error->toStdString();
        if (c.url && !c.url->isEmpty()) {
            // A subscribe URL can carry the account's token, so the error may show it only in
            // masked form.
            EXPECT_TRUE(r.error->endsWith(maskUrl(*c.url))) << "the URL is masked";
        }
    }
    // The same path with the full 16 characters is accepted, which places the limit exactly
    // between the two.
    subscribeUrl = QStringLiteral("https://panel.example/s/") + token;
    EXPECT_TRUE(run(S::getEncryptedSubscriptionFromLogin(false, true)).success);

    // Without the section neither route has an endpoint to ask, and both report the same error.
    installConfig(1, false);
    EXPECT_EQ(run(S::getEncryptedSubscription(token, false, true)).error,
              QStringLiteral("Subscription config info not found"));
    EXPECT_EQ(run(S::fallbackToNormalSubscription(token, false)).error,
              QStringLiteral("Subscription config info not found"));
}

TEST(EncryptedSubscriptionToken, QueryParameterWinsOverThePath)
{
    // The query parameter is taken at any length, as "t1" shows, and beats a valid path token. The
    // path counts only by its last segment, which needs at least 16 characters: the letters A to P
    // pass and A to O do not. A trailing slash makes that last segment empty, so nothing is found.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"https://p.example/s/ABCDEFGHIJKLMNOP?token=t1", QStringLiteral("t1")},
        {"https://p.example/s/ABCDEFGHIJKLMNOP", QStringLiteral("ABCDEFGHIJKLMNOP")},
        {"https://p.example/s/ABCDEFGHIJKLMNO", std::nullopt},
        {"https://p.example/s/ABCDEFGHIJKLMNOP/", std::nullopt},
        {"https://p.example/", std::nullopt},
    };
    for (const auto &[url, expected] : cases)
        EXPECT_EQ(S::extractTokenFromSubscriptionUrl(QString::fromUtf8(url)), expected) << url;
}

} // namespace
} // namespace vesk::account
