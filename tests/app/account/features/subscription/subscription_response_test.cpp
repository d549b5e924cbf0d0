/*
 * Follows a subscription answer from its verdict to the file on disk. classifySubscriptionResponse
 * is tested alone with a table; the fixture then runs whole downloads against a panel shared by
 * the suite, on a virtual clock. A usable answer is stored encrypted, a lapsed account gets a
 * generated hint profile in its place, and an unusable answer throws and leaves the profile folder
 * as it was. SetUp resets the panel and installs the key and the hooks that downloads depend on,
 * and TearDown removes them.
 */
#include "account/common/board_decrypt_helper.h"
#include "account/features/profile/profile_update.h"
#include "account/features/subscription/services/subscription_downloader.h"
#include "account/features/subscription/services/subscription_response.h"
#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_crypto.h"
#include "account/security/profile_key.h"
#include "common/app_localizations.h"
#include "common/app_path.h"
#include "l10n/locale_name.h"
#include "platform/secure_store_fake.h"
#include "runtime/exceptions.h"
#include "runtime/worker.h"
#include "stand-ins/panel/socks5_stand_in.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "tests/app/account/features/subscription/subscription_test_key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

// What a subscription answer means, and what is written for it.
namespace vesk::account {
namespace {

using stub::Socks5StandIn;
using test::await;
using test::StubPanel;
using test::VirtualClock;

// Passed to the classifier as the present time, so the table gives the same verdicts on any day.
constexpr qint64 now = 1'700'000'000;

// The stored account expiry outranks the header. With a header that ended 5 s ago the verdict is
// expired when there is no account record, but invalid when the account runs for another day,
// since the two then contradict each other.
TEST(SubscriptionResponseClassification, OnlyClearEvidenceOfALapseIsExpired)
{
    using T = SubResponseType;
    // Upload, download and total stay at 1, 2 and 100; the expiry is what the cases vary.
    const auto header = [](qint64 expire) { return std::optional<models::SubscriptionInfo>({1, 2, 100, expire}); };
    const std::optional<models::SubscriptionInfo> none;
    const QString yaml = QStringLiteral("proxies:\n  - {name: a}\n");
    const QString links = QStringLiteral("dm1lc3M6Ly9hYmM=");
    struct Case {
        const char *what;
        QString body;
        int status;
        // The expiry from the account record in epoch seconds; nullopt means that no record is
        // known.
        std::optional<qint64> account;
        std::optional<models::SubscriptionInfo> info;
        T verdict;
    };
    // A 403 is a lapse unless the account is known to be valid: now - 1 gives expired, now + 86400
    // gives invalid. An empty body needs proof of a lapse: an account that ended a day ago gives
    // expired, nothing known gives invalid. An expiry of 0 in the header means that there is none,
    // so a good body stays ok.
    const Case cases[] = {
        {"403 without a stored record", QString(), 403, std::nullopt, none, T::expired},
        {"403 with an expiry in the past", QString(), 403, now - 1, none, T::expired},
        {"403 while the account is valid", QString(), 403, now + 86400, none, T::invalid},
        {"expired header, no account record", yaml, 200, std::nullopt, header(now - 5), T::expired},
        {"expired header, valid account", yaml, 200, now + 86400, header(now - 5), T::invalid},
        {"expire 0 is no expiry", yaml, 200, std::nullopt, header(0), T::ok},
        {"providers only", QStringLiteral("proxy-providers:\n  a: {}\n"), 200, std::nullopt, none, T::ok},
        {"base64 share links", links, 200, now + 86400, none, T::invalid},
        {"an HTML page", QStringLiteral("<html><body>blocked</body></html>"), 200, std::nullopt, none, T::invalid},
        {"empty, valid header", QStringLiteral("  \n"), 200, std::nullopt, header(now + 60), T::invalid},
        {"empty, valid account", QString(), 200, now + 86400, none, T::invalid},
        {"empty, account expired", QString(), 200, now - 86400, none, T::expired},
        {"empty, nothing known: a truncated answer", QString(), 200, std::nullopt, none, T::invalid},
        {"another status", yaml, 502, std::nullopt, none, T::invalid},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(classifySubscriptionResponse(c.body, c.status, c.account, c.info, now), c.verdict) << c.what;
    }
}

// Runs downloads against one panel for the whole suite; the clock, the secure store and the key
// are new for every test.
class SubscriptionDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { panel = new StubPanel(QStringLiteral("v2board")); }
    static void TearDownTestSuite()
    {
        delete panel;
        panel = nullptr;
    }
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        // The panel still carries the scripts and settings of the test before, so it is reset
        // first and then given the account and the key for this one.
        panel->reset();
        panel->patchUser({{"expired_at", QDateTime::currentSecsSinceEpoch() + 86400}, {"banned", 0}});
        // The active key is read here, after the member subscriptionKey has been constructed, so
        // the panel and the client agree on it.
        panel->setSubscription({{"key", BoardDecryptHelper::activeKey().toStdString()}, {"wrap", false}});
        ProfileKey::setInstance(&key);
        SubscriptionDownloader::runningCoreProxyPort = [] { return std::optional<quint16>(); };
        clock.advance(std::chrono::milliseconds(5));
    }
    void TearDown() override
    {
        // The key is a member and is destroyed after TearDown, so the global pointer to it is
        // cleared while it still exists.
        ProfileKey::setInstance(nullptr);
        SubscriptionDownloader::runningCoreProxyPort = &SubscriptionDownloader::defaultRunningCoreProxyPort;
    }
    // The flag chooses the form of the answer: meta gives plain YAML, vesk the encrypted variant,
    // and v2rayn the share links that the client refuses.
    QString url(const char *flag = "meta") const
    {
        return panel->baseUrl() + QStringLiteral("/api/v1/client/subscribe?token=demo-subscribe-token&flag=") +
               QString::fromLatin1(flag);
    }
    // Reads through the profile file layer, which decrypts, so the result is the text as the app
    // sees it.
    QString fileText(const models::Profile &profile)
    {
        return await(subscriptionProfileFiles().readAsString(subscriptionProfilePath(profile)));
    }
    // Reads the bytes as they lie on disk, past the decrypting layer; a file that cannot be opened
    // gives an empty array.
    QByteArray rawFile(const models::Profile &profile)
    {
        QFile file(subscriptionProfilePath(profile));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The names of the stored profiles, compared before and after a refused download to show that
    // no file was added.
    QStringList profileFiles() const
    {
        return QDir(AppPath::instance().profilesPath()).entryList({QStringLiteral("*.yaml")}, QDir::Files);
    }
    // Runs a download that should fail and returns the type and the message of its exception. The
    // type is the part of what() before the first colon, so "HttpException: ..." gives
    // "HttpException". An exception without a name gives "other", and a download that succeeds
    // gives two empty strings, which match no expected type.
    std::pair<QString, QString> failure(std::optional<qint64> expiry, const QString &from)
    {
        try {
            await(downloadSubscription(from, false, expiry, std::nullopt), &clock);
        } catch (const NamedException &e) {
            return {QString::fromUtf8(e.what()).section(u':', 0, 0), e.message()};
        } catch (const std::exception &e) {
            return {QStringLiteral("other"), QString::fromUtf8(e.what())};
        }
        return {};
    }

    static StubPanel *panel;
    ScopedSubscriptionKey subscriptionKey;
    VirtualClock clock;
    // Declared before the key, which holds its address: members are destroyed in reverse order, so
    // the store outlives the key.
    platform::FakeSecureStore secure;
    ProfileKey key{ProfileKey::Hooks{&secure, QDir(test::testHome()).filePath(QStringLiteral(".vesk_pfk")), {}}};
};

StubPanel *SubscriptionDownloadTest::panel = nullptr;

TEST_F(SubscriptionDownloadTest, AUsableAnswerIsWrittenEncryptedAndLabelled)
{
    const models::Profile plain = await(downloadSubscription(url(), false, std::nullopt, std::nullopt), &clock);
    EXPECT_EQ(plain.url, url());
    EXPECT_EQ(plain.label, plain.id) << "the panel names the file only as filename*=";
    ASSERT_TRUE(plain.subscriptionInfo);
    // 100 times 2^30 bytes, the panel's quota of 100 GiB as read from the usage header.
    EXPECT_EQ(plain.subscriptionInfo->total, 100LL * 1073741824);
    EXPECT_TRUE(plain.lastUpdateDate);
    // The answer came in plain text, and the file is encrypted all the same.
    EXPECT_TRUE(ProfileCrypto::isEncrypted(rawFile(plain)));
    const QString yaml = fileText(plain);
    EXPECT_TRUE(yaml.startsWith(QLatin1String("mixed-port: 7890"))) << yaml.toStdString();

    // The encrypted variant is stored as its plaintext.
    clock.advance(std::chrono::milliseconds(5));
    const models::Profile decrypted =
        await(downloadSubscription(url("vesk"), false, std::nullopt, std::nullopt), &clock);
    // A new id means a new file, so the second download did not overwrite the first and the two
    // texts can be compared.
    EXPECT_NE(decrypted.id, plain.id);
    EXPECT_EQ(fileText(decrypted), yaml);

    // A file name in content-disposition is the label.
    panel->script({{"GET /api/v1/client/subscribe",
                    {{"body", yaml.toStdString()},
                     {"headers", {{"content-disposition", "attachment; filename=\"Sub A\""}}},
                     {"times", 1}}}});
    clock.advance(std::chrono::milliseconds(5));
    // The quotes around the file name are stripped, and the name takes the place of the id as
    // label.
    EXPECT_EQ(await(downloadSubscription(url(), false, std::nullopt, std::nullopt), &clock).label, "Sub A");
}

TEST_F(SubscriptionDownloadTest, ALapsedAccountGetsTheHintProfile)
{
    struct Case {
        bool banned;
        const char *label;
        const char *firstNode;
    };
    const Case cases[] = {{false, "Plan expired", "⏰ Plan expired, please renew"},
                          {true, "Account suspended", "⛔ Account suspended, contact support"}};
    for (const Case &c : cases) {
        clock.advance(std::chrono::milliseconds(5));
        // An expiry of 1000 is seconds after the epoch, long past. The panel and the argument of
        // the download both carry it, so the two sources agree on the lapse.
        panel->patchUser({{"expired_at", 1000}, {"banned", c.banned ? 1 : 0}});
        const models::Profile profile =
            await(downloadSubscription(url(), c.banned, std::optional<qint64>(1000), std::nullopt), &clock);
        EXPECT_EQ(profile.label, QString::fromUtf8(c.label));
        const QString hint = fileText(profile);
        // The stored text is the generated YAML, not what the panel sent. The banned flag selects
        // between the two wordings.
        EXPECT_EQ(hint, buildExpiredHintYaml(c.banned));
        // The marker is a YAML comment on the first line: parsers skip it, while
        // readExistingHintMarker finds it and can tell a hint from a real subscription.
        EXPECT_TRUE(hint.startsWith(QStringLiteral("# ") + QString::fromLatin1(kExpiredHintMarker) + u'\n'));
        const YAML::Node doc = YAML::Load(hint.toStdString());
        // Has to be an ASSERT, because the lines below index both nodes.
        ASSERT_EQ(doc["proxies"].size(), 2u);
        EXPECT_EQ(doc["proxies"][0]["name"].as<std::string>(), c.firstNode);
        EXPECT_EQ(doc["proxies"][1]["name"].as<std::string>(), "👉 Renew from the Account page");
        EXPECT_EQ(doc["proxies"][0]["port"].as<int>(), 65535);
        EXPECT_EQ(doc["proxy-groups"][0]["proxies"].size(), 2u);
        EXPECT_EQ(await(readExistingHintMarker(subscriptionProfilePath(profile))),
                  QString::fromLatin1(kExpiredHintMarker));
    }
    // A file that does not exist gives nullopt and not an exception, so callers may ask before
    // anything has been stored.
    EXPECT_EQ(await(readExistingHintMarker(QDir(test::testHome()).filePath(QStringLiteral("missing.yaml")))),
              std::nullopt);
}

TEST_F(SubscriptionDownloadTest, UnusableAnswersFailAndWriteNothing)
{
    const QString guide = AppLocalizations::current()->subFormatErrorGuide();
    const QStringList before = profileFiles();
    struct Case {
        const char *what;
        // Null means that the panel answers by itself, asked with the v2rayn flag; otherwise the
        // script replaces its answer.
        nlohmann::ordered_json script;
        std::optional<qint64> expiry;
        const char *type;
        QString message;
    };
    const qint64 future = QDateTime::currentSecsSinceEpoch() + 86400;
    // Four of the cases end in the same guide text, whatever made the body unusable. The 502 is a
    // failure of the server and not of the format, so it has its own exception type, with the
    // status in the message.
    const Case cases[] = {
        {"share links", nullptr, future, "FormatException", guide},
        {"html", {{"body", "<!doctype html><html>blocked</html>"}}, future, "FormatException", guide},
        {"empty and nothing known", {{"body", ""}}, std::nullopt, "FormatException", guide},
        {"403 of a valid account", {{"status", 403}, {"body", "{}"}}, future, "FormatException", guide},
        {"status 502",
         {{"status", 502}, {"body", "down"}},
         std::nullopt,
         "HttpException",
         QStringLiteral("HTTP请求失败: HTTP 502")},
    };
    for (const Case &c : cases) {
        // Removes the script of the case before, which would otherwise still answer the next one.
        panel->reset();
        if (!c.script.is_null()) {
            panel->script({{"GET /api/v1/client/subscribe", c.script}});
        }
        const auto [type, message] = failure(c.expiry, c.script.is_null() ? url("v2rayn") : url());
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
    EXPECT_EQ(profileFiles(), before);

    // A refused connection reaches the caller as a network failure.
    const auto [type, message] = failure(std::nullopt, QStringLiteral("http://127.0.0.1:1/sub?flag=meta"));
    EXPECT_EQ(type, "SocketException");
    EXPECT_TRUE(message.startsWith(QStringLiteral("网络连接失败: "))) << message.toStdString();
}

// A body of thousands of nodes is decoded, read and encoded on workers: stored and refused as a small one is.
TEST_F(SubscriptionDownloadTest, ALargeBodyIsStoredOrRefusedAsASmallOneIs)
{
    // The two Chinese characters take 3 bytes each in UTF-8, so a line is 58 bytes long and 30000
    // of them make about 1.7 MB. They also show up any damage to multi-byte text on its way
    // through the workers.
    const QString node = QStringLiteral("  - {name: 节点, type: ss, server: 10.0.0.1, port: 443}\n");
    const QString config = QStringLiteral("mixed-port: 7890\nproxies:\n") + node.repeated(30000);
    // Guards the premise: if the threshold for workers rose above this size, the test would pass
    // without using them.
    ASSERT_TRUE(runsOnWorker(config.toUtf8().size()));
    panel->script({{"GET /api/v1/client/subscribe", {{"body", config.toStdString()}}}});
    const models::Profile profile = await(downloadSubscription(url(), false, std::nullopt, std::nullopt), &clock);
    EXPECT_TRUE(ProfileCrypto::isEncrypted(rawFile(profile)));
    EXPECT_EQ(fileText(profile), config);

    const QStringList before = profileFiles();
    // About 2.2 MB of HTML, 22 bytes for each of the 100000 lines, so the refusal also has a large
    // body to deal with.
    const QString page = QStringLiteral("<html>") + QStringLiteral("<p>blocked 节点</p>\n").repeated(100000);
    panel->reset();
    panel->script({{"GET /api/v1/client/subscribe", {{"body", page.toStdString()}}}});
    // The account is valid for another day, so the page cannot be taken for a lapse and has to be
    // refused as a format error.
    const auto [type, message] = failure(QDateTime::currentSecsSinceEpoch() + 86400, url());
    EXPECT_EQ(type, "FormatException");
    EXPECT_EQ(message, AppLocalizations::current()->subFormatErrorGuide());
    EXPECT_EQ(profileFiles(), before);
}

TEST_F(SubscriptionDownloadTest, TheImportStepGivesUpAfterNinetySeconds)
{
    Socks5StandIn socks;
    // The panel would answer after 600000 ms, ten minutes, well past the 90 s limit.
    panel->script({{"GET /api/v1/client/subscribe", {{"delayMs", 600000}, {"body", "late"}}}});
    const qint64 start = clock.monotonicMs();
    try {
        // Waiting on the virtual clock lets the 90 s pass without the test taking that long.
        await(downloadSubscriptionForImport(url(), false, std::nullopt, socks.url()), &clock);
        ADD_FAILURE();
    } catch (const TimeoutException &e) {
        EXPECT_EQ(e.message(), "下载超时");
    }
    // The lower bound shows that the step does not give up early. The upper one leaves 1 s for the
    // steps of the clock and rules out a second full wait through the SOCKS5 proxy.
    EXPECT_GE(clock.monotonicMs() - start, 90000);
    EXPECT_LT(clock.monotonicMs() - start, 91000);
}

} // namespace
} // namespace vesk::account
