/*
 * Drives the unlock check page with clients that hold every request at a gate until the test opens
 * it, so a run can be looked at while it is still going on. The page asks the fixture for a proxy
 * port and, when there is one, for a client; the fixture keeps each client it hands out. Opening a
 * client's gate and draining events then carries the answers into the page's rows. Destroying the
 * page in the middle of a run is covered too, and finally the page is drawn in its finished,
 * running and disconnected states.
 */
#include "../qml_page.h"
#include "runtime/exceptions.h"
#include "runtime/latest_wins_serializer.h"
#include "ui/views/unlock_check/unlock_check_page_model.h"
#include "ui/widgets/card.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using account::UnlockHeaders;
using account::UnlockResponse;
using account::UnlockService;

// A client whose every request waits until the test opens the gate, then answers from the host: YouTube refuses
// with 403, everything else says 200 with a trace naming the US. Closing it fails what waits.
class GatedHttp final : public account::UnlockHttp {
public:
    Task<UnlockResponse> get(QUrl url, UnlockHeaders, bool) override { return answer(std::move(url)); }
    Task<UnlockResponse> post(QUrl url, QByteArray, QString, UnlockHeaders) override { return answer(std::move(url)); }
    void close() override
    {
        // The flag is set before the gate opens, because waiting requests look at it as soon as
        // they resume; in the other order they could still answer normally.
        closed = true;
        open();
    }
    void open()
    {
        // The outcome is set only once. This guard matters on the usual path, where the test opens
        // the gate and the page closes the client when the run ends, which calls open() again.
        if (!opened) {
            opened = true;
            gate->setValue(true);
        }
    }

    bool closed = false;
    int requests = 0;

private:
    // All requests wait on the same outcome, so opening the gate once releases every one of them.
    Task<UnlockResponse> answer(QUrl url)
    {
        ++requests;
        auto waiting = detail::SharedOutcome<bool>::wait(gate);
        co_await waiting;
        // Checked after the wait, so a request that was pending when the client closed throws a
        // cancel error instead of returning a response.
        if (closed) {
            throw vesk::HttpClientException(vesk::HttpClientException::Kind::cancel, QStringLiteral("closed"));
        }
        UnlockResponse response;
        // A host containing "youtube" gets 403 and the rest get 200, so one run yields both a
        // refused and an available service.
        response.statusCode = url.host().contains(QLatin1String("youtube")) ? 403 : 200;
        response.body = QStringLiteral("loc=US\n");
        response.url = url;
        co_return response;
    }

    std::shared_ptr<detail::SharedOutcome<bool>> gate = std::make_shared<detail::SharedOutcome<bool>>();
    bool opened = false;
};

class UnlockCheckPageTest : public ::testing::Test {
protected:
    std::unique_ptr<UnlockCheckPageModel> makePage()
    {
        UnlockCheckPageModel::Seams seams;
        // Reads the field at call time, so a test goes offline or online by changing `port` on a
        // page that already exists.
        seams.proxyPort = [this] { return port; };
        seams.makeClient = [this](quint16) {
            // Keeping the client lets a test open its gate or check it after the page has let go
            // of it. The size of the list is the number of runs that got as far as a client.
            clients.push_back(std::make_shared<GatedHttp>());
            return clients.back();
        };
        return std::make_unique<UnlockCheckPageModel>(seams);
    }
    static QVariantMap row(const UnlockCheckPageModel &page, UnlockService service)
    {
        // The rows follow the order of the enum, so the value of the service is its row index.
        return page.rows().at(static_cast<int>(service)).toMap();
    }

    test::VirtualClock clock;
    std::optional<quint16> port = 7890;
    std::vector<std::shared_ptr<GatedHttp>> clients;
};

TEST_F(UnlockCheckPageTest, OpensIdleAndNeedsAConnectionToRun)
{
    auto page = makePage();
    EXPECT_EQ(page->buttonKey(), QStringLiteral("unlockCheckStart"));
    EXPECT_EQ(page->rows().size(), account::unlockServiceCount);
    // The rows are there before a run, one per service, all idle and without a spinner.
    for (const QVariant &r : page->rows()) {
        EXPECT_EQ(r.toMap()[QStringLiteral("state")], QStringLiteral("idle"));
        EXPECT_FALSE(r.toMap()[QStringLiteral("busy")].toBool());
    }
    EXPECT_TRUE(clients.empty()) << "nothing runs until the button is pressed";

    // Without a port the start is turned down before a client is made, and the button keeps its
    // first label.
    port.reset();
    page->start();
    EXPECT_TRUE(page->needConnect());
    EXPECT_FALSE(page->running());
    EXPECT_EQ(page->buttonKey(), QStringLiteral("unlockCheckStart"));
    EXPECT_TRUE(clients.empty());
}

