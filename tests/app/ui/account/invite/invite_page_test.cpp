/*
 * Tests the invite page from its small helpers up to whole sessions. Tables check the link
 * building and the status labels; the QML page is then loaded over a small model written in QML,
 * so its states can be set without any network. The flow tests sign in through the shared fixture,
 * build the real page model on the fixture's container, wait for its first load and compare what
 * it shows, with the panel's answers scripted where a failure or a large list is needed. The
 * page's ports are global: they are set before a model is built and cleared when the test ends.
 */
#include "support/test_kit.h"
#include "ui/account/invite/invite_page_model.h"

#include "app/ui/views/qml_page.h"
#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <QDeadlineTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk::account::test {
namespace {

// The invite domain comes first, then the site address, then the panel address, and an empty entry
// passes the turn to the next. A panel address that is missing or empty leaves no base at all, and
// the link is then the bare code.
TEST(InviteLink, BuiltFromTheFirstBaseThereIs)
{
    struct Case {
        const char *domain;
        const char *site;
        std::optional<QString> panel;
        const char *link;
    };
    const Case cases[] = {
        {"https://invite.example", "https://site.example", QStringLiteral("https://panel.example"),
         "https://invite.example/#/register?code=ABC123"},
        // Used verbatim: a trailing slash stays.
        {"https://invite.example/", "", std::nullopt, "https://invite.example//#/register?code=ABC123"},
        {"", "https://site.example", QStringLiteral("https://panel.example"),
         "https://site.example/#/register?code=ABC123"},
        {"", "", QStringLiteral("https://panel.example"), "https://panel.example/#/register?code=ABC123"},
        {"", "", std::nullopt, "ABC123"},
        {"", "", QString(), "ABC123"},
    };
    for (const Case &k : cases) {
        const QString base = inviteLinkBase(QString::fromLatin1(k.domain), QString::fromLatin1(k.site), k.panel);
        EXPECT_EQ(inviteLink(base, QStringLiteral("ABC123")), QString::fromLatin1(k.link)) << k.domain << k.site;
    }
}

// Statuses 0 to 3 have a label and colour of their own. Values on either side, here 7 and -1,
// share the grey "Unknown" instead of failing. The language is loaded in the test itself because
// it has no fixture.
TEST(CommissionStatus, LabelsAndColours)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    const std::tuple<qint64, const char *, const char *> cases[] = {
        {0, "Pending", "#FF9800"}, {1, "Issuing", "#2196F3"}, {2, "Valid", "#4CAF50"},
        {3, "Invalid", "#F44336"}, {7, "Unknown", "#9E9E9E"}, {-1, "Unknown", "#9E9E9E"},
    };
    for (const auto &[status, label, colour] : cases) {
        EXPECT_EQ(commissionStatusLabel(status), QString::fromLatin1(label)) << status;
        EXPECT_EQ(commissionStatusColor(status), QString::fromLatin1(colour)) << status;
    }
}

// The page over a stand-in model showing `view` on `tab`, with one code and one record when `filled`.
QByteArray invitePageSource(const char *view, const char *tab, const char *filled)
{
    // The arguments are pasted into the QML as text: view lands inside quotes, while tab and
    // filled become a bare number and a boolean. The empty functions are there so that a call from
    // the page finds its target instead of raising a warning. refresh() counts the call and leaves
    // refreshing true, so the test decides when the refresh ends. The parentheses around the stats
    // object make QML read it as a value and not as a block.
    return QByteArrayLiteral("import QtQuick\nimport Vesk\nInvitePage {\n"
                             "  model: QtObject {\n"
                             "    property bool full: ") +
           filled + QByteArrayLiteral("\n    property string view: '") + view +
           QByteArrayLiteral("'\n    property int tab: ") + tab +
           QByteArrayLiteral(
               "\n    property string error: 'Connection refused'\n"
               "    property string walletBalance: '¥12.50'\n"
               "    property string commissionBalance: '¥1.0k'\n"
               "    property var stats: ({invitees: '2', rate: '10%', earnings: '¥45.00', pending: '¥12.00'})\n"
               "    property string codesTitle: 'Invite Codes (1)'\n"
               "    property var codes: full ? [{code: 'ABC123', created: '2026-03-07 09:05',"
               " link: 'https://panel.example/#/register?code=ABC123'}] : []\n"
               "    property bool generating: false\n"
               "    property var history: full ? [{amount: '¥15.00', tradeNo: '2026100001',"
               " statusLabel: 'Valid', statusColor: '#4CAF50', date: '2026-03-07'}] : []\n"
               "    property bool historyLoading: false\n"
               "    property bool hasMoreHistory: full\n"
               "    property bool refreshing: false\n"
               "    property int refreshes: 0\n"
               "    function afterFirstFrame() {}\n    function refresh() { refreshes++; refreshing = true }\n"
               "    function createCode() {}\n    function loadMore() {}\n"
               "    function copyLink(row) {}\n    function copyText(t) {}\n"
               "    function openTransfer() {}\n    function openWithdraw() {}\n  }\n}\n");
}

