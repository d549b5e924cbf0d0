/*
 * Runs DirectConfigFetch against a scripted network on a virtual clock. A test fills the script
 * with one answer per URL, builds a fetch through make() and drives it with await(), so that the
 * scripted delays pass in virtual time. The ports write back into the fixture what the fetch does:
 * the documents it applies, the issues it reports and the tags of the last report. The script has
 * to be filled before the fetch runs, because the get port looks an answer up at the moment it is
 * called.
 */
#include "account/features/initialization/direct_config_fetch.h"

#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QMap>

#include <gtest/gtest.h>

// The direct fetch of the remote configuration: decoding, the short form, which source wins and what a fetch that
// found nothing reports.
namespace vesk::account {
namespace {

using vesk::test::await;

// The wrong key in the decoding table is just as long as this one, so that case fails on the key's
// content and not on its length.
const QString kKey = QStringLiteral("abcdefghijklmnopqrstuvwx");

// XORs the text with the repeating key, then applies base64. With '{' (0x7B) and 'a' (0x61) the
// first byte becomes 0x1A, and byte 24 starts over at k[0] with the 24-character key. The key must
// not be empty, since its size is the divisor of the index.
QByteArray encode(const std::string &json, const QString &key)
{
    QByteArray bytes = QByteArray::fromStdString(json);
    const QByteArray k = key.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ k[i % k.size()]);
    }
    return bytes.toBase64();
}

const std::string kPanels = R"({"panels":{"vuzuzi":[{"url":"https://p1.example","description":"p1"}]}})";

// One answer of the network. A URL without an entry gets the defaults, status 200 with an empty
// body after 10 ms, because QMap::value returns a default-constructed Scripted.
struct Scripted {
    std::chrono::milliseconds after{10};
    int status = 200;
    QByteArray body;
    std::exception_ptr error;
};

class DirectFetchTest : public ::testing::Test {
protected:
    // The ports keep a pointer to the fixture, so a fetch must not be used after its test has
    // ended. The sources and the key are copied into their lambdas and stay fixed for that fetch.
    std::shared_ptr<DirectConfigFetch> make(QStringList sources, QString key = kKey)
    {
        DirectFetchPorts ports;
        ports.sources = [sources] { return sources; };
        ports.key = [key] { return key; };
        ports.get = [this](QString url) -> Task<DirectFetchAnswer> {
            // Copied before the wait: rewriting script[url] afterwards does not change an answer
            // already on its way, and nothing after the suspension reads the fixture.
            const Scripted s = script.value(url);
            co_await sleepFor(s.after);
            // Thrown only after the delay, so a failure arrives at its scripted time just as an
            // answer does. When an error is set, status and body are not used.
            if (s.error) {
                std::rethrow_exception(s.error);
            }
            co_return DirectFetchAnswer{s.status, s.body};
        };
        ports.apply = [this](Json document) -> Task<void> {
            applied.push_back(document);
            co_return;
        };
        ports.reportIssue = [this](const QString &issue, const QString &detail, const QMap<QString, QString> &tags) {
            issues << issue + u':' + detail;
            lastTags = tags;
        };
        return std::make_shared<DirectConfigFetch>(ports);
    }

    vesk::test::VirtualClock clock;
    QMap<QString, Scripted> script;
    std::vector<Json> applied;
    QStringList issues;
    QMap<QString, QString> lastTags;
};

TEST_F(DirectFetchTest, DecodesPlainAndEncodedDocumentsAndClassifiesBadOnes)
{
    struct Case {
        const char *name;
        QByteArray body;
        QString key;
        bool usable;
        QStringList classes;
    };
    // The classes are compared as an ordered list. An encoded body without a key gives two of
    // them, first the missing key and then the body that is no valid configuration, while plain
    // JSON is accepted even with no key at all.
    const Case cases[] = {
        {"plain JSON whatever the key", QByteArray::fromStdString(kPanels), QString(), true, {}},
        {"encoded with the right key", encode(kPanels, kKey), kKey, true, {}},
        {"encoded with another key",
         encode(kPanels, kKey),
         QStringLiteral("zyxwvutsrqponmlkjihgfedc"),
         false,
         {"invalid_config"}},
        {"encoded without a key", encode(kPanels, kKey), QString(), false, {"missing_xor_key", "invalid_config"}},
        {"empty body", "  \n", kKey, false, {"empty_response"}},
        {"no panel list", R"({"panels":{"vuzuzi":[]}})", kKey, false, {"empty_panels"}},
        {"domains that are no list", R"({"domains":"p.example"})", kKey, false, {"fetch_error"}},
    };
    for (const Case &cs : cases) {
        script[QStringLiteral("https://a.example/2.json")] = Scripted{std::chrono::milliseconds(10), 200, cs.body, {}};
        // A new fetch for each case keeps the failure classes of one case out of the next.
        auto fetch = make({QStringLiteral("https://a.example/2.json")}, cs.key);
        const auto document = await(fetch->fetchOne(QStringLiteral("https://a.example/2.json")), &clock);
        EXPECT_EQ(document.has_value(), cs.usable) << cs.name;
        EXPECT_EQ(fetch->failureClasses(), cs.classes) << cs.name;
    }
}

