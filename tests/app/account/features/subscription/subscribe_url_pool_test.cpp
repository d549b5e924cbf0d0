/*
 * Drives SubscribeUrlPool with a scripted API as the source of URLs, a fake server as the download
 * side and a virtual clock, so request times and timeouts can be checked to the millisecond. A
 * test usually seeds the preferences, builds a pool from them, runs one of its coroutines to the
 * end and then compares the list in memory, the stored document and the requests the server saw.
 * Seeding has to come before the pool that should see it, and a test that swaps the API object has
 * to build a new pool afterwards.
 */
#include "account/features/subscription/services/subscribe_url_pool.h"
#include "account/security/url_obfuscator.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "state/preferences.h"
#include "subscription_test_support.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

// The subscription URL pool under virtual time: discovery, persistence, the race, the serial download, the download
// step's rules and the reset at sign-out.
namespace vesk::account {
namespace {

using subtest::FakeServer;

// The four URLs differ in host alone. The shared token makes them one subscription when a URL is
// adopted, and the shared path and query make a mirror of one on another's host equal to that
// other URL.
const QString urlA = QStringLiteral("https://a.example/api/v1/client/subscribe?token=0123456789abcdef");
const QString urlB = QStringLiteral("https://b.example/api/v1/client/subscribe?token=0123456789abcdef");
const QString urlC = QStringLiteral("https://c.example/api/v1/client/subscribe?token=0123456789abcdef");
const QString urlD = QStringLiteral("https://d.example/api/v1/client/subscribe?token=0123456789abcdef");

// Holds all that a pool works on, so that it outlives the pools a test makes as locals. The pools
// reach the preferences by raw pointer and the origins through this fixture, so a pool must not be
// kept beyond the test.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The active key is static state that outlasts a test, which is why TearDown puts the
        // default one back.
        BoardDecryptHelper::setActiveKey(QStringLiteral("AbCdEfGhIjKlMnOpQrStUv12"));
        // The diagnosis test compares English texts, so the language must not depend on the
        // machine.
        AppLocalizations::load(*Locale::parse(u"en"));
        // A fixed date keeps the stored discovery times, and the staleness worked out from them,
        // independent of the real date.
        clock.setWallClock(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
    }

    void TearDown() override { BoardDecryptHelper::setActiveKey(BoardDecryptHelper::defaultKey()); }

