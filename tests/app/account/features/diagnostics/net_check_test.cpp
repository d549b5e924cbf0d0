/*
 * Runs the network probes and their text helpers without leaving the machine and compares the
 * exact lines they give. The NetCheck fixture puts a scripted Resolver and a fixed time into
 * NetCheckProbes, and dns() awaits the check while the virtual clock moves, so limits of several
 * seconds expire at once. NetCheckHttp talks to loopback sockets in real time and moves the
 * virtual clock only where a limit has to run out. Details are compared as English text, so
 * English is loaded before a check or report runs.
 */
#include "account/features/diagnostics/net_check.h"

#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "support/loopback_http_server.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

// The probes of the network diagnosis against a scripted resolver and loopback endpoints, on virtual time.
namespace vesk::account {
namespace net_check_test {

using namespace std::chrono_literals;
using test::await;

// Holds one test's answers and records its questions. The closure from seam() and each running
// look-up keep a plain pointer to this object, so it has to stay in place and outlive them.
struct Resolver {
    // Answers per name; a name not listed has no address.
    QMap<QString, QStringList> answers;
    // Names whose look-up never ends within the time limits.
    QStringList slow;
    QStringList failing;
    // Names in the order they were looked up, timed-out and failing ones included, since the entry
    // is made before any wait or throw.
    QStringList asked;