TEST(InvitePageQml, LoadsWithoutWarningsInEachState)
{
    vesk::test::VirtualClock clock;
    // Three views, two tabs and two fillings make twelve pages. Each gets a new engine, so no page
    // is loaded into an engine that an earlier one has used, and the trace names the combination
    // that failed.
    for (const char *view : {"loading", "error", "content"}) {
        for (const char *tab : {"0", "1"}) {
            for (const char *filled : {"true", "false"}) {
                SCOPED_TRACE(std::string(view) + tab + filled);
                QQmlEngine engine;
                vesk::test::openPageWithoutWarnings(engine, invitePageSource(view, tab, filled), QSize(420, 760),
                                                    clock);
            }
        }
    }
}

// Pulling the content down past its top refreshes the page, and the pull shows a spinner until that refresh ends;
// a refresh from the title bar's button does not.
TEST(InvitePageQml, PullingTheContentShowsItsIndicatorUntilTheRefreshEnds)
{
    vesk::test::VirtualClock clock;
    QQmlEngine engine;
    vesk::test::openPageInWindowWithoutWarnings(
        engine, invitePageSource("content", "0", "true"), QSize(420, 760), clock,
        [&](QQuickWindow &window, QObject &page) {
            QObject *model = page.property("model").value<QObject *>();
            ASSERT_NE(model, nullptr);
            auto *indicator = page.findChild<QQuickItem *>(QStringLiteral("pullRefreshIndicator"));
            ASSERT_NE(indicator, nullptr) << "the content has a pull indicator";
            const auto settle = [&clock] {
                for (int i = 0; i < 30; ++i) {
                    clock.settle();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }
            };
            // Setting the flag directly imitates a refresh that did not start from a pull. It is
            // set back to false and settled afterwards, so the pull below begins from an idle
            // page.
            model->setProperty("refreshing", true);
            settle();
            EXPECT_FALSE(indicator->isVisible()) << "the button's refresh shows no pull";
            model->setProperty("refreshing", false);
            settle();

            // From the balance cards, which take no press of their own.
            vesk::test::pullDown(window, QPoint(210, 130), settle,
                                 [&] { EXPECT_TRUE(indicator->isVisible()) << "it follows the pull"; });
            // After the release the indicator moves back in real time, so the loop lets real
            // milliseconds pass and waits for the pull distance to reach 0. The deadline keeps a
            // stuck indicator from hanging the test.
            QDeadlineTimer deadline(vesk::test::eventWaitLimitMs);
            while (indicator->property("pull").toDouble() > 0 && !deadline.hasExpired()) {
                settle();
                QTest::qWait(10);
            }
            EXPECT_EQ(model->property("refreshes").toInt(), 1);
            EXPECT_TRUE(indicator->property("spinning").toBool()) << "it spins while the refresh runs";
            model->setProperty("refreshing", false);
            settle();
            EXPECT_FALSE(indicator->isVisible());
        });
}