    // The API pointer is handed over as it is now, so assigning `api` later does not reach this
    // pool, while changing the object it points to does. The origins are read through the
    // callback, so a test may set them after the pool exists.
    std::shared_ptr<SubscribeUrlPool> makePool()
    {
        return std::make_shared<SubscribeUrlPool>(
            prefs.get(), api, [this] { return origins; }, server.fetch());
    }
    // A pool that holds `urls`, freshly discovered.
    std::shared_ptr<SubscribeUrlPool> poolWith(const QStringList &urls)
    {
        Json list = Json::array();
        for (const QString &u : urls)
            list.push_back(obfuscateUrl(u).toStdString());
        // The date is the virtual now in milliseconds, so the pool is fresh until the clock moves
        // more than 24 hours.
        prefs->setString(
            QString::fromLatin1(SubscribeUrlPool::prefsKey),
            QString::fromStdString(Json{{"urls", list}, {"lastDiscoverAt", clock.now().toMSecsSinceEpoch()}}.dump()));
        return makePool();
    }
    // Gives nullopt when the key is absent, which differs from a stored document with an empty
    // list.
    std::optional<Json> stored() const
    {
        const auto text = prefs->getString(QString::fromLatin1(SubscribeUrlPool::prefsKey));
        if (!text)
            return std::nullopt;
        return Json::parse(text->toStdString());
    }
    // An absent document and an empty list both come back as an empty list here. A test that must
    // tell them apart asks the preferences whether the key exists.
    QStringList storedUrls() const
    {
        QStringList out;
        if (const auto doc = stored())
            for (const auto &u : (*doc)["urls"])
                out << deobfuscateUrl(u);
        return out;
    }
    // Waits for the task on the fixture's clock, so sleeps and delays inside it pass in virtual
    // time. An exception of the task comes out of this call.
    template <class T> T run(Task<T> task) { return vesk::test::await(std::move(task), &clock); }
    // Turns the exception into its text. A task that succeeds gives a marker instead, so an
    // unexpected success shows up as a readable mismatch in the comparison.
    template <class T> QString failureOf(Task<T> task)
    {
        try {
            (void)run(std::move(task));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("<no failure>");
    }
    // The hosts in the order they were contacted, with a repeated request listed again.
    QStringList hosts() const
    {
        QStringList out;
        for (const auto &s : server.seen)
            out << QUrl(s.url).host();
        return out;
    }

    // Declared first, so it is built before the other members and destroyed after them. Every test
    // gets a new clock; the race tests rely on that when they compare absolute times such as 300
    // and 1500.
    vesk::test::VirtualClock clock;
    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(vesk::test::testHome() + "/prefs.json");
    std::shared_ptr<subtest::ScriptedSubscriptionApi> api = std::make_shared<subtest::ScriptedSubscriptionApi>();
    FakeServer server;
    QStringList origins;
};

// The sample profile in the clear. It passes as a usable body without being encrypted, so tests
// that are not about decryption use it as the good answer.
QByteArray profileBytes()
{
    return subtest::sampleProfile().toUtf8();
}

// ---- Discovery

TEST_F(PoolTest, DiscoveryStopsAfterRepeatsScaledToWhatItFound)
{
    // One scripted run: the answers in order, the number of API calls it should take and the
    // number of distinct URLs it should end with.
    struct Case {
        QStringList answers;
        int calls;
        int found;
    };
    const QString e = QStringLiteral("https://e.example/s");
    const Case cases[] = {
        {{urlA}, 4, 1},                                           // one new, then 3 repeats
        {{urlA, urlB, urlA, urlA, urlA}, 5, 2},                   // limit stays 3
        {{urlA, urlB, urlC, urlA, urlA, urlA}, 6, 3},             // 3
        {{urlA, urlB, urlC, urlD, urlA, urlA, urlA, urlA}, 8, 4}, // 4 repeats needed
        {{urlA, urlB, urlC, urlD, e, urlA, urlA, urlA}, 8, 5},    // 5 needed: the 8 calls run out first
    };
    // Discovery ends when the repeats reach the larger of 3 and the number of URLs found, or after
    // 8 calls. With A, B, C, D found, four repeats are needed and the eighth call brings the
    // fourth. With five found, the eighth call brings just the third repeat of the five needed.
    for (const Case &c : cases) {
        api = std::make_shared<subtest::ScriptedSubscriptionApi>();
        for (const QString &a : c.answers)
            api->answers << a;
        // Once the script is used up the last answer goes on, so any further call counts as a
        // repeat and not as a failure.
        api->repeatAfterScript = c.answers.last();
        const auto pool = makePool();
        const qint64 before = clock.monotonicMs();
        run(pool->discover());
        EXPECT_EQ(api->calls, c.calls) << c.calls;
        EXPECT_EQ(pool->urls().size(), c.found);
        // A pause follows every call that did not end the calls.
        const qint64 pauses = c.calls == 8 && c.found == 5 ? 8 : c.calls - 1;
        // Pauses last 200 ms. The fourth case ends on its last repeat and has 7 of them, 1400 ms.
        // The fifth never reaches its repeat limit, so a pause follows the eighth call too, which
        // makes 1600 ms.
        EXPECT_GE(clock.monotonicMs() - before, pauses * 200);
        EXPECT_LT(clock.monotonicMs() - before, pauses * 200 + 100);
        EXPECT_FALSE(pool->isStale());
    }
}

TEST_F(PoolTest, DiscoveryKeepsOldOrderAddsSchemeAndDropsWhatVanished)
{
    // The old order is C, B, D. Discovery then sees A, B, C and repeats of B, so D is dropped, C
    // and B keep their old places and the new A goes to the end.
    const auto pool = poolWith({urlC, urlB, urlD});
    api->answers = {QStringLiteral("a.example/api/v1/client/subscribe?token=0123456789abcdef"), urlB, urlC};
    api->repeatAfterScript = urlB;
    run(pool->discover());
    // A was answered without a scheme and comes back with https in front, so it equals urlA.
    EXPECT_EQ(pool->urls(), (QStringList{urlC, urlB, urlA}));
    EXPECT_EQ(storedUrls(), pool->urls());
    // Stored obfuscated, never in the clear.
    EXPECT_FALSE(QString::fromStdString(stored()->dump()).contains(QStringLiteral("example")));
}

TEST_F(PoolTest, EmptyAnswerEmptiesThePoolButFailuresKeepIt)
{
    auto pool = poolWith({urlA});
    // The pool is made stale first. Otherwise the later check that it is fresh would hold even if
    // discovery had not renewed the date.
    clock.advance(std::chrono::hours(25));
    api->answers = {QString()};
    run(pool->discover());
    // An empty answer is taken as the server saying there is no subscription, so one call is
    // enough and no repeats are awaited.
    EXPECT_EQ(api->calls, 1);
    EXPECT_TRUE(pool->urls().isEmpty());
    EXPECT_FALSE(pool->isStale());
    EXPECT_TRUE(storedUrls().isEmpty());
    EXPECT_EQ((*stored())["lastDiscoverAt"].get<qint64>(), clock.now().toMSecsSinceEpoch());

    pool = poolWith({urlA});
    clock.advance(std::chrono::hours(25));
    // This API has no script, so each call fails. The pool is built again after the swap because
    // the earlier one still holds the old API.
    api = std::make_shared<subtest::ScriptedSubscriptionApi>();
    pool = makePool();
    run(pool->discover());
    // Failures do not count as repeats: all 8 calls are used up. The list is kept and the pool
    // stays stale, since nothing was learned.
    EXPECT_EQ(api->calls, 8);
    EXPECT_EQ(pool->urls(), QStringList{urlA});
    EXPECT_TRUE(pool->isStale());

    // A failure next to an empty answer is no confirmation either.
    api = std::make_shared<subtest::ScriptedSubscriptionApi>();
    // The nullopt stands for a failed call and the empty string for an empty answer. After a
    // failure the empty answer no longer empties the pool.
    api->answers = {std::nullopt, QString()};
    pool = makePool();
    run(pool->discover());
    EXPECT_EQ(pool->urls(), QStringList{urlA});
}

TEST_F(PoolTest, ConcurrentDiscoveriesShareOneRun)
{
    const auto pool = makePool();
    api->repeatAfterScript = urlA;
    // The pool is a parameter and not a capture, so the coroutine holds its own reference while it
    // is suspended.
    auto both = [](std::shared_ptr<SubscribeUrlPool> p) -> Task<void> {
        Task<void> first = p->discover();
        co_await p->discover();
        co_await first;
    };
    run(both(pool));
    // One new URL and three repeats make 4 calls. Two separate runs would have made 8.
    EXPECT_EQ(api->calls, 4);
}

TEST_F(PoolTest, StalenessBoundaryAndDamagedStore)
{
    const auto pool = poolWith({urlA});
    clock.advance(std::chrono::hours(24));
    // Exactly 24 hours is still fresh; one millisecond more is stale.
    EXPECT_FALSE(pool->isStale());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(pool->isStale());

    // In turn: no JSON at all, a list at the top level, a string in place of the list, a number in
    // place of a URL, and a date that is text. Loading must not throw on any of them; each gives
    // an empty, stale pool, so the next use can discover anew.
    for (const char *damaged : {"not json", "[1]", R"({"urls": "x"})", R"({"urls": [1]})",
                                R"({"urls": [], "lastDiscoverAt": "yesterday"})"}) {
        prefs->setString(QString::fromLatin1(SubscribeUrlPool::prefsKey), QString::fromUtf8(damaged));
        const auto loaded = makePool();
        EXPECT_TRUE(loaded->urls().isEmpty()) << damaged;
        EXPECT_TRUE(loaded->isStale()) << damaged;
    }
    // Nested 100,000 deep: refused as unreadable like any damaged store, not walked level by level.
    prefs->setString(QString::fromLatin1(SubscribeUrlPool::prefsKey),
                     QStringLiteral(R"({"urls": )") + QString(100'000, u'[') + QString(100'000, u']') + u'}');
    EXPECT_TRUE(makePool()->urls().isEmpty());
    // A well-formed document that lacks the list also loads as an empty pool.
    prefs->setString(QString::fromLatin1(SubscribeUrlPool::prefsKey), QStringLiteral(R"({"lastDiscoverAt": null})"));
    EXPECT_TRUE(makePool()->urls().isEmpty());
}

// ---- Candidates and adoption

TEST_F(PoolTest, AtMostFourMirrorsAfterThePoolUrls)
{
    const auto pool = poolWith({urlA, urlB});
    EXPECT_EQ(pool->candidates(), (QStringList{urlA, urlB}));
    // Set after the pool was built, and still seen by the next call for candidates.
    origins = {QStringLiteral("https://a.example"),  QStringLiteral("https://m1.example"),
               QStringLiteral("https://m2.example"), QStringLiteral("http://m3.example:8080"),
               QStringLiteral("https://m4.example"), QStringLiteral("https://m5.example")};
    const QStringList c = pool->candidates();
    // Two pool URLs and four mirrors. Six origins are offered: a.example only gives back A, which
    // does not use up one of the four places, and the limit is reached before the last origin.
    ASSERT_EQ(c.size(), 6);
    EXPECT_EQ(c.mid(0, 2), (QStringList{urlA, urlB}));
    EXPECT_EQ(c[2], QStringLiteral("https://m1.example/api/v1/client/subscribe?token=0123456789abcdef"));
    // A mirror takes scheme, host and port from the origin, and path and query from the pool URL.
    EXPECT_EQ(c[4], QStringLiteral("http://m3.example:8080/api/v1/client/subscribe?token=0123456789abcdef"));
    // The mirror of B on a.example is A itself: never a candidate twice.
    EXPECT_EQ(c.count(urlA), 1);
}

TEST_F(PoolTest, AdoptionAppendsOrReplacesOnANewToken)
{
    auto pool = poolWith({urlA});
    // B carries the same token as A, so it is appended. The second call is a duplicate and the
    // empty string is ignored; neither changes the list.
    pool->adoptSubscription(urlB);
    pool->adoptSubscription(urlB);
    pool->adoptSubscription(QString());
    EXPECT_EQ(pool->urls(), (QStringList{urlA, urlB}));
    EXPECT_FALSE(pool->isStale());

    // Same host and path, but another token, which means another subscription. The old URLs are
    // all dropped, and the pool turns stale so that the mirrors of the new one are looked up.
    const QString otherToken = QStringLiteral("https://a.example/api/v1/client/subscribe?token=fedcba9876543210");
    pool->adoptSubscription(otherToken);
    EXPECT_EQ(pool->urls(), QStringList{otherToken});
    EXPECT_TRUE(pool->isStale());
    // Not persisted by itself.
    EXPECT_EQ(storedUrls(), QStringList{urlA});

    pool = makePool();
    pool->urls();
    // A pool without preferences and without an origins callback must still work, in memory alone.
    const auto empty = std::make_shared<SubscribeUrlPool>(nullptr, api, nullptr, server.fetch());
    empty->adoptSubscription(urlC);
    EXPECT_EQ(empty->urls(), QStringList{urlC});
}

// ---- The download step

TEST_F(PoolTest, SocksFallbackUrls)
{
    // An empty proxy means that the text is not accepted as a SOCKS5 URL.
    struct Case {
        const char *url;
        std::optional<SubscriptionSocksProxy> proxy;
    };
    // Outer spaces and the case of the scheme do not matter. The first ":" of the user part ends
    // the name, so "user:pa:ss" gives the password "pa:ss". Percent escapes are decoded and the
    // brackets of an IPv6 host are removed. Host and port are both required: the colons in "[::1]"
    // are part of the address and do not count as a port.
    const Case cases[] = {
        {"socks5://127.0.0.1:1080", SubscriptionSocksProxy{"127.0.0.1", 1080, {}, {}}},
        {" SOCKS5H://user:pa:ss@host:9 ", SubscriptionSocksProxy{"host", 9, "user", "pa:ss"}},
        // A user part without ":" carries no credentials, as everywhere else the client reads a SOCKS5 URL.
        {"socks5://user@host:9", SubscriptionSocksProxy{"host", 9, {}, {}}},
        {"socks5://:pw@host:9", SubscriptionSocksProxy{"host", 9, "", "pw"}},
        {"socks5://u:p@h@host:9", SubscriptionSocksProxy{"host", 9, "u", "p@h"}},
        {"socks5://us%40er:p%3Aw@[2001:db8::1]:1080", SubscriptionSocksProxy{"2001:db8::1", 1080, "us@er", "p:w"}},
        {"u:p@host:9", std::nullopt},
        {"http://127.0.0.1:8080", std::nullopt},
        {"socks5://host", std::nullopt},
        {"socks5://[::1]", std::nullopt},
        {"socks5://host:port", std::nullopt},
        {"socks5://:1080", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        // The last "@" ends the user part, so a password may hold "@"; the scheme must be socks5 or socks5h.
        EXPECT_EQ(SubscribeUrlPool::parseSocks5(QString::fromUtf8(c.url)), c.proxy) << c.url;
    }
}

TEST_F(PoolTest, ValidityNeedsLengthAndAProxySection)
{
    QString proxies = QStringLiteral("proxies:");
    // 8 characters of key and 91 of padding make 99, one short of the minimum. The providers text
    // below has 16 and 84, exactly 100, and passes.
    proxies += QString(91, u'x');
    ASSERT_EQ(proxies.size(), 99);
    EXPECT_FALSE(SubscribeUrlPool::isValidYaml(proxies));
    QString providers = QStringLiteral("proxy-providers:");
    providers += QString(84, u'x');
    ASSERT_EQ(providers.size(), 100);
    // The padding touches the colon, so this would not parse as a YAML mapping. The check looks
    // for the key in the text and says nothing about the structure.
    EXPECT_TRUE(SubscribeUrlPool::isValidYaml(providers));
    // Long enough, but without either key.
    EXPECT_FALSE(SubscribeUrlPool::isValidYaml(QString(200, u'x')));
}

TEST_F(PoolTest, DiagnosisOfUnusableBodies)
{
    const auto b64 = [](const char *t) { return QString::fromLatin1(QByteArray(t).toBase64()); };
    // Has the shape of a real configuration, with groups and rules, and lacks only the proxies. It
    // must get its own message and not the general one.
    const QString yamlNoProxies = QStringLiteral("port: 7890\nproxy-groups:\n  - name: x\nrules:\n  - MATCH,DIRECT\n");
    // The kinds overlap, so the order of the checks matters. A body of 39 bytes is too short
    // whatever it holds. HTML is recognised after leading spaces too. Base64 that decodes to share
    // links points to the wrong client flag, while encrypted text points to the key. The "!" after
    // 60 letters is not base64, so that body gets the general message with its 61 bytes. The 100
    // Chinese characters count 300 bytes, which with 12 of markup makes 312.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("Subscription response is empty (0 bytes)")},
        {QString(39, u'x'), QStringLiteral("too short (39 bytes)")},
        {QStringLiteral("<!DOCTYPE html><html>") + QString(1979, u' '), QStringLiteral("HTML page (2000 bytes)")},
        // Counted in bytes, as the texts say: three to a Chinese character.
        {QStringLiteral("<html><body>") + QString(100, u'错'), QStringLiteral("HTML page (312 bytes)")},
        {QStringLiteral("令牌无效"), QStringLiteral("too short (12 bytes)")},
        {QStringLiteral("  <h1>bad gateway</h1>") + QString(40, u'x'), QStringLiteral("HTML page")},
        {b64("vmess://aaaa\ntrojan://pw@h:443#n\nss://x@y:1"), QStringLiteral("(客户端 flag = meta)")},
        {subtest::encryptForClient(QString(60, u'x')), QStringLiteral("key mismatch")},
        {QString(60, u'A') + QStringLiteral("!"), QStringLiteral("not return a valid Clash config (61 bytes)")},
        {yamlNoProxies, QStringLiteral("no proxies / proxy-providers section")},
        {QStringLiteral("error: something went wrong on the panel side today"),
         QStringLiteral("not return a valid Clash config")},
    };
    for (const auto &[body, expected] : cases) {
        // The flag is passed in because the message for share links quotes it.
        const QString text = SubscribeUrlPool::diagnoseInvalidContent(body, QStringLiteral("meta"));
        EXPECT_TRUE(text.contains(expected)) << text.toStdString();
    }
    // Any other base64 reads as a payload for another key.
    EXPECT_TRUE(SubscribeUrlPool::diagnoseInvalidContent(QString(60, u'A') + QStringLiteral("\n") + QString(8, u'B'),
                                                         QStringLiteral("vesk"))
                    .contains(QStringLiteral("key mismatch")));
}

TEST_F(PoolTest, DispositionFileNameIsALabelOnly)
{
    // Both kinds of slash separate folders and the last part alone is kept, so "../../etc/passwd"
    // gives "passwd". A name of ".." has no usable part and counts as no name. An unquoted name
    // ends at the semicolon and is trimmed.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {R"(attachment; filename="My Plan.yaml")", QStringLiteral("My Plan.yaml")},
        {"attachment; filename=plain ; size=3", QStringLiteral("plain")},
        {R"(attachment; filename="../../etc/passwd")", QStringLiteral("passwd")},
        {R"(attachment; filename="C:\Windows\evil.yaml")", QStringLiteral("evil.yaml")},
        {R"(attachment; filename="..")", std::nullopt},
        {"attachment", std::nullopt},
    };
    for (const auto &[header, name] : cases)
        EXPECT_EQ(SubscribeUrlPool::filenameFromDisposition(QString::fromUtf8(header)), name) << header;
}

TEST_F(PoolTest, OneCandidateResultCarriesHeadersAndDecryptedContent)
{
    const QString payload = subtest::encryptForClient(subtest::sampleProfile());
    // The 250 is the server's delay in milliseconds, which must come back as the elapsed time.
    server.behaviours[FakeServer::key(urlA)] =
        FakeServer::Behaviour{200,
                              payload.toLatin1(),
                              {{"Content-Disposition", R"(attachment; filename="Talmir")"},
                               {"subscription-userinfo", "upload=1; download=2; total=30; expire="}},
                              250,
                              {},
                              {}};
    const auto pool = makePool();
    const auto result = run(pool->downloadOne(urlA, std::make_shared<CancelToken>(), std::nullopt));
    EXPECT_EQ(result.url, urlA);
    // The raw bytes stay as they were received, still encrypted; the readable text is in the
    // content.
    EXPECT_EQ(result.bytes, payload.toLatin1());
    EXPECT_EQ(result.content, subtest::sampleProfile());
    EXPECT_EQ(result.fileName, QStringLiteral("Talmir"));
    ASSERT_TRUE(result.subscriptionInfo);
    EXPECT_EQ(result.subscriptionInfo->total, 30);
    // The header has "expire=" without a value, which reads as 0 and does not spoil the other
    // fields.
    EXPECT_EQ(result.subscriptionInfo->expire, 0);
    EXPECT_EQ(result.elapsedMs, 250);
    ASSERT_EQ(server.seen.size(), 1);
    // The client flag is added to the request alone. The result still names the plain pool URL, so
    // it can be matched with the list.
    EXPECT_FALSE(subtest::flagOf(server.seen[0].url).isEmpty());
    // The direct try has 10 s, the try through a proxy 30 s, as the next test shows.
    EXPECT_EQ(server.seen[0].timeoutMs, 10000);

    // A final 3xx is an answer like any other.
    server.behaviours[FakeServer::key(urlB)] = FakeServer::Behaviour{304, profileBytes(), {}, 0, {}, {}};
    EXPECT_EQ(run(pool->downloadOne(urlB, std::make_shared<CancelToken>(), std::nullopt)).content,
              subtest::sampleProfile());
}

TEST_F(PoolTest, OnlyTransportFailuresTryTheSocksFallback)
{
    // What the server answers, and whether a second request through the proxy should follow.
    struct Case {
        FakeServer::Behaviour direct;
        bool retried;
    };
    // The good body comes after 20 s: too late for the direct limit of 10 s, but within the 30 s
    // of the proxy try.
    const FakeServer::Behaviour timeout = FakeServer::ok(profileBytes(), 20000);
    // With a 404, a 403 or a body that is too short the server was reached and has answered, so
    // another route would not help. A 502, a refused connection and a timeout count as failures on
    // the way there.
    const Case cases[] = {
        {FakeServer::status(404), false},
        {FakeServer::status(403), false},
        {FakeServer::Behaviour{200, "short", {}, 0, {}, {}}, false},
        {FakeServer::status(502), true},
        {FakeServer::refused(), true},
        {timeout, true},
    };
    const auto pool = makePool();
    for (const Case &c : cases) {
        server.seen.clear();
        server.behaviours[FakeServer::key(urlA)] = c.direct;
        const QString failure = failureOf(
            pool->downloadOne(urlA, std::make_shared<CancelToken>(), QStringLiteral("socks5://u:p@127.0.0.1:1")));
        ASSERT_EQ(server.seen.size(), c.retried ? 2 : 1) << failure.toStdString();
        if (c.retried) {
            EXPECT_EQ(server.seen[1].proxy, (SubscriptionSocksProxy{"127.0.0.1", 1, "u", "p"}));
            EXPECT_EQ(server.seen[1].timeoutMs, 30000);
        }
    }
    // Through the proxy the same candidate can succeed.
    server.behaviours[FakeServer::key(urlA)] = FakeServer::Behaviour{
        200, profileBytes(), {}, 0, {}, [] { throw SocketException(QStringLiteral("Connection reset by peer")); }};
    // The last field of the behaviour makes the direct request throw, while the proxied one gets
    // the body.
    EXPECT_EQ(
        run(pool->downloadOne(urlA, std::make_shared<CancelToken>(), QStringLiteral("socks5://127.0.0.1:1"))).content,
        subtest::sampleProfile());
    // No fallback, an empty one, or one that does not parse: direct only (the last one directly once more).
    server.seen.clear();
    server.behaviours[FakeServer::key(urlA)] = FakeServer::refused();
    (void)failureOf(pool->downloadOne(urlA, std::make_shared<CancelToken>(), QString()));
    // An empty fallback is the same as none: one request.
    EXPECT_EQ(server.seen.size(), 1);
    server.seen.clear();
    (void)failureOf(pool->downloadOne(urlA, std::make_shared<CancelToken>(), QStringLiteral("socks5://nohost")));
    // A fallback that is not empty but has no port still leads to a second request, which then
    // goes out without a proxy.
    ASSERT_EQ(server.seen.size(), 2);
    EXPECT_FALSE(server.seen[1].proxy);
}

TEST_F(PoolTest, HttpStatusFailureNamesTheStatus)
{
    server.behaviours[FakeServer::key(urlA)] = FakeServer::status(503);
    const auto pool = makePool();
    EXPECT_TRUE(failureOf(pool->downloadOne(urlA, std::make_shared<CancelToken>(), std::nullopt))
                    .contains(QStringLiteral("HTTP 503")));
    // The length is given because the last two of the 11 bytes are not valid UTF-8. The body is
    // also below the minimum length, so the format failure shows that decoding comes before the
    // validity check.
    server.behaviours[FakeServer::key(urlA)] =
        FakeServer::Behaviour{200, QByteArray("proxies: \xff\xfe", 11), {}, 0, {}, {}};
    EXPECT_TRUE(failureOf(pool->downloadOne(urlA, std::make_shared<CancelToken>(), std::nullopt))
                    .startsWith(QStringLiteral("FormatException")));
}

TEST_F(PoolTest, CancelledTokenStopsTheFallbackAndALateBody)
{
    server.behaviours[FakeServer::key(urlA)] = FakeServer::ok(profileBytes(), 5000);
    const auto pool = makePool();
    const auto token = std::make_shared<CancelToken>();
    // The token is cancelled after 1 s, while the body is not due before 5 s. A cancelled download
    // is no transport failure, so the fallback is not tried.
    clock.startTimer(1000, false, [token] { token->cancel(); });
    EXPECT_EQ(failureOf(pool->downloadOne(urlA, token, QStringLiteral("socks5://127.0.0.1:1"))),
              QStringLiteral("CancelledException"));
    EXPECT_EQ(server.seen.size(), 1);
    // With a token that is already cancelled the server is not contacted at all; the count stays
    // at 1.
    EXPECT_EQ(failureOf(pool->downloadOne(urlA, token, std::nullopt)), QStringLiteral("CancelledException"));
    EXPECT_EQ(server.seen.size(), 1);
}

// ---- Race

TEST_F(PoolTest, RaceOfOneStartsNoTimerAndListsItsFailure)
{
    const auto pool = poolWith({urlA});
    server.behaviours[FakeServer::key(urlA)] = FakeServer::status(404);
    const QString failure = failureOf(pool->raceDownload(std::nullopt));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("所有订阅源均不可达 (尝试 1 个)\n  - "))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("HTTP 404")));
    // URLs are masked in the failure: the token never shows.
    EXPECT_FALSE(failure.contains(QStringLiteral("0123456789abcdef")));
    // With a single candidate there is nobody to start later, so no stagger timer may be left
    // behind.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PoolTest, FastFirstCandidateIsTheOnlyOneContacted)
{
    const auto pool = poolWith({urlA, urlB, urlC});
    // 1400 ms is just below the stagger of 1500 ms, so B is not started although it would answer
    // at once.
    server.behaviours[FakeServer::key(urlA)] = FakeServer::ok(profileBytes(), 1400);
    server.behaviours[FakeServer::key(urlB)] = FakeServer::ok(profileBytes());
    const auto result = run(pool->raceDownload(std::nullopt));
    EXPECT_EQ(result.url, urlA);
    EXPECT_EQ(hosts(), QStringList{QStringLiteral("a.example")});
}

