/*
 * Runs service checks through the local proxy port, one run at a time, and turns their results
 * into rows for QML. start() asks for the port, makes a client, raises the generation and launches
 * the coroutine run(), which stores each result in the page's map and signals the change. The
 * coroutine holds the shared RunState instead of the page, so it may outlive the page, and it
 * writes back only through RunState::current(). The static functions at the end turn enum values
 * into fixed names or message keys.
 */
#include "ui/views/unlock_check/unlock_check_page_model.h"

#include "account/features/subscription/services/subscription_downloader.h"
#include "runtime/launch.h"

#include <QPointer>
#include <QVariantMap>

namespace vesk {

// What a run may still reach once the page is gone: the page (while it lives), its generation and its end.
struct UnlockCheckPageModel::RunState {
    QPointer<UnlockCheckPageModel> page;
    int generation = 0;
    // Needed besides the QPointer, which is cleared only in ~QObject: until then it would still
    // hand out a page whose own destructor is already running.
    bool disposed = false;

    // The page while `run` is the latest generation, else null. Ask again after every suspension
    // instead of keeping the pointer, since the page can go away in between.
    UnlockCheckPageModel *current(int run) const
    {
        return (!disposed && page && generation == run) ? page.data() : nullptr;
    }
};

UnlockCheckPageModel::Seams UnlockCheckPageModel::productSeams()
{
    Seams seams;
    seams.proxyPort = [] {
        // The port source may be unset, so it is tested before the call; unset reads the same as
        // not connected.
        return account::SubscriptionDownloader::runningCoreProxyPort
                   ? account::SubscriptionDownloader::runningCoreProxyPort()
                   : std::nullopt;
    };
    seams.makeClient = [](quint16 port) { return std::make_shared<account::IoUnlockHttp>(port); };
    seams.endpoints = account::UnlockEndpoints::fromBuild();
    return seams;
}

UnlockCheckPageModel::UnlockCheckPageModel(QObject *parent) : UnlockCheckPageModel(productSeams(), parent) {}

UnlockCheckPageModel::UnlockCheckPageModel(Seams seams, QObject *parent)
    : QObject(parent), seams(std::move(seams)), state(std::make_shared<RunState>())
{
    state->page = this;
}

UnlockCheckPageModel::~UnlockCheckPageModel()
{
    // Set before the client is closed, so that whatever closing sets off in the run finds no page
    // to write to.
    state->disposed = true;
    if (client) {
        client->close();
        client.reset();
    }
}

void UnlockCheckPageModel::start()
{
    if (isRunning) {
        return;
    }
    const std::optional<quint16> port = seams.proxyPort ? seams.proxyPort() : std::nullopt;
    // Without a port nothing is launched and the old results go too, so the button falls back to
    // "unlockCheckStart".
    if (!port) {
        connectNeeded = true;
        shown.clear();
        emit changed();
        return;
    }
    if (client) {
        client->close();
    }
    client = seams.makeClient(*port);
    // The run carries the number it was started with: the count begins at 0, so the first run is 1
    // and stays current until the next start.
    const int generation = ++state->generation;
    connectNeeded = false;
    // Set before launch(): if the run ended at once, setting it afterwards would leave the page
    // busy for good.
    isRunning = true;
    shown.clear();
    emit changed();
    launch(QStringLiteral("unlock check"), run(state, client, generation, seams.endpoints));
}

// Static, with every parameter by value: the coroutine frame owns its copies, so they stay valid
// across suspensions even when the page is destroyed.
Task<void> UnlockCheckPageModel::run(std::shared_ptr<RunState> state, std::shared_ptr<account::UnlockHttp> client,
                                     int generation, account::UnlockEndpoints endpoints)
{
    auto onResult = [state, generation](const account::UnlockResult &result) {
        // Looked up anew for each result; a late answer from a superseded run is dropped here.
        if (UnlockCheckPageModel *page = state->current(generation)) {
            page->shown[result.service] = result;
            emit page->changed();
        }
    };
    auto isStale = [state, generation] { return state->current(generation) == nullptr; };
    Task<void> checks = account::runUnlockChecks(client, onResult, isStale, std::move(endpoints));
    co_await checks;
    // Reached by stale runs as well, so a client that the destructor has closed gets a second
    // close() here.
    client->close();
    // Only the current run may reset these fields; a stale one would drop its successor's client.
    if (UnlockCheckPageModel *page = state->current(generation)) {
        page->isRunning = false;
        page->client.reset();
        emit page->changed();
    }
}

QString UnlockCheckPageModel::buttonKey() const
{
    return isRunning || !shown.empty() ? QStringLiteral("unlockCheckRecheck") : QStringLiteral("unlockCheckStart");
}

QVariantList UnlockCheckPageModel::rows() const
{
    QVariantList out;
    // The index is cast to the enum, so the services must be numbered from 0 to unlockServiceCount
    // - 1 without gaps.
    for (int i = 0; i < account::unlockServiceCount; ++i) {
        const auto service = static_cast<account::UnlockService>(i);
        const auto found = shown.find(service);
        const account::UnlockResult *result = found == shown.end() ? nullptr : &found->second;
        // Without a result the state is "idle" and only `busy` tells waiting from not started.
        // Once a service has answered, its row stops being busy even while others are still
        // running.
        out << QVariantMap{
            {QStringLiteral("title"), serviceName(service)},
            {QStringLiteral("titleKey"), serviceNameKey(service)},
            {QStringLiteral("region"), result ? result->region.value_or(QString()) : QString()},
            {QStringLiteral("state"), result ? account::toName(result->status) : QStringLiteral("idle")},
            {QStringLiteral("reasonKey"), result && result->reason ? reasonKey(*result->reason) : QString()},
            {QStringLiteral("detail"), result ? result->detail.value_or(QString()) : QString()},
            {QStringLiteral("busy"), !result && isRunning},
        };
    }
    return out;
}

QString UnlockCheckPageModel::serviceName(account::UnlockService service)
{
    // There is no default label, so compilers can warn about a service that is not listed; the two
    // that break out get their names from serviceNameKey().
    switch (service) {
    case account::UnlockService::netflix:
        return QStringLiteral("Netflix");
    case account::UnlockService::disneyPlus:
        return QStringLiteral("Disney+");
    case account::UnlockService::youtubePremium:
        return QStringLiteral("YouTube Premium");
    case account::UnlockService::chatgpt:
        return QStringLiteral("ChatGPT");
    case account::UnlockService::claude:
        return QStringLiteral("Claude");
    case account::UnlockService::gemini:
        return QStringLiteral("Gemini");
    case account::UnlockService::tiktok:
        return QStringLiteral("TikTok");
    case account::UnlockService::primeVideo:
        return QStringLiteral("Amazon Prime Video");
    case account::UnlockService::spotify:
        return QStringLiteral("Spotify");
    case account::UnlockService::bilibiliHkMcTw:
    case account::UnlockService::bahamutAnime:
        break;
    }
    return {};
}

// Complements serviceName(): a service has either a fixed name there or a key here, and the other
// one is empty.
QString UnlockCheckPageModel::serviceNameKey(account::UnlockService service)
{
    if (service == account::UnlockService::bilibiliHkMcTw) {
        return QStringLiteral("unlockServiceBilibiliHkMcTw");
    }
    if (service == account::UnlockService::bahamutAnime) {
        return QStringLiteral("unlockServiceBahamut");
    }
    return {};
}

QString UnlockCheckPageModel::reasonKey(account::UnlockReason reason)
{
    switch (reason) {
    case account::UnlockReason::ipBanned:
        return QStringLiteral("unlockReasonIpBanned");
    case account::UnlockReason::originalsOnly:
        return QStringLiteral("unlockReasonOriginalsOnly");
    case account::UnlockReason::comingSoon:
        return QStringLiteral("unlockReasonComingSoon");
    case account::UnlockReason::regionUnsupported:
        return QStringLiteral("unlockReasonRegionUnsupported");
    case account::UnlockReason::timeout:
        return QStringLiteral("unlockReasonTimeout");
    case account::UnlockReason::network:
        return QStringLiteral("unlockReasonNetwork");
    case account::UnlockReason::badResponse:
        return QStringLiteral("unlockReasonBadResponse");
    case account::UnlockReason::httpStatus:
        return QStringLiteral("unlockReasonHttpStatus");
    }
    return {};
}

} // namespace vesk