// The invite page over the stand-in panel of each kind, signed in as the demo user.
class InvitePageFlow : public SignInFixture {
protected:
    // The base set-up comes first because it prepares the account services that the login uses.
    // The ports follow the login and are in place before openPage() builds a model. If the login
    // fails, the assertion ends the set-up and the test body does not run.
    void SetUp() override
    {
        SignInFixture::SetUp();
        clock.setWallClock(QDateTime::currentDateTime());
        AppLocalizations::load(*Locale::parse(u"en"));
        ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
        InvitePagePorts ports;
        // The domain is read through the fixture each time the port is called, so a test can
        // change it while a page is open.
        ports.inviteDomain = [this] { return domain; };
        // Throws on purpose: the panel address is just the last choice for a link's base, and
        // failing to find it must not stop the page from loading or building links.
        ports.panelUrl = []() -> std::optional<QString> { throw std::logic_error("no account configuration"); };
        ports.copyText = [this](const QString &text) { copied << text; };
        ports.openTransfer = [this] { opened << QStringLiteral("transfer"); };
        ports.openWithdraw = [this] { opened << QStringLiteral("withdraw"); };
        ports.showSuccess = [this](const QString &text) { notices << QStringLiteral("success ") + text; };
        ports.showError = [this](const QString &text) { notices << QStringLiteral("error ") + text; };
        setInvitePagePorts(ports);
    }
    // The ports capture this fixture, so they are replaced by empty ones before the base class
    // takes down the rest.
    void TearDown() override
    {
        setInvitePagePorts({});
        SignInFixture::TearDown();
    }
    // Starts the first load as the shown page would, then runs events until the model is no longer
    // refreshing, for at most ten seconds. It returns the page after a failed load too, so each
    // test checks view() before relying on the content.
    std::unique_ptr<InvitePageModel> openPage()
    {
        auto page = std::make_unique<InvitePageModel>(c);
        page->afterFirstFrame();
        pumpUntil([&] { return !page->refreshing(); }, 10000);
        return page;
    }

    QString domain;
    QStringList copied;
    QStringList opened;
    QStringList notices;
};

TEST_P(InvitePageFlow, ShowsTheFiguresCodesAndRecords)
{
    // The content view is asserted first, because the figures below mean nothing if the load ended
    // in an error.
    auto page = openPage();
    ASSERT_EQ(page->view(), QStringLiteral("content"));
    EXPECT_EQ(page->walletBalance(), QStringLiteral("¥12.50"));
    EXPECT_EQ(page->commissionBalance(), QStringLiteral("¥300.00"));
    const QVariantMap stats = page->stats();
    EXPECT_EQ(stats.value(QStringLiteral("invitees")), QStringLiteral("2"));
    EXPECT_EQ(stats.value(QStringLiteral("rate")), QStringLiteral("10%"));
    EXPECT_EQ(stats.value(QStringLiteral("earnings")), QStringLiteral("¥45.00"));
    EXPECT_EQ(stats.value(QStringLiteral("pending")), QStringLiteral("¥12.00"));
    // The stand-in's user starts with one code.
    EXPECT_EQ(page->codesTitle(), QStringLiteral("Invite Codes (1)"));
    ASSERT_EQ(page->history().size(), 1);
    const QVariantMap record = page->history()[0].toMap();
    EXPECT_EQ(record.value(QStringLiteral("amount")), QStringLiteral("¥15.00"));
    EXPECT_EQ(record.value(QStringLiteral("statusLabel")), QStringLiteral("Valid"));

    // The new code is added after the existing one, so it is row 1. Its text is chosen by the
    // panel and is therefore read back from the page for the comparisons that follow.
    run(page->doCreateCode());
    ASSERT_EQ(page->codes().size(), 2);
    EXPECT_EQ(page->codesTitle(), QStringLiteral("Invite Codes (2)"));
    const QString code = page->codes()[1].toMap().value(QStringLiteral("code")).toString();
    // The panel's site address is the base while no invite domain is configured; the failing panel-address
    // look-up does not get in the way.
    pumpUntil([&] { return page->codes()[0].toMap().value(QStringLiteral("link")).toString().startsWith(u"https"); },
              5000);
    page->copyLink(1);
    EXPECT_EQ(copied, QStringList{QStringLiteral("https://panel.example.com/#/register?code=") + code});
    EXPECT_EQ(notices, QStringList{QStringLiteral("success Copied to clipboard")});
    // No refresh follows this change, yet the next read of codes() has the new base, so the links
    // follow the domain that is configured at the moment.
    domain = QStringLiteral("https://invite.example");
    EXPECT_EQ(page->codes()[1].toMap().value(QStringLiteral("link")),
              QStringLiteral("https://invite.example/#/register?code=") + code);

    page->openTransfer();
    page->openWithdraw();
    EXPECT_EQ(opened, (QStringList{QStringLiteral("transfer"), QStringLiteral("withdraw")}));
}