TEST_F(PoolTest, FirstFailureLaunchesTheOthersAtOnceAndTheWinnerMovesFirst)
{
    const auto pool = poolWith({urlA, urlB, urlC});
    // A fails at 300 ms, and B and C both start then instead of at 1500 ms. The 500 from B at 400
    // ms does not end the race; C wins at 2300 ms.
    server.behaviours[FakeServer::key(urlA)] = FakeServer::refused(300);
    server.behaviours[FakeServer::key(urlB)] = FakeServer::Behaviour{500, "x", {}, 100, {}, {}};
    server.behaviours[FakeServer::key(urlC)] = FakeServer::ok(profileBytes(), 2000);
    const auto result = run(pool->raceDownload(std::nullopt));
    EXPECT_EQ(result.url, urlC);
    ASSERT_EQ(server.seen.size(), 3);
    EXPECT_EQ(server.seen[1].at, 300);
    EXPECT_EQ(server.seen[2].at, 300);
    // The winner moves to the front, the others keep their order, and the new order is stored at
    // once.
    EXPECT_EQ(pool->urls(), (QStringList{urlC, urlA, urlB}));
    EXPECT_EQ(storedUrls(), pool->urls());
}

TEST_F(PoolTest, OthersStartAfterTheStaggerAndLosersAreCancelled)
{
    const auto pool = poolWith({urlA, urlB});
    server.behaviours[FakeServer::key(urlA)] = FakeServer::ok(profileBytes(), 5000);
    server.behaviours[FakeServer::key(urlB)] = FakeServer::ok(profileBytes(), 100);
    const auto result = run(pool->raceDownload(std::nullopt));
    EXPECT_EQ(result.url, urlB);
    ASSERT_EQ(server.seen.size(), 2);
    // B starts at 1500 ms and wins at 1600 ms, long before A would be done at 5000 ms.
    EXPECT_EQ(server.seen[1].at, 1500);
    EXPECT_LT(clock.monotonicMs(), 5000);
    // The loser's late body ends its download as cancelled, and nothing is left running.
    clock.advance(std::chrono::seconds(5));
    vesk::test::drainEvents();
    // The late body of A must not move it back to the front.
    EXPECT_EQ(pool->urls(), (QStringList{urlB, urlA}));
}

