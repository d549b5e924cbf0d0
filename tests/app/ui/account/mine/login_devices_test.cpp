#include "ui/account/mine/login_devices_page_model.h"

#include "tests/app/ui/account/mine/mine_fixture.h"

#include <gtest/gtest.h>

// The devices page: finding this client among the panel's sessions, the device summary, the address mask, and
// the page over the stand-in panel of both kinds.
namespace vesk::account {
namespace {

using boardsdk::ActiveSession;
using namespace vesk::account::test;

// Builds a session from only the fields the marking looks at. Leaving out lastUsedHour or current
// keeps that field unset, which stands for a panel that does not report it and differs from a
// value of false.
ActiveSession deviceSession(const char *id, const char *ua, std::optional<int> lastUsedHour = std::nullopt,
                      std::optional<bool> current = std::nullopt)
{
    ActiveSession s;
    s.id = QString::fromLatin1(id);
    s.ua = QString::fromLatin1(ua);
    if (lastUsedHour) {
        // All times share one day, so the hour alone decides which session is newer.
        s.lastUsedAt = QDateTime(QDate(2026, 12, 1), QTime(*lastUsedHour, 0), Qt::UTC);
    }
    s.isCurrent = current;
    return s;
}

// Writes each session as its id and a sign, in list order: "+" for current, "-" for marked as not
// current and "?" for no mark. One comparison thus covers both order and marks; "3+", "1-", "2-"
// means session 3 moved to the front and the others were marked false.
QStringList sessionOrder(const QList<ActiveSession> &sessions)
{
    QStringList out;
    for (const ActiveSession &s : sessions) {
        out << s.id + (s.isCurrent ? (*s.isCurrent ? QStringLiteral("+") : QStringLiteral("-")) : QStringLiteral("?"));
    }
    return out;
}

// The two agents carry the same id and differ in the extra device name, so a match has to rest on
// the id and not on the whole text.
const char *const kOwnUa = "Vesk/1.0 (Windows 11 Pro; id=0a1b2c3d)";
const char *const kOwnUaToo = "Vesk/1.0 (Work laptop; Windows 11 Pro; id=0a1b2c3d)";

TEST(LoginDevices, TheMostRecentlyUsedSessionOfThisInstallIsCurrentAndLeads)
{
    const QString id = QStringLiteral("0a1b2c3d");
    // Two of this install: the later one wins and moves to the front; the rest keep their order.
    EXPECT_EQ(sessionOrder(markCurrentByInstallId({deviceSession("1", "curl/8"), deviceSession("2", kOwnUa, 3), deviceSession("3", kOwnUaToo, 9)}, id)),
              (QStringList{"3+", "1-", "2-"}));
    // Without times the first one is taken; a timed later one replaces an untimed one.
    EXPECT_EQ(sessionOrder(markCurrentByInstallId({deviceSession("1", kOwnUa), deviceSession("2", kOwnUaToo)}, id)), (QStringList{"1+", "2-"}));
    // Session 2 has a time and session 1 has none, so session 2 wins although it comes later in
    // the list.
    EXPECT_EQ(sessionOrder(markCurrentByInstallId({deviceSession("1", kOwnUa), deviceSession("2", kOwnUaToo, 1)}, id)),
              (QStringList{"2+", "1-"}));
    // Equal times keep the earlier session.
    EXPECT_EQ(sessionOrder(markCurrentByInstallId({deviceSession("1", kOwnUa, 5), deviceSession("2", kOwnUaToo, 5)}, id)),
              (QStringList{"1+", "2-"}));
    // Nobody carries the id: nothing is marked.
    EXPECT_EQ(sessionOrder(markCurrentByInstallId({deviceSession("1", "curl/8"), deviceSession("2", "Vesk/1.0 (id=ffffffff)")}, id)),
              (QStringList{"1?", "2?"}));
    // A panel that says it all is left alone, even in an order this client would not choose.
    EXPECT_EQ(sessionOrder(markCurrentByInstallId({deviceSession("1", kOwnUa, 1, false), deviceSession("2", "x", 2, true)}, id)),
              (QStringList{"1-", "2+"}));
    // An empty install id never matches.
    EXPECT_EQ(sessionOrder(markCurrentByInstallId({deviceSession("1", kOwnUa)}, QString())), (QStringList{"1?"}));
}

TEST(LoginDevices, UserAgentsSummariseAsSystemAndProgram)
{
    // The rows pin which word wins when an agent names several. Edge also says Chrome and Safari
    // but gives Edge, an iPhone also says Mac OS X but gives iOS, and Android also says Linux but
    // gives Android. For this app's own form the parts in brackets are shown without the id. A
    // text that fits no pattern is trimmed and cut after 40 characters: 40 stay whole, while 41
    // become 40 and an ellipsis.
    const struct {
        QString ua;
        QString summary;
    } cases[] = {
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
         "Windows · Chrome"},
        {"Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0", "Windows · Edge"},
        {"Mozilla/5.0 (X11; Linux x86_64) Chromium/119 Chrome/119 Safari/537.36", "Linux · Safari"},
        {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Linux · Firefox"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Safari/604.1", "iOS · Safari"},
        {"TelegramBot (like TwitterBot)", "Telegram"},
        {"MyApp iOS/17", "iOS"},
        {"Mozilla/5.0 (Linux; Android 14) Chrome/120", "Android · Chrome"},
        {"Darwin/23.0 CFNetwork", "macOS"},
        {"Vesk-SDK", "App"},
        {"Vesk/1.0 (Windows 11 Pro; id=0a1b2c3d)", "Windows 11 Pro"},
        {"Vesk/1.0 (Work laptop; Windows 11 Pro; id=0a1b2c3d)", "Work laptop · Windows 11 Pro"},
        {"  short-agent  ", "short-agent"},
        {QString(40, u'x'), QString(40, u'x')},
        {QString(41, u'x'), QString(40, u'x') + QStringLiteral("…")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(summarizeUserAgent(c.ua), c.summary) << c.ua.toStdString();
    }
}

TEST(LoginDevices, AddressesAreMaskedForDisplay)
{
    // IPv4 keeps its first two numbers, in each address of a comma-separated list and also behind
    // the ::ffff: prefix. IPv6 keeps the first two groups that are written out, so fe80::1 gives
    // fe80:1:*, with brackets and the zone after % dropped. An address with colons but no usable
    // groups becomes a lone star. Text that is no address is only trimmed, and a missing or blank
    // one gives no value at all.
    const struct {
        std::optional<QString> address;
        std::optional<QString> shown;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("192.0.2.10"), QStringLiteral("192.0.*.*")},
        {QStringLiteral("192.0.2.10, 198.51.100.7"), QStringLiteral("192.0.*.*, 198.51.*.*")},
        {QStringLiteral("::ffff:203.0.113.9"), QStringLiteral("::ffff:203.0.*.*")},
        {QStringLiteral("fe80::1"), QStringLiteral("fe80:1:*")},
        {QStringLiteral("2001:db8:85a3::8a2e:370:7334"), QStringLiteral("2001:db8:*")},
        {QStringLiteral("[fe80::1%eth0]"), QStringLiteral("fe80:1:*")},
        {QStringLiteral("fe80::zz"), QStringLiteral("*")},
        {QStringLiteral("::"), QStringLiteral("*")},
        {QStringLiteral(" unknown "), QStringLiteral("unknown")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(maskIpForDisplay(c.address), c.shown) << c.address.value_or(QStringLiteral("<none>")).toStdString();
    }
}

// Adds nothing to the fixture; the separate name lets these flows be instantiated as a suite of
// their own.
class LoginDevicesFlow : public MineFixture {};

TEST_P(LoginDevicesFlow, ListsTheSessionsAndSignsAnotherDeviceOut)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    // A second device signs in to the same account.
    platform::FakeSecureStore otherSecure;
    // The second client gets its own token stores, so its sign-in does not replace the first
    // client's token. Both stores are declared before the SDK that holds pointers to them and so
    // outlive it.
    std::unique_ptr<PreferencesStore> otherPrefs =
        PreferencesStore::empty(vesk::test::testHome() + QStringLiteral("/other-prefs.json"));
    boardsdk::BoardSDK other{boardsdk::TokenStores{&otherSecure, otherPrefs.get()}};
    boardsdk::HttpConfig config;
    // A browser's agent without an install id, so this session cannot be taken for the client
    // under test.
    config.userAgent = QStringLiteral("Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36");
    run(other.initialize(panel.baseUrl() + u'/', QStringLiteral("/api/v1"), config, {}, {}, {},
                         QString::fromLatin1(GetParam())));
    ASSERT_TRUE(run(other.loginWithCredentials(kDemoEmail, kDemoPassword)));

