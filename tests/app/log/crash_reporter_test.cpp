/*
 * Runs the crash reporter against an HTTP server on loopback and checks the envelopes that arrive
 * there. A test sets up preferences and perhaps a log file, calls init, reports errors or issues,
 * then pumps events until the envelopes are in and parses them back into JSON. The reporter is
 * used through static functions, so the fixture resets it before and after each test and lets open
 * sends finish first. Time-based rules follow the test clock, whereas waiting for delivery uses
 * real time. The last tests call the scrubbing functions directly, without a fixture.
 */
#include "app/log/log_test_support.h"
#include "log/crash_reporter.h"
#include "log/package_info_source.h"
#include "support/loopback_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::HasSubstr;
using vesk::CrashReporter;

namespace {

// Waits below end as soon as what they wait for happened; the cap only bounds a hang on a loaded machine.
constexpr qint64 deliveryCapMs = 30000;

// The parts of one request that the tests look at. Parts that did not arrive stay null or empty,
// so an empty attachment means that none was sent.
struct Envelope {
    Json header;
    Json event;
    Json attachmentHeader;
    QByteArray attachment;
};

// Header line, then items: an item header line with the payload's length, the payload, a line feed.
Envelope parseEnvelope(const QByteArray &body)
{
    Envelope out;
    qsizetype pos = body.indexOf('\n');
    out.header = Json::parse(body.left(pos).toStdString());
    ++pos;
    while (pos < body.size()) {
        const qsizetype end = body.indexOf('\n', pos);
        // Reads the item's header line; pos is at the start of an item here.
        const Json itemHeader = Json::parse(body.mid(pos, end - pos).toStdString());
        // The length has to come from the header, since a log attachment contains line feeds of
        // its own.
        const qsizetype length = itemHeader["length"].get<qsizetype>();
        const QByteArray payload = body.mid(end + 1, length);
        if (itemHeader["type"] == "event") {
            out.event = Json::parse(payload.toStdString());
        } else {
            out.attachmentHeader = itemHeader;
            out.attachment = payload;
        }
        // Skips the header's line feed, the payload and the line feed after it. With end = 40 and
        // length = 10 the payload is at 41 to 50 and the next item starts at 52.
        pos = end + 1 + length + 1;
    }
    return out;
}

// The reporter takes an exception_ptr, so no throw is needed. The events name the type as
// std::runtime_error.
std::exception_ptr error(const char *text)
{
    return std::make_exception_ptr(std::runtime_error(text));
}

// The base class brings the log sink and the test clock. Options made here capture the fixture, so
// the reporter must be reset before the fixture goes away.
class CrashReporterTest : public vesk::test::LogSinkTest {
protected:
    void SetUp() override
    {
        LogSinkTest::SetUp();
        // Clears what an earlier test left in the reporter, such as queued errors or quiet
        // periods.
        CrashReporter::resetForTests();
        // The 42 in the path is the project number at the end of the address in options(); the two
        // must agree, or requests miss this handler.
        receiver.on("POST", QStringLiteral("/api/42/envelope/"), [](const auto &) {
            return vesk::test::LoopbackHttpServer::Reply{200, "{}"};
        });
        vesk::setPackageInfoSource([] {
            return vesk::AppPackageInfo{.appName = QStringLiteral("Vesk"),
                                        .packageName = QStringLiteral("vesk"),
                                        .version = QStringLiteral("1.2.3"),
                                        .buildNumber = QStringLiteral("45")};
        });
    }

    void TearDown() override
    {
        QElapsedTimer timer;
        timer.start();
        // Sends must end before the reset and the base teardown, or they would run on into the
        // next test. Events are pumped meanwhile so that they can make progress.
        while (CrashReporter::sendsInFlight() > 0 && timer.elapsed() < deliveryCapMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            vesk::test::drainEvents();
        }
        // Reached with sends left only when the cap ran out, which then fails the test.
        EXPECT_EQ(CrashReporter::sendsInFlight(), 0);
        CrashReporter::resetForTests();
        vesk::setPackageInfoSource({});
        LogSinkTest::TearDown();
    }