    // A coroutine of its own with its arguments by value: a look-up cut off by a time limit outlives the closure
    // that started it.
    static Task<QList<QHostAddress>> resolve(Resolver *self, QString host)
    {
        self->asked << host;
        if (self->slow.contains(host)) {
            // Longer than both limits seen below, 5000 ms for the name itself and 4000 ms for the
            // wildcard probe. Afterwards the look-up goes on as usual, which is how TearDown can
            // bring it to an end.
            co_await sleepFor(60s);
        }
        if (self->failing.contains(host)) {
            throw SocketException(QStringLiteral("Temporary failure in name resolution"));
        }
        QList<QHostAddress> out;
        // A name without an entry yields an empty list, not an exception; the check reports that
        // as "empty result".
        for (const QString &a : self->answers.value(host)) {
            out << QHostAddress(a);
        }
        co_return out;
    }
    std::function<Task<QList<QHostAddress>>(const QString &)> seam()
    {
        return [this](const QString &host) { return resolve(this, host); };
    }
};

class NetCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        probes.lookup = resolver.seam();
        // The wildcard probe builds its made-up subdomain from this time, so a fixed value lets
        // the tests work out the same name beforehand.
        probes.nowMicros = [] { return qint64(1'700'000'000'123'456); };
    }
    // Lets the look-ups that outlived their time limit end, so none is left suspended.
    void TearDown() override { clock.advance(60s); }
    // Handing the clock to await lets virtual time move while the check waits; otherwise a slow
    // name would not reach its time limit.
    QList<NetCheckStep> dns(const QString &host) { return await(checkNetCheckDns(host, probes), &clock); }

    test::VirtualClock clock;
    Resolver resolver;
    NetCheckProbes probes;
};

TEST(NetCheckRules, FlaggedRanges)
{
    const std::vector<std::pair<const char *, bool>> cases = {
        {"0.1.2.3", true},          {"10.1.2.3", true},
        {"127.0.0.1", true},        {"169.254.9.9", true},
        {"172.16.0.1", true},       {"172.31.255.255", true},
        {"172.32.0.1", false},      {"192.168.1.1", true},
        {"100.64.0.1", true},       {"100.127.255.255", true},
        {"100.128.0.1", false},     {"198.18.0.1", true},
        {"198.19.255.255", true},   {"198.20.0.1", false},
        {"224.0.0.1", true},        {"255.255.255.255", true},
        {"223.255.255.255", false}, {"8.8.8.8", false},
        {"11.0.0.1", false},        {"::", true},
        {"fe80::1", true},          {"febf::1", true},
        {"fec0::1", false},         {"fc00::1", true},
        {"fd12::1", true},          {"::1", false},
        {"2001:4860::8888", false}, {"::ffff:10.0.0.1", false},
    };
    for (const auto &[text, flagged] : cases) {
        EXPECT_EQ(isPollutedAddress(QHostAddress(QString::fromLatin1(text))), flagged) << text;
    }
}

TEST(NetCheckRules, TextForms)
{
    EXPECT_EQ(netCheckShortHost(QStringLiteral("https://cp.cloudflare.com/generate_204")),
              QStringLiteral("cp.cloudflare.com"));
    EXPECT_EQ(netCheckShortHost(QStringLiteral("not a url")), QStringLiteral("not a url"));
    // Zero is an edge of its own, as dividing until nothing is left would give no digit. Digits
    // past 9 are lower-case letters, and 36 * 36 is the first value with three digits.
    EXPECT_EQ(base36(0), QStringLiteral("0"));
    EXPECT_EQ(base36(35), QStringLiteral("z"));
    EXPECT_EQ(base36(36 * 36), QStringLiteral("100"));
    // Minutes are not carried into hours and nothing is padded: 725 is 12 * 60 + 5, hence 12m5s.
    const std::vector<std::pair<qint64, const char *>> ages = {
        {0, "0m0s"}, {65, "1m5s"}, {725, "12m5s"}, {7200, "120m0s"}};
    for (const auto &[seconds, text] : ages) {
        EXPECT_EQ(connectionAgeText(seconds), QString::fromLatin1(text));
    }
}

TEST_F(NetCheck, APrivateAnswerIsFlaggedAndSkipsTheWildcardProbe)
{
    // One look-up returns both families and is split into an A and an AAAA line, each judged by
    // itself: the first is red, the second stays green.
    resolver.answers[QStringLiteral("example.com")] = {QStringLiteral("10.1.2.3"), QStringLiteral("2001:db8::1")};
    const QList<NetCheckStep> lines = dns(QStringLiteral("example.com"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].label, QStringLiteral("A"));
    EXPECT_FALSE(lines[0].ok);
    EXPECT_EQ(lines[0].detail, QStringLiteral("10.1.2.3 [suspected pollution: private/reserved range]"));
    EXPECT_EQ(lines[1], (NetCheckStep{QStringLiteral("AAAA"), true, QStringLiteral("2001:db8::1"), 0}));
    EXPECT_EQ(resolver.asked, QStringList{QStringLiteral("example.com")});
}

TEST_F(NetCheck, AWildcardAnswerAddsARedLine)
{
    resolver.answers[QStringLiteral("example.com")] = {QStringLiteral("93.184.216.34")};
    // Has to follow the check's own recipe: prefix, the fixture's time in base 36, then the host.
    // With any difference the probe would ask a name that has no answer, and the red line would be
    // missing.
    const QString made = QStringLiteral("duvivu") + base36(1'700'000'000'123'456) + QStringLiteral(".example.com");
    resolver.answers[made] = {QStringLiteral("93.184.216.99"), QStringLiteral("93.184.216.98")};
    const QList<NetCheckStep> lines = dns(QStringLiteral("example.com"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].ok);
    EXPECT_EQ(lines[1].label, QStringLiteral("DNS"));
    EXPECT_FALSE(lines[1].ok);
    EXPECT_EQ(lines[1].detail,
              QStringLiteral("A non-existent subdomain also resolved — DNS pollution suspected (93.184.216.99)"));
    EXPECT_EQ(resolver.asked, (QStringList{QStringLiteral("example.com"), made}));
}

TEST_F(NetCheck, LiteralsAndSingleLabelsAreNeverWildcardProbed)
{
    resolver.answers[QStringLiteral("1.1.1.1")] = {QStringLiteral("1.1.1.1")};
    resolver.answers[QStringLiteral("intranet")] = {QStringLiteral("8.8.4.4")};
    resolver.answers[QStringLiteral("2606:4700::1111")] = {QStringLiteral("2606:4700::1111")};
    for (const QString &host :
         {QStringLiteral("1.1.1.1"), QStringLiteral("intranet"), QStringLiteral("2606:4700::1111")}) {
        resolver.asked.clear();
        const QList<NetCheckStep> lines = dns(host);
        ASSERT_EQ(lines.size(), 1) << host.toStdString();
        EXPECT_TRUE(lines[0].ok);
        EXPECT_EQ(resolver.asked, QStringList{host});
    }
}

TEST_F(NetCheck, FailedLookupsGiveOneRedLine)
{
    resolver.slow << QStringLiteral("slow.example");
    resolver.failing << QStringLiteral("broken.example");
    // Three ways to end without an address: the limit runs out, the look-up throws, or the list is
    // empty. The times are virtual, so only the first case shows any.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("slow.example"), QStringLiteral("5000ms — timeout")},
        {QStringLiteral("broken.example"), QStringLiteral("0ms — Temporary failure in name resolution")},
        {QStringLiteral("nothing.example"), QStringLiteral("0ms — empty result")},
    };
    for (const auto &[host, detail] : cases) {
        const QList<NetCheckStep> lines = dns(host);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0], NetCheckStep::fail(QStringLiteral("DNS"), detail)) << host.toStdString();
    }
}