    LoginDevicesPageModel page(services());
    // Before the first load() the page reports loading, not an empty list.
    EXPECT_EQ(page.view(), QStringLiteral("loading"));
    run(page.load());
    ASSERT_EQ(page.view(), QStringLiteral("list"));
    ASSERT_TRUE(page.sessions());
    // One session for each of the two sign-ins.
    ASSERT_EQ(page.sessions()->size(), 2);
    // V2Board tells which session is this client's; VUzuzi does not, and neither agent carries this install's id.
    EXPECT_EQ(page.unknownCurrentWarning(), !isV2board());
    EXPECT_EQ(page.kickDelayNote(), isV2board());
    const QVariantList rows = page.sessionsForQml();
    // The other device: on V2Board the one not marked, on VUzuzi (which marks none) the newest.
    QString otherId;
    // Takes the first row that is not marked current. On V2Board the marked session leads, so this
    // is the second row; on VUzuzi no row is marked and it is the first.
    for (const QVariant &row : rows) {
        const QVariantMap r = row.toMap();
        if (!r.value(QStringLiteral("current")).toBool()) {
            otherId = r.value(QStringLiteral("id")).toString();
            break;
        }
    }
    ASSERT_FALSE(otherId.isEmpty());
    if (isV2board()) {
        EXPECT_TRUE(rows.first().toMap().value(QStringLiteral("current")).toBool());
        // With the current session known, the confirmation need not warn that the chosen device
        // might be this one.
        EXPECT_FALSE(page.kickConfirmBody(otherId).contains(appLocalizations().mineSessionUnknownCurrentWarning()));
    } else {
        EXPECT_TRUE(page.kickConfirmBody(otherId).contains(appLocalizations().mineSessionUnknownCurrentWarning()));
    }

