#include "live_state.h"
#include "sample_profile.h"

#include "models/config.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "state/histories.h"
#include "state/node_favorites.h"
#include "state/node_line.h"
#include "state/preferences.h"
#include "ui/views/about/about_model.h"
#include "ui/views/config/app_routing/app_routing_model.h"
#include "ui/views/connections/connections_model.h"
#include "ui/views/dashboard/dashboard_model.h"
#include "ui/views/dns_query/dns_query_model.h"
#include "ui/views/logs/logs_model.h"
#include "ui/views/node_line_sheet/node_line_model.h"
#include "ui/views/proxies/proxies_list_model.h"
#include "ui/views/proxies/proxies_page_model.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QSet>
#include <QTextStream>

#include <algorithm>

namespace vesk::screens {

namespace {

// Not owned. The constructor sets it and the destructor clears it, so one LiveState at a time is
// expected.
LiveState *installed = nullptr;

// Used both as the configured test address and for the measurement in the constructor, so the two
// cannot drift apart.
const QString kTestUrl = QStringLiteral("https://www.gstatic.com/generate_204");

// Runs the event loop until the task ends.
template <typename T> T finish(Task<T> task)
{
    // The coroutine writes through a pointer to this local, which stays valid because the function
    // does not return before the value is there. A task that ends without suspending has filled it
    // before the loop is reached, so the loop never waits for an event that would not come.
    std::optional<T> result;
    auto runner = [](Task<T> awaited, std::optional<T> *out) -> Task<void> { out->emplace(co_await awaited); };
    Task<void> running = runner(std::move(task), &result);
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::move(*result);
}

void finishVoid(Task<void> task)
{
    // Void leaves no value to look for, so a flag set after the await marks the end.
    bool done = false;
    auto runner = [](Task<void> awaited, bool *flag) -> Task<void> {
        co_await awaited;
        *flag = true;
    };
    Task<void> running = runner(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The tables have 16 hosts, 6 processes and 4 chains, so forty rows repeat them out of step and
// look mixed, yet come out the same in each run.
nlohmann::ordered_json sampleConnections()
{
    using Json = nlohmann::ordered_json;
    const char *hosts[] = {"www.google.com",
                           "api.github.com",
                           "i.ytimg.com",
                           "graph.facebook.com",
                           "cdn.jsdelivr.net",
                           "update.example.org",
                           "t.me",
                           "www.wikipedia.org",
                           "open.spotify.com",
                           "discord.com",
                           "api.openai.com",
                           "store.steampowered.com",
                           "www.netflix.com",
                           "mtalk.google.com",
                           "gateway.icloud.com",
                           "static.xx.fbcdn.net"};
    const char *processes[] = {"chrome.exe", "Telegram.exe", "steam.exe", "", "Discord.exe", "msedge.exe"};
    const char *chains[][2] = {
        {"香港 HK 01", "Proxy"}, {"日本 JP 03", "Auto"}, {"DIRECT", ""}, {"美国 US 02", "Proxy"}};
    Json list = Json::array();
    for (int i = 0; i < 40; ++i) {
        Json chain = Json::array();
        for (const char *link : chains[i % 4]) {
            // The empty string only fills the second place of the DIRECT pair; skipping it leaves
            // that chain with one link.
            if (*link)
                chain.push_back(link);
        }
        // The two factors repeat after 7 and 5 rows, so upload and download order the rows
        // differently: row 5 has 43200 up and 288000 down, row 7 has 9600 up and 1152000 down.
        // Rows with i % 4 == 2 are the DIRECT ones, which is why the GeoIP rule for CN is given to
        // them.
        list.push_back(Json{{"id", "screen-" + std::to_string(i)},
                            {"upload", 1200 * (i + 1) * (i % 7 + 1)},
                            {"download", 48000 * (i + 1) * (i % 5 + 1)},
                            {"chains", chain},
                            {"rule", i % 4 == 2 ? "GeoIP" : "DomainSuffix"},
                            {"rulePayload", i % 4 == 2 ? "CN" : "google.com"},
                            {"metadata", Json{{"network", i % 5 == 0 ? "udp" : "tcp"},
                                              {"host", hosts[i % 16]},
                                              {"destinationPort", i % 5 == 0 ? "443" : "443"},
                                              {"sourceIP", "127.0.0.1"},
                                              {"sourcePort", std::to_string(50000 + i)},
                                              {"process", processes[i % 6]}}}});
    }
    return list;
}

void addLogs(ProviderContainer &c)
{
    struct Line {
        models::LogLevel level;
        const char *payload;
    };
    const Line lines[] = {
        {models::LogLevel::info,
         "[TCP] 127.0.0.1:52144 --> www.google.com:443 match DomainSuffix(google.com) using Proxy[香港 HK 01]"},
        {models::LogLevel::info, "[UDP] 127.0.0.1:61001 --> 8.8.8.8:53 match GeoIP(US) using Proxy[日本 JP 03]"},
        {models::LogLevel::warning,
         "[TCP] dial Proxy (match DomainSuffix/github.com) 127.0.0.1:52170 --> api.github.com:443 error: i/o timeout"},
        {models::LogLevel::debug, "[DNS] www.wikipedia.org --> [198.35.26.96] A from udp://223.5.5.5:53"},
        {models::LogLevel::error,
         "[Provider] extra pull error: Get \"https://sub.example.com/extra\": context deadline exceeded"},
        {models::LogLevel::app, "[node_line] 切换线路 → 默认,重新套用订阅"},
        {models::LogLevel::info,
         "[TCP] 127.0.0.1:52190 --> open.spotify.com:443 match DomainSuffix(spotify.com) using Proxy[美国 US 02]"},
    };
    auto &logs = c.read(logsProvider.notifier());
    for (int i = 0; i < 84; ++i) {
        const Line &line = lines[i % 7];
        models::Log log;
        log.logLevel = line.level;
        log.payload = QString::fromUtf8(line.payload);
        // The times rise with the order of adding: the first line is dated 84 seconds ago, the
        // last one second ago.
        log.dateTime = models::Log::formatLogDateTime(QDateTime::currentDateTime().addSecs(i - 84));
        logs.addLog(log);
    }
}

} // namespace

// Needs a running core and an application object, and blocks until the groups are read and the
// delays measured. The requests object asks for the controller through `this` at each call, so a
// LiveState must stay at its address.
LiveState::LiveState(test::StubCore &core)
    : controller(std::make_shared<MihomoController>(QStringLiteral("127.0.0.1"), core.controllerPort(), core.secret())),
      requests([this] { return controller; })
{
    installed = this;
    // The settings file lies in a temporary directory and the secure store is a fake, so the
    // user's own settings are neither read nor changed. The favorites keep a pointer to the
    // preferences, which are therefore made first and, being declared first, destroyed last.
    preferences = std::make_unique<Preferences>(home.filePath(QStringLiteral("prefs.json")), &secure);
    favorites = std::make_unique<NodeFavoritesStore>(preferences.get());
    NodeFavoritesStore::setInstance(favorites.get());

    models::Config config;
    config.appSetting.testUrl = kTestUrl;
    // The logs page shows the core's lines from info up, as most users run it.
    config.patchClashConfig.logLevel = models::LogLevel::info;
    // The same profile entry as the settings pages read, so the override editor finds its rules here too.
    const models::Profile profile = sampleOverrideProfile();
    config.profiles = {profile};
    config.currentProfileId = profile.id;
    // These routes are for the time before the groups are known; further down they give way to a
    // map built from names the core reports.
    config.appRoutingRules = models::TextMap{{"chrome.exe", "Proxy"},
                                             {"Telegram.exe", "香港 HK 01"},
                                             {"steam.exe", "DIRECT"},
                                             {"WeChat.exe", "Old Line 07"}};
    globalState().setConfig(config);
    globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
    ProviderContainer::setRoot(&container);

    // The tester and the proxies controller hold a pointer to the container and lambdas that use
    // the requests or the controller. They are declared after those members, so they are destroyed
    // before them.
    tester = std::make_unique<DelayTester>(&container, [this](QString url, QString name, int timeoutMs) {
        return requests.getDelay(std::move(url), std::move(name), timeoutMs);
    });
    selections = std::make_unique<StateProxiesController>(
        &container, [this](QString group, QString proxy) { return controller->changeProxy(group, proxy); },
        [this]() -> Task<std::optional<QList<models::Group>>> { co_return co_await requests.getProxiesGroups(); },
        [](const QString &) {});
    setProxiesController(selections.get());

    // Kept in a local as well, because the routes and the list of nodes to measure are both taken
    // from it.
    const QList<models::Group> groups = finish(requests.getProxiesGroups());
    container.read(groupsProvider.notifier()).setValue(groups);
    // Programs routed to a group, a node and DIRECT, and one whose outbound a subscription update removed.
    models::TextMap rules{{"steam.exe", "DIRECT"}, {"WeChat.exe", "Old Line 07"}};
    // The groups start with GLOBAL; the first group after it, and the first real node.
    QSet<QString> groupNames;
    // A group's members can be groups themselves, as in the sample profile's 节点选择. The set lets
    // the search below pass over them and find a real node.
    for (const models::Group &group : groups)
        groupNames.insert(group.name);
    // With GLOBAL alone or no groups at all, chrome.exe gets no route; likewise Telegram.exe when
    // no group holds a real node.
    if (groups.size() > 1)
        rules.insert(QStringLiteral("chrome.exe"), groups[1].name);
    for (const models::Group &group : groups) {
        const auto node = std::ranges::find_if(group.all, [&](const models::Proxy &p) {
            return !groupNames.contains(p.name) && !appRoutingBuiltinTargets().contains(p.name);
        });
        if (node != group.all.end()) {
            rules.insert(QStringLiteral("Telegram.exe"), node->name);
            break;
        }
    }
    container.read(appConfigProvider.notifier()).updateConfig([&rules](const models::Config &current) {
        models::Config next = current;
        next.appRoutingRules = rules;
        return next;
    });
    container.read(currentPageLabelProvider.notifier()).setValue(models::PageLabel::proxies);
    // A node is listed once for every group it belongs to, and groups that are members of others
    // are in the list too.
    QList<models::Proxy> nodes;
    for (const models::Group &group : groups)
        nodes += group.all;
    // Waiting here means the measurement is over before any page is built, so the pictures do not
    // catch it halfway.
    finishVoid(tester->delayTest(nodes, kTestUrl));

    if (!core.script(nlohmann::ordered_json{
            {"connections", sampleConnections()},
            {"dnsAnswers", {{"www.example.com", {"93.184.215.14", "2606:2800:21f:cb07:6820:80da:af6b:8b2c"}}}}}))
        QTextStream(stderr) << "screens: the stand-in core refused the connections script" << Qt::endl;
    // Download jumps about while upload climbs evenly: the first four samples are 180000, 1390000,
    // 840000 and 2050000 down, against 24000 to 28500 up. No random numbers are used, so the curve
    // has the same shape in each run.
    for (int i = 0; i < 30; ++i) {
        const qint64 down = qint64(180'000 + 160'000 * ((i * 7) % 11) + (i % 4) * 90'000);
        container.read(trafficsProvider.notifier()).addTraffic(models::Traffic::now(24'000 + i * 1500, down));
    }
    // Set on its own, not summed from the samples above.
    container.read(totalTrafficProvider.notifier()).setValue(models::Traffic::now(86'000'000, 1'870'000'000));
    addLogs(container);
    // The route line the pictures show as chosen.
    container.read(nodeLineProvider.notifier())
        .setState(NodeLine{QStringLiteral("Hong Kong IEPL"), QStringLiteral("hk-iepl.entry.example.net")});
}

LiveState::~LiveState()
{
    // The globals are cleared here, while the members they point to still exist; those are
    // destroyed only after this body.
    setProxiesController(nullptr);
    NodeFavoritesStore::setInstance(nullptr);
    ProviderContainer::setRoot(nullptr);
    installed = nullptr;
}

LiveState *LiveState::current()
{
    // Null before the first LiveState is made and after it is gone.
    return installed;
}

LivePages::LivePages(QObject *parent) : QObject(parent) {}

LivePages::~LivePages() = default;

LiveState &LivePages::live() const
{
    // The pointer is used as it is, so a LiveState must be installed by now.
    return *LiveState::current();
}

QObject *LivePages::proxiesPage()
{
    // The model is a child of this object, which deletes it; the QPointer only watches it. Should
    // the model be deleted earlier, the pointer turns null and the next read makes a new one. The
    // other getters work the same way.
    if (!page)
        page = new ProxiesPageModel(&live().container, live().selections.get(), live().tester.get(), this);
    return page;
}

QObject *LivePages::proxiesList()
{
    if (!list)
        list = new ProxiesListModel(&live().container, live().selections.get(), live().tester.get(), this);
    return list;
}

QObject *LivePages::connections()
{
    if (!connectionList) {
        ConnectionsCore core;
        // The callbacks look the state up when they are called instead of holding a reference to
        // it.
        core.fetch = [] { return LiveState::current()->requests.tryGetConnections(); };
        core.close = [](QString id) { return LiveState::current()->requests.closeConnection(std::move(id)); };
        core.closeAll = [] { return LiveState::current()->requests.closeConnections(); };
        // The question whether to close all connections is answered with no at once, since no one
        // is there to reply.
        core.confirmCloseAll = []() -> Task<bool> { co_return false; };
        core.notify = [](const QString &) {};
        connectionList = new ConnectionsModel(&live().container, core, this);
    }
    return connectionList;
}

QObject *LivePages::logs()
{
    if (!logList)
        logList = new LogsModel(&live().container, this);
    return logList;
}

QObject *LivePages::dashboard()
{
    if (!monitor) {
        DashboardSources sources;
        // Memory and today's traffic are fixed, 58 MiB being 60817408 bytes, while the connection
        // count is asked of the core.
        sources.memory = []() -> Task<qint64> { co_return 58LL * 1024 * 1024; };
        sources.connectionCount = []() -> Task<int> {
            const QList<models::Connection> list = co_await LiveState::current()->requests.getConnections();
            co_return int(list.size());
        };
        sources.today = [] { return std::pair<qint64, qint64>{12'400'000, 386'000'000}; };
        monitor = new DashboardModel(&live().container, sources, this);
    }
    return monitor;
}

QObject *LivePages::dnsQuery()
{
    if (!dns) {
        // The typed local is needed to call query(), which a QPointer to QObject does not offer.
        // Asking right away gives the page a lookup to show without any input.
        auto *model = new DnsQueryModel(
            [](QString domain, QString type) { return LiveState::current()->requests.dnsQuery(domain, type); }, this);
        model->query(QStringLiteral("www.example.com"));
        dns = model;
    }
    return dns;
}

QObject *LivePages::about()
{
    if (!aboutPage) {
        AboutSources sources;
        sources.packageInfo = [] {
            return AppPackageInfo{QStringLiteral("Talmir"), {}, QStringLiteral("1.6.2"), QStringLiteral("162"), {}};
        };
        // The app's own version is fixed, but the core's is asked of the running core.
        sources.coreVersion = [] { return LiveState::current()->requests.getVersion(); };
        sources.notify = [](const QString &) {};
        aboutPage = new AboutModel(&live().container, sources, this);
    }
    return aboutPage;
}

QObject *LivePages::nodeLines()
{
    if (!lines) {
        NodeLineSources sources;
        // The first entry repeats the name and address that the LiveState constructor sets as the
        // chosen line; change both together. The three addresses are a host name, an IPv4 and an
        // IPv6 address.
        sources.lines = [] {
            return QList<NodeLine>{{QStringLiteral("Hong Kong IEPL"), QStringLiteral("hk-iepl.entry.example.net")},
                                   {QStringLiteral("Tokyo"), QStringLiteral("203.0.113.77")},
                                   {QStringLiteral("Singapore v6"), QStringLiteral("2001:db8:5::1")}};
        };
        sources.notify = [](const QString &) {};
        lines = new NodeLineModel(&live().container, sources, this);
    }
    return lines;
}

QObject *LivePages::appRouting()
{
    // A mode handed to the callback is dropped, so choosing one changes nothing outside the model.
    if (!routing)
        routing = new AppRoutingModel(
            &live().container, [](models::Mode) {}, this);
    return routing;
}

} // namespace vesk::screens