    // Preferences live in the prefs map, so a test can place values before init and look at them
    // afterwards.
    vesk::CrashReporterOptions options()
    {
        vesk::CrashReporterOptions o;
        // The part before the @ is the key, which the first test finds again in the x-sentry-auth
        // header.
        o.dsn = QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/42").arg(receiver.port());
        o.readPreference = [this](const QString &key) -> std::optional<QString> {
            if (!prefs.contains(key)) {
                return std::nullopt;
            }
            return prefs.value(key);
        };
        // Returning false stands for a store that could not save the value.
        o.writePreference = [this](const QString &key, const QString &value) {
            if (!prefsWritable)
                return false;
            prefs.insert(key, value);
            return true;
        };
        // Reads the flag at the time of the call, so a test can switch it between reports after
        // init.
        o.recentlyTransitioned = [this] { return transitioned; };
        return o;
    }

    // Returns once init is done. The options are taken by value, so a test can change its own copy
    // and call init again.
    void init(vesk::CrashReporterOptions o) { vesk::test::await(CrashReporter::init(std::move(o)), &clock); }

    // Waits (briefly, in real time: the receiver is on loopback) until `count` envelopes arrived.
    QList<Envelope> received(int count)
    {
        // May return fewer than count when the cap runs out, or more if others have arrived, so
        // callers check the size before they index.
        QElapsedTimer timer;
        timer.start();
        while (receiver.requests().size() < count && timer.elapsed() < deliveryCapMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            vesk::test::drainEvents();
        }
        QList<Envelope> out;
        for (const auto &request : receiver.requests()) {
            out.append(parseEnvelope(request.body));
        }
        return out;
    }

    // Sends a last issue and waits until it and every send still in flight have arrived. Sends travel
    // over parallel connections, so what arrives is returned in no particular order.
    QList<Envelope> receivedUpToSentinel()
    {
        CrashReporter::reportIssue(QStringLiteral("sentinel_issue"));
        // Error events have no message, hence the test for the key before reading it.
        const auto isSentinel = [](const Envelope &e) {
            return e.event.contains("message") && e.event["message"].value("formatted", "") == "sentinel_issue";
        };
        QElapsedTimer timer;
        timer.start();
        QList<Envelope> all;
        while (timer.elapsed() < deliveryCapMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            vesk::test::drainEvents();
            // The receiver keeps all requests, so the list is rebuilt on each turn instead of
            // added to.
            all.clear();
            for (const auto &request : receiver.requests()) {
                all.append(parseEnvelope(request.body));
            }
            // The sentinel may overtake an earlier report on another connection, so its arrival
            // alone does not prove that the rest is in; the count of open sends must be zero too.
            if (std::any_of(all.begin(), all.end(), isSentinel) && CrashReporter::sendsInFlight() == 0) {
                // Callers get only the envelopes of their own reports.
                all.removeIf(isSentinel);
                return all;
            }
        }
        ADD_FAILURE() << "sentinel never arrived";
        return all;
    }

    vesk::test::LoopbackHttpServer receiver;
    QMap<QString, QString> prefs;
    // Set to false before init to keep the new installation id from being saved.
    bool prefsWritable = true;
    // What recentlyTransitioned answers.
    bool transitioned = false;
};

} // namespace