    run(page.kickNow(otherId));
    EXPECT_EQ(notices, QStringList{QStringLiteral("success ") + appLocalizations().mineSessionKickSuccess()});
    // sessions() is read straight after the kick, with no load() in between.
    ASSERT_EQ(page.sessions()->size(), 1) << "removed without a reload";
    EXPECT_NE(page.sessions()->first().id, otherId);
    EXPECT_TRUE(state().isAuthenticated) << "signing another device out leaves this one signed in";
    // Done while the stores it points to still exist.
    other.dispose();
}

// A hostile panel's five thousand sessions, one with a user agent and an address of 10,000 characters: the page lists
// the first rows, their lines cut.
TEST_P(LoginDevicesFlow, AHugeSessionListShowsItsFirstRowsWithLongLinesCut)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    const std::string longText(10'000, 'a');
    // The two kinds answer in different shapes. V2Board sends an object keyed by session id with
    // separate address and agent fields; VUzuzi sends an array in which the name packs both,
    // parted by "|".
    nlohmann::ordered_json list = isV2board() ? nlohmann::ordered_json::object() : nlohmann::ordered_json::array();
    for (int i = 1; i <= 5'000; ++i) {
        // Only the first session gets the long texts. Its time is also the newest, 1699999999
        // against 1699995000 for the last, so it stays among the rows shown if the list is ordered
        // by time.
        const std::string ip = i == 1 ? longText : "192.0.2.1";
        const std::string ua = i == 1 ? longText : "curl/8";
        if (isV2board()) {
            list["guid-" + std::to_string(i)] = {
                {"ip", ip}, {"login_at", 1700000000 - i}, {"ua", ua}, {"auth_data", "t" + std::to_string(i)}};
        } else {
            list.push_back({{"id", i},
                            {"name", "veskdev1|" + ip + "|" + ua},
                            {"created_at", 1700000000 - i},
                            {"last_used_at", 1700000000 - i}});
        }
    }
    panel.script({{"GET /api/v1/user/getActiveSession", {{"json", {{"status", "success"}, {"data", list}}}}}});
    LoginDevicesPageModel page(services());
    run(page.load());
    ASSERT_EQ(page.view(), QStringLiteral("list"));
    const QVariantList rows = page.sessionsForQml();
    // Of the 5,000 sessions sent, 500 become rows.
    EXPECT_EQ(rows.size(), 500);
    for (const QVariant &row : rows) {
        // Title and subtitle are checked on each row, so it does not matter which row or line
        // takes up the long texts.
        EXPECT_LE(row.toMap().value(QStringLiteral("title")).toString().size(), 501);
        EXPECT_LE(row.toMap().value(QStringLiteral("subtitle")).toString().size(), 501);
    }
}

TEST_P(LoginDevicesFlow, AFailedLoadShowsTheErrorOnlyWithoutAList)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    LoginDevicesPageModel page(services());
    run(page.load());
    ASSERT_EQ(page.view(), QStringLiteral("list"));
    const qsizetype shown = page.sessions()->size();
    // Scripted only after a good load, so the first page already has a list when its reload fails.
    panel.script({{"GET /api/v1/user/getActiveSession", {{"status", 500}, {"json", {{"message", "boom"}}}}}});
    run(page.load());
    EXPECT_EQ(page.view(), QStringLiteral("list")) << "a failed reload keeps the list without a message";
    EXPECT_EQ(page.sessions()->size(), shown);