TEST_F(DirectFetchTest, TheShortFormBecomesPanelsInOrder)
{
    const Json full =
        DirectConfigFetch::normalise(Json::parse(R"({"domains":["https://b.example","https://a.example"]})"));
    // Without a panel_type the list goes under "vuzuzi".
    EXPECT_EQ(full["panelType"], "vuzuzi");
    // Each domain serves as both url and description. b stands before a in the input, so sorting
    // the list would fail here.
    EXPECT_EQ(full["panels"]["vuzuzi"], Json::parse(R"([{"url":"https://b.example","description":"https://b.example"},
        {"url":"https://a.example","description":"https://a.example"}])"));
    const Json typed =
        DirectConfigFetch::normalise(Json::parse(R"({"domains":["https://c.example"],"panel_type":"v2board"})"));
    EXPECT_TRUE(typed["panels"].contains("v2board"));
}

TEST_F(DirectFetchTest, TheFirstUsableSourceInOrderWinsWithoutWaitingForStalledLaterOnes)
{
    const QString one = QStringLiteral("https://one.example/2.json");
    const QString two = QStringLiteral("https://two.example/2.json");
    const QString three = QStringLiteral("https://three.example/2.json");
    const std::string second = R"({"panels":{"vuzuzi":[{"url":"https://second.example"}]}})";
    // Source 2 answers first, but source 1 is earlier in the list and answers too.
    script[one] = Scripted{std::chrono::milliseconds(300), 200, QByteArray::fromStdString(kPanels), {}};
    script[two] = Scripted{std::chrono::milliseconds(50), 200, QByteArray::fromStdString(second), {}};
    // An hour of virtual time: a fetch that waited for all its sources would break the one-second
    // limit below.
    script[three] = Scripted{std::chrono::hours(1), 200, QByteArray::fromStdString(second), {}};
    auto fetch = make({one, two, three});
    const auto before = Clock::instance().now();
    // The result is the position of the winning source counted from 1. Source 2 answers at 50 ms,
    // but its document is held back until source 1 answers at 300 ms and wins.
    EXPECT_EQ(await(fetch->run(), &clock), 1);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0]["panels"]["vuzuzi"][0]["url"], "https://p1.example");
    EXPECT_LT(before.msecsTo(Clock::instance().now()), 1000) << "the stalled third source does not hold the fetch";

    // Source 1 fails: source 2 is taken as soon as that is known, while source 3 still stalls.
    applied.clear();
    script[one] = Scripted{std::chrono::milliseconds(200), 404, {}, {}};
    auto next = make({one, two, three});
    // Source 2 has been ready since 50 ms and wins at 200 ms, when the 404 of source 1 arrives.
    EXPECT_EQ(await(next->run(), &clock), 2);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0]["panels"]["vuzuzi"][0]["url"], "https://second.example");
    EXPECT_TRUE(issues.isEmpty());
    // The stalled sources run on to their own end; what they bring then changes nothing.
    clock.advance(std::chrono::hours(2));
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_TRUE(issues.isEmpty());
}

TEST_F(DirectFetchTest, AFetchThatFindsNothingReportsEveryFailureClassOnce)
{
    const QString one = QStringLiteral("https://one.example/2.json");
    const QString two = QStringLiteral("https://two.example/2.json");
    script[one] = Scripted{std::chrono::milliseconds(10), 404, {}, {}};
    // The status of 0 is never delivered, because the get port throws first.
    script[two] = Scripted{
        std::chrono::milliseconds(20), 0, {}, std::make_exception_ptr(TimeoutException(QStringLiteral("head")))};
    auto fetch = make({one, two});
    EXPECT_EQ(await(fetch->run(), &clock), std::nullopt);
    EXPECT_TRUE(applied.empty());
    // One report covers the whole fetch: the number of sources, then the classes joined by commas,
    // with the 404 of source 1 before the timeout of source 2.
    EXPECT_EQ(issues, QStringList{QStringLiteral("oss_config_unreachable:sources=2|http_404,timeout")});
    // The tag is "0" although source 1 did answer, since that answer was a 404.
    EXPECT_EQ(lastTags.value(QStringLiteral("oss_reached")), QStringLiteral("0"));

    issues.clear();
    // An empty source list is reported too, with a detail of its own in place of a count and
    // classes.
    auto none = make({});
    EXPECT_EQ(await(none->run(), &clock), std::nullopt);
    EXPECT_EQ(issues, QStringList{QStringLiteral("oss_config_unreachable:no_sources")});
}

} // namespace
} // namespace vesk::account