TEST_F(CrashReporterTest, IssueEnvelopeCarriesScrubbedMessageTagsFingerprintAndLogTail)
{
    initSink();
    // The log line and the breadcrumb come before init and must still reach the event sent after
    // it.
    sink->write(QStringLiteral("[dial] connecting to cdn.example.net for alice@example.com"));
    CrashReporter::addBreadcrumb(QStringLiteral("visited api.example.com"));
    init(options());
    ASSERT_TRUE(CrashReporter::isReady());
    const QString installationId = prefs.value(QStringLiteral("sentry_installation_id"));
    // 36 is the length of a UUID in text form without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(installationId.size(), 36);

    CrashReporter::reportIssue(QStringLiteral("core_start_failed"), QStringLiteral("bind 10.1.2.3:7890 failed"),
                               {{QStringLiteral("core_launcher"), QStringLiteral("helper")},
                                {QStringLiteral("contact"), QStringLiteral("bob.jones@example.com")}});
    const QList<Envelope> got = received(1);
    ASSERT_EQ(got.size(), 1);
    const auto &request = receiver.requests().first();
    EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/x-sentry-envelope"));
    EXPECT_THAT(request.headers.value("x-sentry-auth").toStdString(),
                HasSubstr("sentry_key=0123456789abcdef0123456789abcdef"));

    const Json &event = got[0].event;
    // The message keeps the port, while the fingerprint has "#" for it, so the same failure on
    // another port falls into the same group.
    EXPECT_EQ(event["message"]["formatted"], "core_start_failed: bind [ip]:7890 failed");
    EXPECT_EQ(event["fingerprint"], Json::parse(R"(["core_start_failed", "bind [ip]:# failed"])"));
    EXPECT_EQ(event["tags"]["brand"], "Vesk");
    EXPECT_EQ(event["tags"]["issue_type"], "core_start_failed");
    EXPECT_EQ(event["tags"]["kind"], "functional");
    EXPECT_EQ(event["tags"]["core_launcher"], "helper");
    // The name keeps its first and last letter: the 9 characters of "bob.jones" become b, seven
    // stars and s.
    EXPECT_EQ(event["tags"]["contact"], "b*******s@[domain]");
    EXPECT_EQ(event["user"]["id"], installationId.toStdString());
    EXPECT_EQ(event["release"], "vesk@1.2.3+45");
    EXPECT_EQ(event["dist"], "45");
    EXPECT_EQ(event["environment"], "production");
    EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "visited [domain]");

    EXPECT_EQ(got[0].attachmentHeader["filename"], "vesk.log");
    EXPECT_EQ(got[0].attachmentHeader["content_type"], "text/plain");
    EXPECT_EQ(got[0].attachmentHeader["attachment_type"], "event.attachment");
    const std::string attached = got[0].attachment.toStdString();
    // Here the part before the @ is replaced as a whole, unlike in the tag above.
    EXPECT_THAT(attached, HasSubstr("[dial] connecting to [domain] for [domain]@[domain]"));
    EXPECT_THAT(attached, testing::Not(HasSubstr("example")));
}

// The trail of an event is what the console showed last; an installation id that could not be saved is not used, so
// one machine never sends under a different id at every start.
TEST_F(CrashReporterTest, ConsoleLinesAreTheTrailAndAnUnsavedIdIsNotUsed)
{
    initSink();
    // Has to come before init, which is when the id is created and saved.
    prefsWritable = false;
    init(options());
    ASSERT_TRUE(CrashReporter::isReady());
    EXPECT_FALSE(prefs.contains(QStringLiteral("sentry_installation_id")));
    for (int i = 0; i < 25; ++i)
        vesk::printConsoleLine(QStringLiteral("[step] line %1 via cdn.example.net").arg(i));
    CrashReporter::reportIssue(QStringLiteral("core_not_ready"), QStringLiteral("listener_timeout_3s"));
    const QList<Envelope> got = received(1);
    ASSERT_EQ(got.size(), 1);
    const Json &event = got[0].event;
    // Without a saved id the event has no user at all, not one with an empty id.
    EXPECT_FALSE(event.contains("user")) << event.dump();
    const Json &trail = event["breadcrumbs"]["values"];
    ASSERT_EQ(trail.size(), 20u) << "the last twenty are kept";
    EXPECT_EQ(trail.back()["message"], "[step] line 24 via [domain]");
    EXPECT_EQ(trail.back()["category"], "console");
    EXPECT_EQ(trail.front()["message"], "[step] line 5 via [domain]");
}

TEST_F(CrashReporterTest, StackFramesTagNamesAndBreadcrumbCategoriesAreScrubbedToo)
{
    // The second argument is the category; the host name is put there to show that scrubbing is
    // not limited to the message.
    CrashReporter::addBreadcrumb(QStringLiteral("tick"), QStringLiteral("sync cdn.example.net"));
    init(options());
    // Hides a host and a token in the first frame and a password in the second.
    CrashReporter::report(error("boom"), QStringLiteral("#0 fetch(https://panel.example.com/api?token=abcdefghijkl)\n"
                                                        "#1 login password=hunter2"));
    // Here the host name sits in the tag's name, not in its value.
    CrashReporter::reportIssue(QStringLiteral("probe_issue"), std::nullopt,
                               {{QStringLiteral("host_api.example.org"), QStringLiteral("1")}});
    const QList<Envelope> got = receivedUpToSentinel();
    ASSERT_EQ(got.size(), 2);
    for (const Envelope &e : got) {
        const std::string sent = e.event.dump();
        EXPECT_THAT(sent, testing::Not(HasSubstr("example"))) << sent;
        EXPECT_THAT(sent, testing::Not(HasSubstr("hunter2"))) << sent;
        EXPECT_THAT(sent, testing::Not(HasSubstr("abcdefghijkl"))) << sent;
        // Holds for both events: sending one does not use up the breadcrumbs.
        EXPECT_EQ(e.event["breadcrumbs"]["values"][0]["category"], "sync [domain]");
    }
    // The two events arrive in no fixed order, so the error is found by its exception part.
    const auto error =
        std::find_if(got.begin(), got.end(), [](const Envelope &e) { return e.event.contains("exception"); });
    ASSERT_NE(error, got.end());
    const Json &frames = error->event["exception"]["values"][0]["stacktrace"]["frames"];
    ASSERT_EQ(frames.size(), 2u);
    // Frames are sent outermost call first, the reverse of the trace text, so "#1" comes ahead of
    // "#0".
    EXPECT_EQ(frames[0]["function"], "#1 login password=****");
}

TEST_F(CrashReporterTest, ErrorsBeforeInitQueueUpToTen)
{
    // Reports numbers 0 to 9 fill the queue. Number 10 is dropped, not the oldest, as the values
    // checked below show.
    for (int i = 0; i < 11; ++i) {
        // The printable text is a temporary, but runtime_error copies it within the same
        // statement.
        CrashReporter::report(error(qPrintable(QStringLiteral("failure number %1").arg(i))),
                              QStringLiteral("#0 a\n#1 b"));
    }
    EXPECT_TRUE(receiver.requests().isEmpty());
    // An id that is already stored must be used as it is, not replaced by a new one.
    prefs.insert(QStringLiteral("sentry_installation_id"), QStringLiteral("fixed-id"));
    init(options());
    QList<Envelope> got = receivedUpToSentinel();
    ASSERT_EQ(got.size(), 10);
    const auto valueOf = [](const Envelope &e) {
        return e.event["exception"]["values"][0]["value"].get<std::string>();
    };
    // Arrival order is not fixed. The numbers have one digit, so sorting the texts also sorts the
    // numbers.
    std::sort(got.begin(), got.end(), [&](const Envelope &a, const Envelope &b) { return valueOf(a) < valueOf(b); });
    for (int i = 0; i < 10; ++i) {
        const Json &exception = got[i].event["exception"]["values"][0];
        EXPECT_EQ(exception["type"], "std::runtime_error");
        EXPECT_EQ(exception["value"], QStringLiteral("failure number %1").arg(i).toStdString());
        EXPECT_EQ(exception["stacktrace"]["frames"][0]["function"], "#1 b");
        EXPECT_EQ(got[i].event["level"], "error");
        EXPECT_EQ(got[i].event["user"]["id"], "fixed-id");
    }
    // No log file yet: no attachment.
    EXPECT_TRUE(got[0].attachment.isEmpty());
}

// The quiet period counts from the report that was sent, and a suppressed repeat does not extend
// it.
TEST_F(CrashReporterTest, IssuesAreQuietForFiveMinutesPerKeyAndDetail)
{
    init(options());
    const QString issue = QStringLiteral("core_not_ready");
    CrashReporter::reportIssue(issue, QStringLiteral("listener_timeout_3s"));
    // At 299 s the repeat is still quiet, but "other" goes out because a different detail has its
    // own period.
    clock.advance(299s);
    CrashReporter::reportIssue(issue, QStringLiteral("listener_timeout_3s"));
    CrashReporter::reportIssue(issue, QStringLiteral("other"));
    // Now 300 s have passed since the first report, so the same issue is sent again: three
    // envelopes in all.
    clock.advance(1s);
    CrashReporter::reportIssue(issue, QStringLiteral("listener_timeout_3s"));
    const QList<Envelope> got = receivedUpToSentinel();
    QStringList messages;
    for (const Envelope &e : got) {
        messages.append(QString::fromStdString(e.event["message"]["formatted"].get<std::string>()));
    }
    messages.sort();
    EXPECT_EQ(messages, QStringList({QStringLiteral("core_not_ready: listener_timeout_3s"),
                                     QStringLiteral("core_not_ready: listener_timeout_3s"),
                                     QStringLiteral("core_not_ready: other")}));
}

TEST_F(CrashReporterTest, OversizedTagValuesAreReplaced)
{
    init(options());
    // Twelve times "word " is 60 characters, and the last "word" makes 64, the longest value that
    // fits. One more letter makes 65.
    const QString sixtyFour = QStringLiteral("word ").repeated(12) + QStringLiteral("word");
    ASSERT_EQ(sixtyFour.size(), 64);
    CrashReporter::reportIssue(
        QStringLiteral("tag_check"), std::nullopt,
        {{QStringLiteral("fits"), sixtyFour}, {QStringLiteral("too_long"), sixtyFour + QLatin1Char('s')}});
    const QList<Envelope> got = received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].event["tags"]["fits"], sixtyFour.toStdString());
    // The whole value is replaced, not cut to length.
    EXPECT_EQ(got[0].event["tags"]["too_long"], "oversized");
    EXPECT_EQ(got[0].event["message"]["formatted"], "tag_check");
    // An issue without detail has an empty second part in its fingerprint.
    EXPECT_EQ(got[0].event["fingerprint"], Json::parse(R"(["tag_check", ""])"));
}