TEST_F(NetCheck, ASlowWildcardProbeCountsAsClean)
{
    resolver.answers[QStringLiteral("example.com")] = {QStringLiteral("93.184.216.34")};
    resolver.slow << QStringLiteral("duvivu") + base36(1'700'000'000'123'456) + QStringLiteral(".example.com");
    const qint64 before = clock.monotonicMs();
    const QList<NetCheckStep> lines = dns(QStringLiteral("example.com"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].ok);
    // The real name answers at once, so the whole wait is the second look-up's limit, which is
    // shorter than the 5000 ms of the first.
    EXPECT_EQ(clock.monotonicMs() - before, 4000);
}

class NetCheckHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        client.setProxy(QNetworkProxy::NoProxy);
    }
    // Real time for the loopback exchange; virtual time stands still meanwhile, so no time limit runs out on a
    // loaded machine and every elapsed time reads 0.
    NetCheckStep check(const QUrl &url) { return await(checkNetCheckHttp(url, &client)); }

    test::VirtualClock clock;
    test::LoopbackHttpServer server;
    QNetworkAccessManager client;
};

TEST_F(NetCheckHttp, TheStatusDecides)
{
    const std::vector<std::pair<int, bool>> cases = {{204, true}, {200, true},  {302, true},
                                                     {399, true}, {404, false}, {500, false}};
    for (const auto &[status, ok] : cases) {
        const QString path = QStringLiteral("/s%1").arg(status);
        // The status is captured by value because the handler stays registered after this round of
        // the loop.
        server.on("GET", path, [status](const auto &) {
            test::LoopbackHttpServer::Reply r;
            r.status = status;
            if (status == 302) {
                // The target is an address reserved for documentation, so a client that followed
                // the redirect would reach no server there and the step would not read HTTP 302.
                r.headers << std::pair<QByteArray, QByteArray>("Location", "http://192.0.2.1/elsewhere");
            }
            return r;
        });
        const NetCheckStep step = check(server.url(path));
        EXPECT_EQ(step.label, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(step.ok, ok) << status;
        EXPECT_EQ(step.detail, QStringLiteral("HTTP %1").arg(status));
    }
    // A redirect is an answer, never followed to another host.
    EXPECT_EQ(server.requests().size(), cases.size());
}

TEST_F(NetCheckHttp, NoAnswerIsARedLine)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read before closing, since a server that no longer listens reports port 0. Once closed, the
    // port refuses connections.
    const quint16 port = closed.serverPort();
    closed.close();
    const NetCheckStep refused = check(QUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(port)));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.ms, 0);
    // The wording of the reason is left open. The prefix is 6 characters long, so the size check
    // below makes sure that some reason follows it.
    EXPECT_TRUE(refused.detail.startsWith(QStringLiteral("0ms — "))) << refused.detail.toStdString();
    EXPECT_GT(refused.detail.size(), 6);
    EXPECT_EQ(refused.label, QStringLiteral("127.0.0.1"));

    // A peer that accepts and never answers runs into the time limit.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    // Bypasses check() to hand over the clock, because here the 8000 ms limit has to run out.
    const NetCheckStep hung = await(
        checkNetCheckHttp(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())), &client), &clock);
    EXPECT_EQ(hung, NetCheckStep::fail(QStringLiteral("127.0.0.1"), QStringLiteral("8000ms — timeout")));
}

TEST(NetCheckReportText, LinesAndSections)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    NetCheckReport report;
    report.time = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    // The leading space is kept, which is why two spaces follow "Domain:" in the expected text.
    report.domain = QStringLiteral(" example.com");
    report.status = QStringLiteral("Not connected");
    // A DNS line does not print its 12 ms, whereas the HTTP lines end in their time, such as
    // (80ms).
    report.dns = {{QStringLiteral("A"), true, QStringLiteral("93.184.216.34"), 12}};
    report.direct = {{QStringLiteral("cp.cloudflare.com"), true, QStringLiteral("HTTP 204"), 80},
                     NetCheckStep::fail(QStringLiteral("captive.apple.com"), QStringLiteral("8000ms — timeout"))};
    const QString expected = QStringLiteral("=== Talmir Network Diagnostic Report ===\n"
                                            "Time: 2026-03-04T05:06:07.089\n"
                                            "Domain:  example.com\n"
                                            "\n"
                                            "▶ VPN Status: Not connected\n"
                                            "\n"
                                            "▶ DNS Resolution:\n"
                                            "  ✓ A: 93.184.216.34\n"
                                            "\n"
                                            "▶ Direct HTTPS:\n"
                                            "  ✓ cp.cloudflare.com: HTTP 204 (80ms)\n"
                                            "  ✗ captive.apple.com: 8000ms — timeout (0ms)\n");
    // The proxied list is still empty here, so its section is left out, heading included.
    EXPECT_EQ(netCheckReportText(report), expected);
    report.proxied = report.direct;
    EXPECT_TRUE(
        netCheckReportText(report).endsWith(QStringLiteral("(0ms)\n\n▶ Proxied HTTPS:\n  ✓ cp.cloudflare.com: HTTP 204 "
                                                           "(80ms)\n  ✗ captive.apple.com: 8000ms — timeout (0ms)\n")));
}

} // namespace net_check_test
} // namespace vesk::account
