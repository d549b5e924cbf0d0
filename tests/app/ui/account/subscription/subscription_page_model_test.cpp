/*
 * Checks the traffic log page from raw panel JSON up to the loaded QML. The first tests hand
 * records, payloads and numbers straight to the parsing and formatting functions. The fixture's
 * tests run SubscriptionPageModel over a fake fetch: a test queues answers, calls fetchLogs(),
 * then advances the virtual clock by 1 s to let the reply through and reads view(), logs() and
 * error(). Answers are taken in queue order, so one must be queued for each fetch that gets to
 * run. The last test only loads the page, over a QML object in place of the model.
 */
#include "ui/account/subscription/subscription_page_model.h"

#include "account/services/sdk_provider.h"
#include "boardsdk/core/board_exception.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "support/virtual_clock.h"
#include "tests/app/ui/views/qml_page.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;

Json parse(const char *text)
{
    return Json::parse(text);
}

// Reading a record does not fail on a bad field: a count or time that is missing or unusable
// becomes 0, and such a rate becomes 1.
TEST(TrafficLogEntryTest, FieldsConvertLeniently)
{
    struct Case {
        const char *json;
        qint64 recordAt;
        qint64 u;
        qint64 d;
        double rate;
    };
    // Numeric strings count as numbers, fractions are cut rather than rounded (12.9 gives 12), and
    // "x12" gives 0 as a whole. A boolean is not read as 1.
    const Case cases[] = {
        {R"({"record_at": 1700000000, "u": 1, "d": 2, "server_rate": 1.5})", 1700000000, 1, 2, 1.5},
        {R"({})", 0, 0, 0, 1},
        {R"({"u": "2048", "server_rate": "1.5"})", 0, 2048, 0, 1.5},
        {R"({"u": 12.9, "d": "x12", "server_rate": "fast"})", 0, 12, 0, 1},
        {R"({"record_at": "1700000000", "u": null, "d": true, "server_rate": 2})", 1700000000, 0, 0, 2},
        {R"({"u": [1], "d": {"a": 1}, "server_rate": null})", 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const TrafficLogEntry entry = TrafficLogEntry::fromJson(parse(c.json));
        EXPECT_EQ(entry.recordAt.toSecsSinceEpoch(), c.recordAt);
        EXPECT_EQ(entry.u, c.u);
        EXPECT_EQ(entry.d, c.d);
        EXPECT_DOUBLE_EQ(entry.serverRate, c.rate);
    }
}

TEST(TrafficLogEntryTest, PayloadsNormaliseToObjectsNewestFirst)
{
    const auto times = [](const QList<TrafficLogEntry> &logs) {
        QList<qint64> out;
        for (const TrafficLogEntry &e : logs) {
            out << e.recordAt.toSecsSinceEpoch();
        }
        return out;
    };
    // The 7, the "x" and the null are dropped without failing the list, and the two records left
    // come back as 3, 1.
    EXPECT_EQ(times(parseTrafficLogs(parse(R"([{"record_at": 1}, 7, "x", {"record_at": 3}, null])"))),
              (QList<qint64>{3, 1}));
    // An object's list values are joined in key order, other members ignored, then sorted.
    EXPECT_EQ(times(parseTrafficLogs(
                  parse(R"({"b": [{"record_at": 5}], "total": 9, "a": [{"record_at": 9}, {"record_at": 2}]})"))),
              (QList<qint64>{9, 5, 2}));
    EXPECT_TRUE(parseTrafficLogs(Json()).isEmpty());
    EXPECT_TRUE(parseTrafficLogs(Json(42)).isEmpty());
    EXPECT_TRUE(parseTrafficLogs(Json("list")).isEmpty());
}

TEST(TrafficLogEntryTest, TextsOfBytesRatesAndDates)
{
    // Numbers under 1000 keep three significant digits, so the decimals shrink as they grow: 1.00,
    // 10.0, 100. The step between units is 1024, so 1023 stays in bytes and 1536 / 1024 gives 1.50
    // KB. Nothing is carried beyond TB, and a negative count reads as zero.
    const std::pair<qint64, const char *> bytes[] = {
        {0, "0 B"},
        {-5, "0 B"},
        {1, "1.00 B"},
        {1023, "1023 B"},
        {1536, "1.50 KB"},
        {10240, "10.0 KB"},
        {102400, "100 KB"},
        {10LL << 30, "10.0 GB"},
        {1LL << 40, "1.00 TB"},
        {2048LL << 40, "2048 TB"},
    };
    for (const auto &[value, text] : bytes) {
        EXPECT_EQ(formatTrafficLogBytes(value), QString::fromLatin1(text)) << value;
    }
    EXPECT_EQ(formatTrafficRate(1.0), u"1");
    EXPECT_EQ(formatTrafficRate(2), u"2");
    EXPECT_EQ(formatTrafficRate(1.5), u"1.5");
    EXPECT_EQ(formatTrafficRate(0.25), u"0.25");
    EXPECT_EQ(trafficLogDate(QDateTime(QDate(2026, 3, 7), QTime(23, 59))), u"2026-03-07");
}

// The page over a scripted panel reply: each fetch takes the next answer, after 1 s of virtual time.
class SubscriptionPageTest : public ::testing::Test {
protected:
    void SetUp() override { AppLocalizations::load(*Locale::parse(u"en")); }

    std::unique_ptr<SubscriptionPageModel> page()
    {
        return std::make_unique<SubscriptionPageModel>([this]() -> Task<Json> {
            ++fetches;
            co_await sleepFor(1s);
            // The answer leaves the queue before it runs, so one that throws is used up too and
            // the next fetch gets the following one. The queue must not be empty here.
            std::function<Json()> next = answers.front();
            answers.pop_front();
            co_return next();
        });
    }

    test::VirtualClock clock;
    std::deque<std::function<Json()>> answers;
    int fetches = 0;
};

TEST_F(SubscriptionPageTest, LoadsShowsEmptyAndListAndIgnoresRefreshWhileLoading)
{
    answers.push_back([] { return parse(R"({"data": null})"); });
    answers.push_back(
        [] { return parse(R"({"data": [{"record_at": 1700000000, "u": "2048", "d": 1024, "server_rate": "1.5"}]})"); });
    auto model = page();
    EXPECT_EQ(model->view(), u"loading") << "the page opens loading";
    model->fetchLogs();
    model->fetchLogs();
    clock.advance(1s);
    EXPECT_EQ(fetches, 1) << "a refresh while loading does nothing";
    EXPECT_EQ(model->view(), u"empty");

    model->fetchLogs();
    EXPECT_EQ(model->view(), u"loading");
    clock.advance(1s);
    ASSERT_EQ(model->view(), u"list");
    // 2048 and 1024 bytes add up to 3072, which is 3.00 KB; scaled by the rate of 1.5 it would
    // read 4.50 KB. The string "2048" is used like a number.
    const QVariantMap row = model->logsForQml().at(0).toMap();
    EXPECT_EQ(row.value("upload").toString(), u"2.00 KB");
    EXPECT_EQ(row.value("download").toString(), u"1.00 KB");
    EXPECT_EQ(row.value("total").toString(), u"3.00 KB") << "the rate does not scale the total";
    EXPECT_EQ(row.value("rate").toString(), appLocalizations().trafficRateLabel(QStringLiteral("1.5")));
}

// Error texts reach the user humanised and scrubbed: no host, URL or address of the failing request.
TEST_F(SubscriptionPageTest, AFailureShowsAScrubbedTextAndALaterSuccessReplacesIt)
{
    // One good load comes first, so that the failures have a record they could wrongly wipe.
    answers.push_back([] { return parse(R"({"data": [{"record_at": 5}]})"); });
    answers.push_back([]() -> Json {
        throw std::runtime_error("ClientException with SocketException: Connection refused (OS Error: Connection "
                                 "refused, errno = 111), address = panel.secret-host.example, port = 51234, uri="
                                 "https://panel.secret-host.example/api/v1/user/stat/getTrafficLog?token=abc");
    });
    answers.push_back([]() -> Json { throw std::runtime_error("http://10.1.2.3:8080/x failed for a@b.example"); });
    answers.push_back([] { return parse(R"({"data": {"x": [{"record_at": 7}, {"record_at": 8}]}})"); });
    auto model = page();
    model->fetchLogs();
    clock.advance(1s);
    ASSERT_EQ(model->logs().size(), 1);
    for (int failure = 0; failure < 2; ++failure) {
        model->fetchLogs();
        clock.advance(1s);
        ASSERT_EQ(model->view(), u"error");
        const QString shown = model->error();
        EXPECT_FALSE(shown.isEmpty());
        // Each fragment occurs in just one of the two exception texts, but all are looked for in
        // both rounds. The emptiness check above is needed because an empty text would pass every
        // one of these.
        for (const char *secret : {"secret-host", "https://", "http://", "10.1.2.3", "token=abc", "a@b.example"}) {
            EXPECT_FALSE(shown.contains(QLatin1String(secret))) << shown.toStdString();
        }
        EXPECT_EQ(model->logs().size(), 1) << "the previous records are kept";
    }
    // This answer nests its list under a key inside data, which is accepted as well. Record 8
    // precedes 7 because the newest goes first.
    model->fetchLogs();
    clock.advance(1s);
    EXPECT_EQ(model->view(), u"list");
    EXPECT_TRUE(model->error().isEmpty());
    ASSERT_EQ(model->logs().size(), 2);
    EXPECT_EQ(model->logs().at(0).recordAt.toSecsSinceEpoch(), 8);
}

// The error view shows a failure's own text form, not a rewritten one: the panel's message with its code, and the
// SDK's not-ready failure as the plain exception it is.
TEST_F(SubscriptionPageTest, AFailureShowsItsOwnTextForm)
{
    const QString notReady = QStringLiteral("Exception: ") + QString::fromUtf8(sdkNotReadyMessage);
    // The API failure gets its code appended in brackets, the network failure shows its bare
    // message, and the runtime error keeps its "Exception: " prefix.
    const struct {
        std::function<Json()> answer;
        QString shown;
    } cases[] = {
        {[]() -> Json { throw boardsdk::ApiException(QStringLiteral("流量记录暂不可用"), 500); },
         QStringLiteral("流量记录暂不可用（错误码: 500）")},
        {[]() -> Json { throw boardsdk::NetworkException(QStringLiteral("Connection refused")); },
         QStringLiteral("Connection refused")},
        {[notReady]() -> Json { throw std::runtime_error(notReady.toStdString()); }, notReady},
    };
    for (const auto &c : cases) {
        answers.push_back(c.answer);
        auto model = page();
        model->fetchLogs();
        clock.advance(1s);
        ASSERT_EQ(model->view(), u"error");
        EXPECT_EQ(model->error().toStdString(), c.shown.toStdString());
    }
}

TEST_F(SubscriptionPageTest, AResultArrivingAfterThePageWentIsDropped)
{
    answers.push_back([] { return parse(R"({"data": [{"record_at": 5}]})"); });
    auto model = page();
    model->fetchLogs();
    // The model goes while its fetch is still in the 1 s wait. Advancing the clock lets the fetch
    // finish, as the emptied queue shows, and its result must then not touch the destroyed model.
    model.reset();
    clock.advance(1s);
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(answers.empty());
}

// Each of the four bodies loads without a QML warning, over a stand-in model.
TEST_F(SubscriptionPageTest, ThePageLoadsWithoutWarningsInEachState)
{
    for (const char *view : {"loading", "error", "empty", "list"}) {
        SCOPED_TRACE(view);
        QQmlEngine engine;
        // The error text and the one record are present in all four runs, so only view and loading
        // differ between them.
        const QByteArray source =
            QByteArrayLiteral("import QtQuick\nimport Vesk\nSubscriptionPage {\n"
                              "  model: QtObject {\n"
                              "    property bool loading: view === 'loading'\n"
                              "    property string error: 'Connection refused'\n"
                              "    property var logs: [{date: '2026-03-07', rate: 'x1.5', upload: '1.00 KB',"
                              " download: '2.00 KB', total: '3.00 KB'}]\n"
                              "    property string view: '") +
            view + QByteArrayLiteral("'\n    function fetchLogs() {}\n  }\n}\n");
        test::openPageWithoutWarnings(engine, source, QSize(420, 720), clock);
    }
}

} // namespace
} // namespace vesk::account