TEST_F(PoolTest, RaceAllFailedListsEveryCandidate)
{
    const auto pool = poolWith({urlA, urlB});
    // Neither URL has a behaviour set, and the fake server lets such requests fail.
    const QString failure = failureOf(pool->raceDownload(std::nullopt));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("所有订阅源均不可达 (尝试 2 个)\n"))) << failure.toStdString();
    EXPECT_EQ(failure.count(QStringLiteral("\n  - ")), 2);
}

TEST_F(PoolTest, EmptyPoolDiscoversFirstAndFailsWithoutUrls)
{
    auto pool = makePool();
    api->answers = {QString()};
    // The empty answer ends discovery without a URL. That has its own message, different from the
    // one for sources that cannot be reached.
    EXPECT_EQ(failureOf(pool->raceDownload(std::nullopt)), QStringLiteral("未发现任何订阅 URL"));
    api = std::make_shared<subtest::ScriptedSubscriptionApi>();
    api->repeatAfterScript = urlA;
    server.behaviours[FakeServer::key(urlA)] = FakeServer::ok(profileBytes());
    pool = makePool();
    EXPECT_EQ(run(pool->raceDownload(std::nullopt)).url, urlA);
}

TEST_F(PoolTest, ConcurrentRacesShareOneRun)
{
    const auto pool = poolWith({urlA});
    server.behaviours[FakeServer::key(urlA)] = FakeServer::ok(profileBytes(), 200);
    auto both = [](std::shared_ptr<SubscribeUrlPool> p) -> Task<QString> {
        // The second call comes while the first is still in progress, and both must end with the
        // same result.
        Task<SubscribeDownloadResult> first = p->raceDownload(std::nullopt);
        const auto second = co_await p->raceDownload(std::nullopt);
        co_return second.url + (co_await first).url;
    };
    EXPECT_EQ(run(both(pool)), urlA + urlA);
    EXPECT_EQ(server.seen.size(), 1);
}