// A hostile panel's six hundred codes and a history page of six hundred records: the page lists the first rows of
// each.
TEST_P(InvitePageFlow, HugeListsShowTheirFirstRows)
{
    // One code serves as the pattern for all six hundred, so every entry has the same id and text.
    // The page has to list them as separate rows and not merge them.
    const nlohmann::ordered_json code = {{"id", 0},
                                         {"user_id", 1},
                                         {"code", "CODE"},
                                         {"status", 0},
                                         {"pv", 0},
                                         {"created_at", 1700000000},
                                         {"updated_at", 1700000000}};
    const nlohmann::ordered_json record = {{"id", 0},
                                           {"trade_no", "2026100001"},
                                           {"order_amount", 15000},
                                           {"get_amount", 1500},
                                           {"created_at", 1700000000}};
    // The scripted answers start with empty arrays, and each "fill" entry repeats its item 600
    // times at the given path. The statistics are supplied next to the codes because both come in
    // the same answer.
    panel.script({{"GET /api/v1/user/invite/fetch",
                   {{"json",
                     {{"status", "success"},
                      {"data", {{"codes", nlohmann::ordered_json::array()}, {"stat", {2, 4500, 1200, 10, 30000}}}}}},
                    {"fill", {{"at", "/data/codes"}, {"count", 600}, {"item", code}}}}},
                  {"GET /api/v1/user/invite/details",
                   {{"json", {{"status", "success"}, {"data", nlohmann::ordered_json::array()}}},
                    {"fill", {{"at", "/data"}, {"count", 600}, {"item", record}}}}}});
    auto page = openPage();
    ASSERT_EQ(page->view(), QStringLiteral("content"));
    // Each list is cut to 500 of its 600 entries, and the page still counts as loaded.
    EXPECT_EQ(page->codes().size(), 500);
    EXPECT_EQ(page->history().size(), 500);
}

TEST_P(InvitePageFlow, AFailedCreationSaysWhyAndSigningOutEmptiesThePage)
{
    // Only the creation request fails, so the page loads normally first and the error can come
    // from nothing else.
    panel.script({{"GET /api/v1/user/invite/save", {{"status", 500}, {"json", {{"message", "已达到创建数量上限"}}}}}});
    auto page = openPage();
    run(page->doCreateCode());
    ASSERT_EQ(notices.size(), 1);
    // Only the kind of notice is fixed here, not its wording. The generating flag has to be
    // cleared after a failure as well, or the page would stay busy creating a code.
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("error "))) << notices[0].toStdString();
    EXPECT_FALSE(page->generating());

    // The sign-in's background discovery ends first, as the user centre's sign-out test does.
    if (const auto pool = c.read(subscribeUrlPoolProvider)) {
        pumpUntil([&] { return !pool->isDiscovering(); }, 20000);
    }
    // The same page object is kept through the sign-out and is not refreshed by hand: it has to
    // notice the change itself and return to the loading view.
    run(auth().logout());
    EXPECT_EQ(page->view(), QStringLiteral("loading"));
}

TEST_P(InvitePageFlow, AFirstLoadFailureShowsTheErrorAndRetryRecovers)
{
    // This is the first load, so there is no earlier content to keep and the page turns to the
    // error view.
    panel.script({{"GET /api/v1/user/invite/fetch", {{"status", 500}, {"json", {{"message", "维护中"}}}}}});
    auto page = openPage();
    EXPECT_EQ(page->view(), QStringLiteral("error"));
    EXPECT_FALSE(page->error().isEmpty());
    // Scripting null for the route lifts the failure, so the retry gets the panel's ordinary
    // answer.
    panel.script({{"GET /api/v1/user/invite/fetch", nullptr}});
    run(page->doRefresh());
    EXPECT_EQ(page->view(), QStringLiteral("content"));
    // A later failure keeps the content.
    panel.script({{"GET /api/v1/user/invite/fetch", {{"status", 500}, {"json", {{"message", "维护中"}}}}}});
    run(page->doRefresh());
    EXPECT_EQ(page->view(), QStringLiteral("content"));
}

// Runs each InvitePageFlow test once for either kind of panel, so what they expect has to hold for
// both. The plain tests above are not repeated.
INSTANTIATE_TEST_SUITE_P(Panels, InvitePageFlow, ::testing::Values("v2board", "vuzuzi"));

} // namespace
} // namespace vesk::account::test