// This HTTP error is turned into an issue that says whether a transition had just happened, so no
// event may carry an exception.
TEST_F(CrashReporterTest, TeardownArtifactBecomesAnIssueAndNoErrorEvent)
{
    init(options());
    // The flag is switched back right after the report, so the reporter has to ask during the call
    // and not when it sends.
    transitioned = true;
    CrashReporter::report(error("HttpException: unsolicited response without request"));
    transitioned = false;
    CrashReporter::reportUiError({error("HttpException: unsolicited response without request"), std::nullopt, false});
    // With the last field true the error is not sent, so three reports give two envelopes.
    CrashReporter::reportUiError({error("silent failure"), std::nullopt, true});
    const QList<Envelope> got = receivedUpToSentinel();
    ASSERT_EQ(got.size(), 2);
    QStringList messages;
    for (const Envelope &e : got) {
        messages.append(QString::fromStdString(e.event["message"]["formatted"].get<std::string>()));
        EXPECT_FALSE(e.event.contains("exception"));
    }
    messages.sort();
    EXPECT_EQ(messages, QStringList({QStringLiteral("http_unsolicited_response: after_transition"),
                                     QStringLiteral("http_unsolicited_response: idle")}));
}

TEST_F(CrashReporterTest, NothingIsSentWithoutAnAddressAndNothingQueuesAfterAFailedInit)
{
    // Comes before init, when errors are still queued; the init without an address must not send
    // it.
    CrashReporter::report(error("early"));
    vesk::CrashReporterOptions o = options();
    o.dsn.clear();
    init(o);
    EXPECT_FALSE(CrashReporter::isReady());
    CrashReporter::report(error("late"));
    CrashReporter::reportIssue(QStringLiteral("core_not_ready"));
    // Nothing is expected to arrive, so a few turns of the event loop take the place of
    // received(), which would wait for the full cap.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_TRUE(receiver.requests().isEmpty());

    // Starts afresh, so that the malformed address is tried on its own.
    CrashReporter::resetForTests();
    o.dsn = QStringLiteral("not a dsn");
    init(o);
    EXPECT_FALSE(CrashReporter::isReady());
}