TEST_F(UnlockCheckPageTest, RowsFillInAsServicesAnswerAndTheRunEnds)
{
    auto page = makePage();
    page->start();
    // Asserted because the test goes on to use clients[0].
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_TRUE(page->running());
    EXPECT_EQ(page->buttonKey(), QStringLiteral("unlockCheckRecheck"));
    // Disney+ needs the build's key, which this build lacks: it is decided at once, the others spin.
    EXPECT_EQ(row(*page, UnlockService::disneyPlus)[QStringLiteral("state")], QStringLiteral("failed"));
    EXPECT_FALSE(row(*page, UnlockService::disneyPlus)[QStringLiteral("busy")].toBool());
    EXPECT_TRUE(row(*page, UnlockService::netflix)[QStringLiteral("busy")].toBool());
    // Pressing again during a run does nothing; a second client here would mean two runs filling
    // the same rows.
    page->start();
    EXPECT_EQ(clients.size(), 1u) << "no second run while one is going on";

    clients[0]->open();
    // The released requests finish through queued events, so the run is over only after draining.
    test::drainEvents();
    EXPECT_FALSE(page->running());
    EXPECT_TRUE(clients[0]->closed) << "the run's client is closed when it ends";
    EXPECT_EQ(page->results().size(), size_t(account::unlockServiceCount));
    // The 200 answer with "loc=US" in its body becomes an available row with region US and no
    // reason.
    const QVariantMap claude = row(*page, UnlockService::claude);
    EXPECT_EQ(claude[QStringLiteral("state")], QStringLiteral("available"));
    EXPECT_EQ(claude[QStringLiteral("region")], QStringLiteral("US"));
    EXPECT_EQ(claude[QStringLiteral("reasonKey")], QString());
    // The 403 becomes a failed row: the reason key names the kind of failure and the detail
    // carries the code as text.
    const QVariantMap youtube = row(*page, UnlockService::youtubePremium);
    EXPECT_EQ(youtube[QStringLiteral("state")], QStringLiteral("failed"));
    EXPECT_EQ(youtube[QStringLiteral("reasonKey")], QStringLiteral("unlockReasonHttpStatus"));
    EXPECT_EQ(youtube[QStringLiteral("detail")], QStringLiteral("403"));
    EXPECT_EQ(youtube[QStringLiteral("region")], QString()) << "no region: only the chip";
    EXPECT_EQ(row(*page, UnlockService::bahamutAnime)[QStringLiteral("titleKey")],
              QStringLiteral("unlockServiceBahamut"));
    EXPECT_EQ(page->buttonKey(), QStringLiteral("unlockCheckRecheck"));

    // Without a connection the results go and the message shows; once connected a new run starts with a new client.
    port.reset();
    page->start();
    EXPECT_TRUE(page->needConnect());
    EXPECT_TRUE(page->results().empty());
    EXPECT_EQ(page->buttonKey(), QStringLiteral("unlockCheckStart"));
    port = 7890;
    page->start();
    EXPECT_FALSE(page->needConnect());
    EXPECT_EQ(clients.size(), 2u);
    // The second client has a gate of its own, still shut, so opening the first one did nothing
    // for this run.
    clients[1]->open();
    test::drainEvents();
    EXPECT_EQ(page->results().size(), size_t(account::unlockServiceCount));
}

TEST_F(UnlockCheckPageTest, LeavingDuringARunClosesTheClientAndDropsLaterResults)
{
    auto page = makePage();
    page->start();
    std::shared_ptr<GatedHttp> client = clients[0];
    // Destroying the page must close the client right away, so the flag is checked before any
    // event is drained.
    page.reset();
    EXPECT_TRUE(client->closed);
    // The closed client fails every waiting request; the checks end and report into a page that is gone, which the
    // sanitiser would catch if a result still reached it.
    test::drainEvents();
    // Moves virtual time on by eleven seconds so that timers due by then fire with the page
    // already gone; none may remain afterwards.
    clock.advance(std::chrono::seconds(11));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(UnlockCheckPageTest, PageShowsResultsAndTheConnectionMessageWithoutWarnings)
{
    // This page takes clients[0] and its gate is opened, so it is drawn with finished rows. The
    // next page takes clients[1], whose gate stays shut, so it is still running when drawn.
    auto results = makePage();
    results->start();
    clients[0]->open();
    test::drainEvents();
    auto running = makePage();
    running->start();
    auto disconnected = makePage();
    // Reset only after the other two pages have started, since all three read the same port.
    port.reset();
    disconnected->start();

    for (const bool dark : {false, true}) {
        for (UnlockCheckPageModel *model : {results.get(), running.get(), disconnected.get()}) {
            // Two schemes and three page states give six openings, each with a new engine, while
            // the models are shared and keep their state throughout.
            QQmlEngine engine;
            if (auto *colors = engine.singletonInstance<KitColors *>(qmlTypeId("Vesk", 1, 0, "KitColors")))
                colors->setDark(dark);
            engine.rootContext()->setContextProperty(QStringLiteral("testUnlock"), model);
            test::openPageWithoutWarnings(
                engine, "import QtQuick\nimport Vesk\nUnlockCheckPage { anchors.fill: parent; model: testUnlock }",
                {420, 720}, clock);
        }
    }
}

} // namespace
} // namespace vesk
