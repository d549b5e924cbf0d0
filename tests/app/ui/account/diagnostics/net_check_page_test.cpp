#include "ui/account/diagnostics/net_check_page_model.h"

#include "app/ui/views/qml_page.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "support/loopback_http_server.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QQmlContext>
#include <QQmlEngine>

// The diagnostics page's whole run against a scripted resolver and loopback endpoints, on virtual time.
namespace vesk::account {
namespace net_check_page_test {

using namespace std::chrono_literals;
using test::await;

class NetCheckPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        clock.setWallClock(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
        for (const char *path : {"/generate_204", "/cf/generate_204", "/library/test/success.html"}) {
            const QString p = QString::fromLatin1(path);
            server.on("GET", p, [p](const auto &) {
                test::LoopbackHttpServer::Reply r;
                r.status = p.endsWith(u".html") ? 200 : 204;
                return r;
            });
            seams.probes.endpoints << server.url(p);
        }
        seams.probes.lookup = [this](const QString &host) { return resolve(this, host); };
        const auto client = [](QObject *parent) {
            auto *c = new QNetworkAccessManager(parent);
            c->setProxy(QNetworkProxy::NoProxy);
            return c;
        };
        seams.probes.directClient = client;
        seams.probes.proxiedClient = client;
        seams.probes.nowMicros = [] { return qint64(42); };
        seams.startTime = [this] { return started; };
        seams.copyText = [this](const QString &text) { copied << text; };
        seams.notify = [this](const QString &text) { notices << text; };
    }

    // A coroutine of its own with its arguments by value: a look-up may outlive the closure that started it.
    static Task<QList<QHostAddress>> resolve(NetCheckPage *self, QString host)
    {
        self->asked << host;
        if (self->lookupDelay.count() > 0) {
            co_await sleepFor(self->lookupDelay);
        }
        co_return host == u"example.com" ? QList<QHostAddress>{QHostAddress(QStringLiteral("93.184.216.34"))}
                                         : QList<QHostAddress>{};
    }

    test::VirtualClock clock;
    test::LoopbackHttpServer server;
    NetCheckPageModel::Seams seams;
    std::optional<QDateTime> started;
    std::chrono::milliseconds lookupDelay{0};
    QStringList asked;
    QStringList copied;
    QStringList notices;
};

TEST_F(NetCheckPage, DisconnectedRunsDnsAndTheDirectPassOnly)
{
    NetCheckPageModel model(seams);
    model.setDomain(QStringLiteral("  example.com "));
    EXPECT_FALSE(model.canCopy());
    await(model.run());
    EXPECT_FALSE(model.running());
    EXPECT_EQ(model.status(), QStringLiteral("Not connected"));
    EXPECT_FALSE(model.connected());
    EXPECT_EQ(asked.first(), QStringLiteral("example.com"));
    ASSERT_EQ(model.dnsLines().size(), 1);
    ASSERT_EQ(model.directLines().size(), 3);
    EXPECT_EQ(model.directLines()[0].detail, QStringLiteral("HTTP 204"));
    EXPECT_EQ(model.directLines()[2].detail, QStringLiteral("HTTP 200"));
    EXPECT_TRUE(model.proxiedLines().isEmpty());
    EXPECT_EQ(server.requests().size(), 3);

    ASSERT_TRUE(model.canCopy());
    model.copyReport();
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(
        copied[0].startsWith(QStringLiteral("=== Talmir Network Diagnostic Report ===\nTime: 2026-05-06T07:08:09.000\n"
                                            "Domain:   example.com \n\n▶ VPN Status: Not connected\n")));
    EXPECT_FALSE(copied[0].contains(QStringLiteral("Proxied")));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Diagnostic report copied to clipboard")});
}

// The screen offers the copy only once a status is known; a report written before says so instead of leaving the
// status blank.
TEST_F(NetCheckPage, AReportWithoutAStatusSaysNotRunning)
{
    NetCheckPageModel model(seams);
    model.setDomain(QStringLiteral("example.com"));
    EXPECT_FALSE(model.canCopy());
    model.copyReport();
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(copied[0].contains(QStringLiteral("\n▶ VPN Status: (not running)\n"))) << copied[0].toStdString();
}

TEST_F(NetCheckPage, ConnectedAddsTheProxiedPass)
{
    started = clock.now().addSecs(-65);
    NetCheckPageModel model(seams);
    model.setDomain(QStringLiteral("example.com"));
    await(model.run());
    EXPECT_EQ(model.status(), QStringLiteral("Connected 1m5s"));
    EXPECT_EQ(model.directLines().size(), 3);
    EXPECT_EQ(model.proxiedLines().size(), 3);
    EXPECT_EQ(server.requests().size(), 6);
    EXPECT_TRUE(model.reportText().contains(QStringLiteral("\n\n▶ Proxied HTTPS:\n  ✓ 127.0.0.1: HTTP 204 (0ms)\n")));

    // A start time in the future is not a connection.
    started = clock.now().addSecs(30);
    EXPECT_FALSE(model.connected());
}

TEST_F(NetCheckPage, StartIsRefusedWhileRunningOrWithoutADomain)
{
    NetCheckPageModel model(seams);
    model.setDomain(QStringLiteral("   "));
    model.start();
    clock.advance(10ms);
    EXPECT_FALSE(model.hasStatus());
    EXPECT_TRUE(asked.isEmpty());

    lookupDelay = 1s;
    model.setDomain(QStringLiteral("example.com"));
    model.start();
    clock.advance(10ms);
    EXPECT_TRUE(model.running());
    EXPECT_FALSE(model.canCopy());
    model.start();
    clock.advance(10ms);
    EXPECT_EQ(asked.size(), 1);
    // The look-up, then the made-up subdomain's.
    clock.advance(1s);
    clock.advance(1s);
    EXPECT_EQ(asked.size(), 2);
    // The checks themselves run on loopback in real time while virtual time stands still.
    QDeadlineTimer deadline(vesk::test::eventWaitLimitMs);
    while (model.running() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_FALSE(model.running());
    EXPECT_EQ(model.directLines().size(), 3);
}

TEST_F(NetCheckPage, LeavingThePageStopsTheDiagnosis)
{
    lookupDelay = 1s;
    auto model = std::make_unique<NetCheckPageModel>(seams);
    model->setDomain(QStringLiteral("example.com"));
    model->start();
    clock.advance(10ms);
    model.reset();
    clock.advance(5s);
    test::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(NetCheckPage, ThePageShowsAFinishedDiagnosis)
{
    started = clock.now().addSecs(-5);
    NetCheckPageModel model(seams);
    await(model.run());
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("diagnosis"), &model);
    test::openPageWithoutWarnings(
        engine, "import QtQuick\nimport Vesk\nNetCheckPage { anchors.fill: parent; model: diagnosis }", {420, 900},
        clock);
}

} // namespace net_check_page_test
} // namespace vesk::account