// ---- Serial download

TEST_F(PoolTest, SerialDemotesFailuresInOrderAndPromotesTheWinner)
{
    const auto pool = poolWith({urlA, urlB, urlC, urlD});
    server.behaviours[FakeServer::key(urlA)] = FakeServer::status(404);
    server.behaviours[FakeServer::key(urlB)] = FakeServer::refused();
    server.behaviours[FakeServer::key(urlC)] = FakeServer::ok(profileBytes());
    EXPECT_EQ(run(pool->serialDownload(std::nullopt)).url, urlC);
    // A and B go to the end in the order they failed, behind D, which was not tried. C is the
    // winner and comes first.
    EXPECT_EQ(pool->urls(), (QStringList{urlC, urlD, urlA, urlB}));
    EXPECT_EQ(storedUrls(), pool->urls());
}

TEST_F(PoolTest, SerialRediscoversOnceAndRetriesOnlyNewUrls)
{
    auto pool = poolWith({urlA});
    api->repeatAfterScript = urlA;
    // The first pass fails with A. Discovery then answers A and B and repeats A until it stops, so
    // B is the one new URL for the second pass.
    api->answers = {urlA, urlB};
    server.behaviours[FakeServer::key(urlB)] = FakeServer::ok(profileBytes());
    EXPECT_EQ(run(pool->serialDownload(std::nullopt)).url, urlB);
    // A appears once: the second pass leaves out what the first has already tried.
    EXPECT_EQ(hosts(), (QStringList{QStringLiteral("a.example"), QStringLiteral("b.example")}));
    EXPECT_EQ(pool->urls().first(), urlB);

    // Nothing new: the first pass's failure, and a one-URL pool is never reordered.
    server.seen.clear();
    // Replaced before the pool is made, so that the new pool uses it. Discovery finds C again and
    // nothing else, so there is no second pass.
    api = std::make_shared<subtest::ScriptedSubscriptionApi>();
    api->repeatAfterScript = urlC;
    pool = poolWith({urlC});
    const QString failure = failureOf(pool->serialDownload(std::nullopt));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("所有订阅源均不可达: "))) << failure.toStdString();
    EXPECT_EQ(server.seen.size(), 1);
    EXPECT_EQ(pool->urls(), QStringList{urlC});
}