TEST_F(CrashReporterTest, AttachmentIsTheSanitisedEndOfALargeLog)
{
    initSink();
    // Lets the sink finish its own writing before the test appends to the same file.
    vesk::test::await(sink->drainNow(), &clock);
    {
        // The inner block closes the file, so its buffered content is on disk before the reporter
        // reads it.
        QFile file(sink->currentFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write("START MARKER\n");
        // A line is 100 bytes: 5 times 17, plus 14 blanks and the line feed. Ten thousand of them
        // put a million bytes between the start marker and the end.
        const QByteArray filler = QByteArray("plain words only ").repeated(5) + QByteArray(14, ' ') + '\n';
        for (int i = 0; i < 10000; ++i) {
            file.write(filler);
        }
        file.write("last line to 192.168.1.1\n");
    }
    init(options());
    CrashReporter::report(error("with attachment"));
    const QList<Envelope> got = received(1);
    ASSERT_EQ(got.size(), 1);
    const QString attached = QString::fromUtf8(got[0].attachment);
    EXPECT_LE(attached.size(), CrashReporter::kLogTailChars);
    EXPECT_GT(attached.size(), CrashReporter::kLogTailChars - 100);
    // The marker is at the very start of the text written here, so finding it would mean that the
    // tail was not cut.
    EXPECT_FALSE(attached.contains(QStringLiteral("START MARKER")));
    EXPECT_TRUE(attached.endsWith(QStringLiteral("last line to [ip]\n")));
}

TEST(CrashReporterScrub, KeepsIdentifiersAndRedactsTokensAndAddresses)
{
    // A long name of plain words joined by underscores must survive, or the issue keys would be
    // lost; a run of mixed letters and digits as below is taken for a token.
    EXPECT_EQ(CrashReporter::scrub(QStringLiteral("core_crashed_while_connected at 10.0.0.1")),
              QStringLiteral("core_crashed_while_connected at [ip]"));
    EXPECT_EQ(CrashReporter::scrub(QStringLiteral("token aB3dE5fG7hJ9kL1mN3pQ5rS7")),
              QStringLiteral("token [redacted]"));
    // The value ends at the blank, so "def" stays.
    EXPECT_EQ(CrashReporter::scrub(QStringLiteral("GET /s?flag=meta&sub=abc def")),
              QStringLiteral("GET /s?flag=[redacted]&sub=[redacted] def"));
    // Half an emoji left by a cut text must not switch the patterns off.
    EXPECT_EQ(CrashReporter::scrub(QStringLiteral("GET /s?sub=abc") + QChar(0xD83D) + QStringLiteral(" end")),
              QStringLiteral("GET /s?sub=[redacted] end"));
    // No text and an empty text both give an empty result.
    EXPECT_EQ(CrashReporter::scrub(std::nullopt), QString());
    EXPECT_EQ(CrashReporter::scrub(QString()), QString());
}

TEST(CrashReporterScrub, FingerprintDetailGroupsNumbersTrimsAndCuts)
{
    EXPECT_EQ(CrashReporter::issueFingerprintDetail(QStringLiteral("bind :7890 failed")),
              CrashReporter::issueFingerprintDetail(QStringLiteral("bind :51234 failed")));
    // The outer blanks go, and a run of digits becomes a single "#": 12 gives "#", just as 3 does.
    EXPECT_EQ(CrashReporter::issueFingerprintDetail(QStringLiteral("  x 12 y 3  ")), QStringLiteral("x # y #"));
    EXPECT_EQ(CrashReporter::issueFingerprintDetail(std::nullopt), QString());
    // Details are cut to 80 characters, here from 100.
    EXPECT_EQ(CrashReporter::issueFingerprintDetail(QString(100, QLatin1Char('a'))).size(), 80);
}