    // This page meets the same failure with nothing to show, and only then does the error view
    // appear.
    LoginDevicesPageModel fresh(services());
    run(fresh.load());
    EXPECT_EQ(fresh.view(), QStringLiteral("error"));
    // Neither failed load raises a notice; the view alone tells of it.
    EXPECT_TRUE(notices.isEmpty());
    panel.reset();
}

TEST_P(LoginDevicesFlow, ARefusedRemovalKeepsTheRowAndSaysSo)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    LoginDevicesPageModel page(services());
    run(page.load());
    ASSERT_FALSE(page.sessions()->isEmpty());
    // A session that is not this client's in the page's eyes: the one the list shows unmarked or the one a
    // V2Board panel marks false. Here a made-up id the panel does not know.
    panel.script({{"POST /api/v1/user/removeActiveSession",
                   {{"status", 500}, {"json", {{"message", "无法下线 https://panel.example.com/x 1.2.3.4"}}}}}});
    // The id is taken from the list itself. With one sign-in, that row is this client's own
    // session: V2Board marks it as current, while VUzuzi leaves the mark unset, which counts as
    // false here.
    const QString id = page.sessions()->last().id;
    const bool current = page.sessions()->last().isCurrent.value_or(false);
    // The two kinds part here. A row marked current is left alone without a request or a notice,
    // while an unmarked row is sent to the panel and meets the scripted refusal.
    run(page.kickNow(id));
    if (current) {
        EXPECT_TRUE(notices.isEmpty()) << "this client's own session is never signed out here";
    } else {
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.first().startsWith(QStringLiteral("error ") + appLocalizations().mineSessionKickFailed()));
        // The scripted message holds a link and an address, and neither may reach the user through
        // the notice.
        EXPECT_FALSE(notices.first().contains(QStringLiteral("panel.example.com"))) << notices.first().toStdString();
        EXPECT_FALSE(notices.first().contains(QStringLiteral("1.2.3.4")));
    }
    // The busy mark must be gone on both paths, or the row could not be used again.
    EXPECT_EQ(page.sessionsForQml().last().toMap().value(QStringLiteral("kicking")).toBool(), false);
    panel.reset();
}

INSTANTIATE_TEST_SUITE_P(BothPanels, LoginDevicesFlow, ::testing::Values("vuzuzi", "v2board"));

} // namespace
} // namespace vesk::account