TEST_F(PoolTest, ContentReportedInvalidMovesToTheEnd)
{
    const auto pool = poolWith({urlA, urlB});
    // For a caller that finds the content unusable after a download that succeeded. The URL is
    // demoted but kept, and the store follows at once.
    pool->reportContentInvalid(urlA);
    EXPECT_EQ(pool->urls(), (QStringList{urlB, urlA}));
    EXPECT_EQ(storedUrls(), pool->urls());
}

// ---- Reset

TEST_F(PoolTest, ClearAllForgetsEverythingAndMakesThePoolStale)
{
    const auto pool = poolWith({urlA, urlB});
    server.behaviours[FakeServer::key(urlB)] = FakeServer::ok(profileBytes());
    server.behaviours[FakeServer::key(urlA)] = FakeServer::status(404);
    (void)run(pool->serialDownload(std::nullopt));
    // Makes sure that an order has been learned and saved, so that the reset has something to
    // forget.
    ASSERT_EQ(storedUrls().first(), urlB);
    run(pool->clearAll());
    // The key itself is removed; an empty document would not do.
    EXPECT_FALSE(prefs->contains(QString::fromLatin1(SubscribeUrlPool::prefsKey)));
    EXPECT_TRUE(pool->urls().isEmpty());
    EXPECT_TRUE(pool->isStale());

    api->repeatAfterScript = urlC;
    server.behaviours[FakeServer::key(urlC)] = FakeServer::ok(profileBytes());
    // The same pool stays usable after the reset. It is empty, so the race discovers first.
    EXPECT_EQ(run(pool->raceDownload(std::nullopt)).url, urlC);
    // One new URL and three repeats. The download before the reset added no call, because its pool
    // was fresh and C was new only afterwards.
    EXPECT_EQ(api->calls, 4);
}

// Work begun for the previous account never writes after the reset.
TEST_F(PoolTest, WorkRunningAcrossClearAllIsDiscarded)
{
    auto pool = poolWith({urlA, urlB});
    server.behaviours[FakeServer::key(urlA)] = FakeServer::ok(profileBytes(), 800);
    // The race has to be under way when the reset comes: A answers at 800 ms and the reset is at
    // 100 ms. Whoever awaits the race gets a cancellation and no result of the old account.
    auto raceThenClear = [this](std::shared_ptr<SubscribeUrlPool> p) -> Task<QString> {
        Task<SubscribeDownloadResult> race = p->raceDownload(std::nullopt);
        co_await sleepFor(std::chrono::milliseconds(100));
        co_await p->clearAll();
        try {
            co_await race;
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QStringLiteral("won");
    };
    EXPECT_EQ(run(raceThenClear(pool)), QStringLiteral("CancelledException"));
    // Goes past both the body due at 800 ms and the stagger at 1500 ms, so that any late write
    // would have happened before the checks.
    clock.advance(std::chrono::seconds(5));
    vesk::test::drainEvents();
    EXPECT_FALSE(prefs->contains(QString::fromLatin1(SubscribeUrlPool::prefsKey)));
    EXPECT_TRUE(pool->urls().isEmpty());

    // A discovery of the old account that ends after the reset leaves the pool and the store alone.
    pool = makePool();
    api->repeatAfterScript = urlD;
    auto discoverThenClear = [](std::shared_ptr<SubscribeUrlPool> p) -> Task<QString> {
        Task<void> discovery = p->discover();
        // Discovery needs four calls with 200 ms pauses between them, so 300 ms falls in the
        // middle of it.
        co_await sleepFor(std::chrono::milliseconds(300));
        co_await p->clearAll();
        try {
            co_await discovery;
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QStringLiteral("done");
    };
    EXPECT_EQ(run(discoverThenClear(pool)), QStringLiteral("CancelledException"));
    EXPECT_TRUE(pool->urls().isEmpty());
    EXPECT_FALSE(prefs->contains(QString::fromLatin1(SubscribeUrlPool::prefsKey)));
    EXPECT_TRUE(pool->isStale());

    // A retired pool (a newer SDK took over) writes nothing either.
    pool = poolWith({urlA, urlB});
    pool->retire();
    // Would normally store the order B, A, as the test of reported content shows. After retire()
    // the store keeps A, B.
    pool->reportContentInvalid(urlA);
    EXPECT_EQ(storedUrls(), (QStringList{urlA, urlB}));
}

} // namespace
} // namespace vesk::account
