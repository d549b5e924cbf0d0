/*
 * Brings the account area from nothing to a chosen panel domain and a ready SDK, publishing each
 * stage as state. initialize() admits one run at a time and run() picks its path: a restored
 * snapshot with panel URLs, or fullInitialize() with its remote load and direct fallback. Both
 * lead into runDomainAndSdk(), which needs a non-empty URL list. Outside services are reached
 * through the hooks ports() puts together. Coroutines and callbacks share the alive flag to notice
 * the notifier's end, and a generation number to discard late racing results. Failed runs leave a
 * diagnostic file.
 */
#include "account/features/initialization/board_initialization_provider.h"

#include "account/config/board_config.h"
#include "account/config/board_config_accessor.h"
#include "account/config/config_settings.h"
#include "account/config/remote_config_manager.h"
#include "account/features/domain_status/providers/domain_status_provider.h"
#include "account/features/initialization/direct_config_fetch.h"
#include "account/services/account_wiring.h"
#include "common/app_localizations.h"
#include "common/app_path.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "log/stack_trace.h"
#include "platform/atomic_file.h"
#include "runtime/clock.h"
#include "runtime/delete_later.h"
#include "runtime/exceptions.h"
#include "runtime/frame_scope.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "state/http_overrides.h"
#include "state/node_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

namespace vesk::account {
namespace {

const FileLogger initLog(QStringLiteral("initialization_provider"));

using Outcome = vesk::detail::SharedOutcome<bool>;

// Rethrowing is how the pointer's message is reached; whatever does not derive from std::exception
// gets the fixed text. The pointer must not be null, which holds for callers that pass an
// exception just caught.
QString initErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Drops order and duplicates, so comparing two results shows a change of membership only: [a, b]
// and [b, a, a] count as equal.
QSet<QString> asSet(const QStringList &urls)
{
    return QSet<QString>(urls.begin(), urls.end());
}

// Probes the first source directly for the diagnostic file: status, length, the start of the body and whether it
// decodes. 5 s for each stage.
Task<QStringList> probeFirstSource()
{
    QStringList lines;
    const QStringList sources = BuildConfigValues::fromBuild().ossUrls;
    // Without a source the URL is empty, no HTTP status arrives, and the probe ends in the failure
    // branch below.
    const QString url = sources.isEmpty() ? QString() : sources.first();
    // Declared before the scope, so it is destroyed after it: the reply's handlers are gone before
    // the manager goes.
    const LaterDeleted<QNetworkAccessManager> manager(new QNetworkAccessManager);
    // Bypasses any application proxy, so the report tells whether the source can be reached
    // directly.
    manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    enforceStrictTls(manager.get());
    QNetworkRequest request{QUrl(url)};
    // The handlers below write into this frame: they die with it, whatever the reply still emits afterwards.
    FrameScope scope;
    QNetworkReply *reply = scope.adoptReply(manager->get(request));
    bool timedOut = false;
    Timer &timer = scope.timer();
    timer.start(std::chrono::seconds(5), [&timedOut, reply] {
        timedOut = true;
        abortUnlessEnded(reply);
    });
    // Arriving headers start a fresh 5 s for the body: headers after 4 s and the end at 8 s still
    // count as in time.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, scope.context(), [&timer, &timedOut, reply] {
        timer.start(std::chrono::seconds(5), [&timedOut, reply] {
            timedOut = true;
            abortUnlessEnded(reply);
        });
    });
    co_await reply;
    timer.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The flag is tested along with the status because headers may have arrived, status included,
    // before the body ran out of time.
    if (timedOut || !status.isValid()) {
        lines << QStringLiteral("  请求失败: ") +
                     (timedOut ? QStringLiteral("TimeoutException") : reply->errorString());
        co_return lines;
    }
    const QString body = QString::fromUtf8(reply->readAll());
    lines << QStringLiteral("  HTTP 状态码: ") + QString::number(status.toInt());
    lines << QStringLiteral("  响应长度: ") + QString::number(body.size()) + QStringLiteral(" 字符");
    lines << QStringLiteral("  前50字符: ") + body.left(50);
    // Plain JSON is tried first and decoding only when parsing fails; a body that is neither
    // yields the decoding failure line, not an exception.
    if (status.toInt() == 200 && !body.isEmpty()) {
        try {
            json::parseOrThrow(body.trimmed().toUtf8());
            lines << QStringLiteral("  内容类型: 明文JSON");
        } catch (...) {
            lines << QStringLiteral("  内容类型: XOR+Base64 加密");
            try {
                const Json document = DirectConfigFetch::decode(body.toUtf8(), defaultXorKey());
                lines << QStringLiteral("  解密: 成功");
                lines << QStringLiteral("  domains: ") +
                             QString::fromStdString(document.contains("domains") ? document["domains"].dump() : "null");
            } catch (...) {
                lines << QStringLiteral("  解密: 失败 — ") + initErrorText(std::current_exception());
            }
        }
    }
    co_return lines;
}

} // namespace

// The enum value indexes the array, so the names must keep the order of the enumerators: ready is
// 3 and gives "InitializationStatus.ready". A new status needs its name at the same position.
QString toString(InitializationStatus status)
{
    static const char *names[] = {"idle", "checkingDomain", "initializingSDK", "ready", "failed"};
    return QStringLiteral("InitializationStatus.") + QString::fromLatin1(names[static_cast<int>(status)]);
}

// Puts the report together from build values, facade state, panel URLs and probe lines. Source and
// panel URLs and the facade's last error pass through maskUrl; errorText goes in as given.
QStringList initializationDiagnosticLines(const QString &errorText, const QStringList &panelUrls,
                                          const QStringList &probe)
{
    const BuildConfigValues build = BuildConfigValues::fromBuild();
    // value() returns an empty string past the end, so a build with a single source prints the
    // "empty" mark for the second instead of failing.
    const auto source = [&build](int i) {
        const QString value = build.ossUrls.value(i);
        return value.isEmpty() ? QStringLiteral("(空)") : maskUrl(value);
    };
    // Only the key's length is written, or that none was injected when it equals the placeholder;
    // the key itself stays out of the file.
    const QString key = defaultXorKey();
    // These texts stand when the queries below throw. If only the second query throws, the state
    // from the first is kept.
    QString accessorState = QStringLiteral("ConfigAccessorState.uninitialized");
    QString lastError = QStringLiteral("(无)");
    try {
        accessorState = toString(BoardConfig::state());
        lastError = BoardConfig::lastError().value_or(QStringLiteral("(无)"));
    } catch (...) {
        // Written also before the configuration facade exists.
    }
    QStringList lines = {
        QStringLiteral("=== VUzuzi 诊断日志 ==="),
        QStringLiteral("时间: ") +
            Clock::instance().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz000")),
        QStringLiteral("错误: ") + errorText,
        QString(),
        QStringLiteral("[构建配置]"),
        QStringLiteral("  OSS_URL_1: ") + source(0),
        QStringLiteral("  OSS_URL_2: ") + source(1),
        QStringLiteral("  XOR_KEY: ") +
            (key == placeholderXorKey()
                 ? QStringLiteral("未注入(空)")
                 : QStringLiteral("已注入(") + QString::number(key.size()) + QStringLiteral("字符)")),
        QStringLiteral("  PANEL_TYPE: ") + build.panelType,
        QString(),
        QStringLiteral("[BoardConfig]"),
        QStringLiteral("  state: ") + accessorState,
        QStringLiteral("  lastError: ") + maskUrl(lastError),
        QString(),
        QStringLiteral("[面板URL] 数量: ") + QString::number(panelUrls.size()),
    };
    for (const QString &url : panelUrls) {
        lines << QStringLiteral("  - ") + maskUrl(url);
    }
    lines << QString() << QStringLiteral("[网络诊断] 尝试直连 OSS...");
    // Whatever the probe brings back may name hosts: masked like everything else in the file.
    for (const QString &line : probe) {
        lines << scrubForLog(line);
    }
    lines << QString() << QStringLiteral("=== 诊断结束 ===");
    return lines;
}

// Running coroutines and callbacks own copies of the shared flag and can read it after this object
// is gone; false tells them to leave its members alone.
BoardInitializationNotifier::~BoardInitializationNotifier()
{
    *alive = false;
}

InitializationState BoardInitializationNotifier::build()
{
    // The change signal is connected only if the facade exists when the state is built.
    if (BoardConfig::installed()) {
        // The context object is the application, not this notifier, so the notifier's end does not
        // cut the connection by itself: the dispose hook does. The handler holds the flag weakly
        // and treats an expired one like false.
        auto connection = std::make_shared<QMetaObject::Connection>(
            QObject::connect(BoardConfig::live().get(), &BoardConfig::configChanged, QCoreApplication::instance(),
                             [this, guard = std::weak_ptr<bool>(alive)] {
                                 const auto living = guard.lock();
                                 if (living && *living) {
                                     onConfigChanged();
                                 }
                             }));
        ref().onDispose([connection] { QObject::disconnect(*connection); });
    }
    return InitializationState{};
}

// Reads the provider anew on each call and fills only the empty hooks, so replacing one hook
// leaves the others on their defaults. The result is a copy that a coroutine keeps in its frame
// across suspensions. The default hooks capture the container, never this notifier.
InitializationPorts BoardInitializationNotifier::ports()
{
    InitializationPorts p = ref().read(initializationPortsProvider);
    ProviderContainer *container = &ref().container();
    if (!p.restoreSnapshot) {
        p.restoreSnapshot = []() -> Task<bool> { co_return co_await BoardConfig::restoreSnapshot(); };
    }
    if (!p.panelUrls) {
        p.panelUrls = []() -> QStringList {
            return BoardConfig::installed() ? BoardConfig::live()->allPanelUrls() : QStringList();
        };
    }
    if (!p.refreshConfig) {
        p.refreshConfig = []() -> Task<void> { co_await BoardConfig::refresh(); };
    }
    if (!p.persistSnapshot) {
        p.persistSnapshot = []() -> Task<void> { co_await BoardConfig::persistSnapshot(); };
    }
    if (!p.clearSnapshot) {
        p.clearSnapshot = []() -> Task<void> { co_await BoardConfig::clearSnapshot(); };
    }
    if (!p.clearRacingCache) {
        p.clearRacingCache = []() -> Task<void> { co_await BoardConfig::clearRacingCache(); };
    }
    if (!p.reconcileNodeLines) {
        p.reconcileNodeLines = [container] { reconcileNodeLinesWithConfig(*container); };
    }
    if (!p.directFetch) {
        p.directFetch = []() -> Task<void> {
            auto fetch = std::make_shared<DirectConfigFetch>(defaultDirectFetchPorts());
            co_await fetch->run();
        };
    }
    if (!p.raceFastest) {
        p.raceFastest = [](QStringList urls) -> Task<std::optional<DomainRacingResult>> {
            co_return co_await DomainRacingService::raceSelectFastestDomain(urls, true);
        };
    }
    if (!p.raceAll) {
        // Launched, not awaited: the hook returns while the race goes on, and the results come
        // later through the callback.
        p.raceAll = [](QStringList urls, std::function<void(QList<DomainRacingResult>)> done) {
            launch(QStringLiteral("background racing"),
                   [urls, done]() -> Task<void> { co_await DomainRacingService::raceCollectAllDomains(urls, done); });
        };
    }
    // If the platform parts carry an AccountDomains, both setters below go through it; otherwise
    // they write to the two providers directly. Either way the choice is made here, not when a
    // hook runs.
    const std::shared_ptr<AccountDomains> domains = container->read(accountPlatformPartsProvider).domains;
    if (!p.setDomain) {
        p.setDomain = [container, domains](QString domain) {
            if (domains) {
                domains->setDomain(domain);
            } else {
                container->read(domainStatusProvider.notifier()).setDomain(domain);
            }
        };
    }
    if (!p.setReachableDomains) {
        p.setReachableDomains = [container, domains](QList<DomainRacingResult> list) {
            if (domains) {
                domains->setReachableDomains(list);
            } else {
                container->read(reachableDomainsProvider.notifier()).setState(list);
            }
        };
    }
    // The SDK provider is looked up when the hook runs: the one in the platform parts first, else
    // the shared instance. invalidateSdk chooses the same way, so both act on the same provider.
    if (!p.waitSdkReady) {
        p.waitSdkReady = [container]() -> Task<void> {
            BoardSdkProvider *provider = container->read(accountPlatformPartsProvider).sdkProvider;
            BoardSdkProvider &sdk = provider ? *provider : BoardSdkProvider::instance();
            co_await sdk.read();
        };
    }
    if (!p.invalidateSdk) {
        p.invalidateSdk = [container] {
            BoardSdkProvider *provider = container->read(accountPlatformPartsProvider).sdkProvider;
            (provider ? provider : &BoardSdkProvider::instance())->invalidate();
        };
    }
    if (!p.diagnosticFolder) {
        p.diagnosticFolder = [] { return AppPath::instance().homeDirPath(); };
    }
    if (!p.probeLines) {
        p.probeLines = &probeFirstSource;
    }
    return p;
}

// Without a status only the text changes. That keeps the status as it was while the configuration
// loads, which is why a second initialize() at that stage passes the status checks and reaches the
// shared outcome.
void BoardInitializationNotifier::setStep(QString description, std::optional<InitializationStatus> status)
{
    InitializationState next = state();
    next.currentStepDescription = std::move(description);
    if (status) {
        next.status = *status;
    }
    setState(next);
}

Task<void> BoardInitializationNotifier::initialize(bool bypassCache)
{
    const InitializationStatus status = state().status;
    if (status == InitializationStatus::ready) {
        initLog.info(QStringLiteral("[Initialization] ✅ 已初始化，跳过重复执行"));
        co_return;
    }
    if (status == InitializationStatus::checkingDomain || status == InitializationStatus::initializingSDK) {
        initLog.info(QStringLiteral("[Initialization] ⏳ 正在初始化中，跳过重复触发"));
        co_return;
    }
    if (inFlight) {
        initLog.info(QStringLiteral("[Initialization] ⏳ 初始化进行中，等待同一次结果"));
        // The member is a shared_ptr<void>; the cast back holds because nothing but the Outcome
        // created below is stored in it.
        const auto shared = std::static_pointer_cast<Outcome>(inFlight);
        co_await Outcome::wait(shared);
        co_return;
    }
    auto outcome = std::make_shared<Outcome>();
    // Stored before the first suspension, so a call that arrives while run() waits finds it.
    inFlight = outcome;
    const auto guard = alive;
    initLog.info(QStringLiteral("[Initialization] 🚀 开始初始化流程 (bypassCache=") +
                 (bypassCache ? QStringLiteral("true") : QStringLiteral("false")) + u')');
    // The exception is carried out of the handler because the diagnostic file has to be awaited,
    // and co_await is not allowed inside a catch block. The stack text is taken in the handler,
    // where the exception is still current.
    std::exception_ptr failure;
    QString stack;
    try {
        co_await run(bypassCache);
    } catch (...) {
        failure = std::current_exception();
        stack = currentStackTrace();
    }
    if (!*guard) {
        co_return;
    }
    if (failure) {
        QString text = initErrorText(failure);
        // Strips the prefix at the start of the text only: "Exception: no route" becomes "no
        // route".
        static const QRegularExpression leading(QStringLiteral("^Exception:\\s*"));
        text.remove(leading);
        initLog.error(QStringLiteral("[Initialization] ❌ 初始化失败"), text, stack);
        co_await writeDiagnosticFile(text + QStringLiteral("\n堆栈: ") + stack);
        // Writing the file suspends, so the notifier may have gone meanwhile. The outcome is a
        // local and gets its error in either case.
        if (*guard) {
            InitializationState next = state();
            next.status = InitializationStatus::failed;
            next.errorMessage = text;
            next.currentStepDescription = appLocalizations().vuzuziInitFailed();
            setState(next);
            // Cleared before the outcome is settled, so a waiter that retries on the error starts
            // a new run instead of joining the finished one.
            inFlight.reset();
        }
        outcome->setError(failure);
        std::rethrow_exception(failure);
    }
    inFlight.reset();
    outcome->setValue(true);
}

Task<void> BoardInitializationNotifier::run(bool bypassCache)
{
    const InitializationPorts p = ports();
    if (!bypassCache) {
        setStep(appLocalizations().vuzuziLoadingCacheConfig());
        const bool restored = co_await p.restoreSnapshot();
        // A restored snapshot without panel URLs is of no use to the race, so it falls through to
        // the full load.
        if (restored && !p.panelUrls().isEmpty()) {
            initLog.info(QStringLiteral("[Initialization] 📦 从快照恢复配置，面板数: ") +
                         QString::number(p.panelUrls().size()));
            co_await runDomainAndSdk();
            lastKnownPanelUrls = asSet(p.panelUrls());
            // Launched after the domain and SDK are done, so a start from the snapshot does not
            // wait for the remote sources.
            launch(QStringLiteral("background configuration refresh"), backgroundRefresh());
            co_return;
        }
    }
    initLog.info(QStringLiteral("[Initialization] 🌐 走完整初始化 (OSS 实时拉取)"));
    co_await fullInitialize();
}

// Neither load stage ends the run by failing: errors and timeouts are logged, and what decides is
// whether panel URLs exist afterwards. URLs already held before a failed refresh are enough to go
// on.
Task<void> BoardInitializationNotifier::fullInitialize()
{
    const InitializationPorts p = ports();
    const auto guard = alive;
    initLog.info(QStringLiteral("[Initialization] 当前面板数: ") + QString::number(p.panelUrls().size()));
    setStep(appLocalizations().vuzuziFetchingConfig());
    // Taken before the refresh, which may replace the facade's list; afterwards there would be
    // nothing to compare with.
    const QSet<QString> before = asSet(p.panelUrls());
    try {
        co_await withTimeout(p.refreshConfig(), std::chrono::seconds(20), QStringLiteral("configuration refresh"));
    } catch (const TimeoutException &) {
        initLog.warning(QStringLiteral("[Initialization] 配置加载超时（20s）"));
    } catch (...) {
        initLog.warning(QStringLiteral("[Initialization] 配置模块刷新失败: ") +
                        initErrorText(std::current_exception()));
    }
    if (!*guard) {
        co_return;
    }
    initLog.info(QStringLiteral("[Initialization] 远程配置加载完成，面板数: ") + QString::number(p.panelUrls().size()));
    p.reconcileNodeLines();
    const QSet<QString> after = asSet(p.panelUrls());
    // Both sets must be non-empty: {a, b} to {a, c} clears the cache, while {} to {a} is a first
    // load and leaves it.
    if (!before.isEmpty() && !after.isEmpty() && before != after) {
        initLog.info(QStringLiteral("[Initialization] 域名列表已变化 (") + QString::number(before.size()) +
                     QStringLiteral("→") + QString::number(after.size()) + QStringLiteral("，清除竞速缓存"));
        co_await p.clearRacingCache();
    }
    lastKnownPanelUrls = after;
    // The direct fetch runs only when the refresh left no URLs, so the two waits together last 20
    // + 15 = 35 s at most.
    if (p.panelUrls().isEmpty()) {
        initLog.info(QStringLiteral("[Initialization] 🔄 启动直连 OSS fallback..."));
        try {
            co_await withTimeout(p.directFetch(), std::chrono::seconds(15),
                                 QStringLiteral("direct configuration fetch"));
        } catch (const TimeoutException &) {
            initLog.warning(QStringLiteral("[Initialization] 直连 OSS 超时（15s）"));
        } catch (...) {
            initLog.warning(QStringLiteral("[Initialization] 直连 OSS 失败: ") +
                            initErrorText(std::current_exception()));
        }
    }
    if (!*guard) {
        co_return;
    }
    // Without URLs the run ends in the failed state by a normal return, not an exception, so
    // initialize() does not write a second file.
    if (p.panelUrls().isEmpty()) {
        const QString text = appLocalizations().errConnFailed();
        co_await writeDiagnosticFile(text);
        if (*guard) {
            InitializationState next = state();
            next.status = InitializationStatus::failed;
            next.errorMessage = text;
            next.currentStepDescription = appLocalizations().vuzuziInitFailed();
            setState(next);
        }
        co_return;
    }
    // Saved before the race, so a later failure of the race or the SDK start does not cost the
    // loaded configuration.
    co_await p.persistSnapshot();
    co_await runDomainAndSdk();
    lastKnownPanelUrls = asSet(p.panelUrls());
}

// Callers make sure the URL list is not empty; with an empty one the fallback below would select
// an empty domain. The states go from checkingDomain to initializingSDK to ready, and the flag is
// checked after each wait before a member is touched.
Task<void> BoardInitializationNotifier::runDomainAndSdk()
{
    const InitializationPorts p = ports();
    const auto guard = alive;
    const QStringList urls = p.panelUrls();
    initLog.info(QStringLiteral("[Initialization] 🏎️ 开始并发竞速 (共") + QString::number(urls.size()) +
                 QStringLiteral("个域名)"));
    {
        // Works on a copy of the current state, so fields not set here, such as lastChecked from
        // an earlier run, are carried along.
        InitializationState next = state();
        next.status = InitializationStatus::checkingDomain;
        next.errorMessage = std::nullopt;
        next.currentStepDescription = appLocalizations().vuzuziConnectingServer();
        setState(next);
    }
    const std::optional<DomainRacingResult> winner = co_await p.raceFastest(urls);
    if (!*guard) {
        co_return;
    }
    // With no winner the first configured URL is tried anyway, and the log shows N/A for its time.
    const QString chosen = winner ? winner->domain : urls.value(0);
    initLog.info(QStringLiteral("[Initialization] 🏆 最快域名: ") + maskDomain(chosen) + QStringLiteral(" (") +
                 (winner ? QString::number(winner->responseTime) + QStringLiteral("ms") : QStringLiteral("N/A")) +
                 u')');
    if (winner) {
        // Taking a new number outdates the results of earlier races. If this race gets 3 and
        // resetReachableDomains() then moves the counter to 4, its results are dropped on arrival.
        const int mine = ++generation;
        p.raceAll(urls, [this, guard, mine, total = urls.size()](QList<DomainRacingResult> all) {
            // The flag comes first because the rest uses members. An empty result is ignored, so
            // it does not wipe a list stored earlier.
            if (!*guard || all.isEmpty()) {
                return;
            }
            if (applyReachableDomains(mine, all)) {
                initLog.info(QStringLiteral("[Initialization] 后台竞速完成: ") + QString::number(all.size()) + u'/' +
                             QString::number(total));
                for (int i = 0; i < all.size(); ++i) {
                    initLog.info(QStringLiteral("  ") + QString::number(i + 1) + QStringLiteral(". ") +
                                 maskDomain(all[i].domain) + QStringLiteral(" ") +
                                 QString::number(all[i].responseTime) + QStringLiteral("ms"));
                }
            }
        });
    }
    // Must come before the wait below, since the SDK takes its panel domain from where this hook
    // puts it.
    p.setDomain(chosen);
    {
        InitializationState next = state();
        next.status = InitializationStatus::initializingSDK;
        next.currentDomain = chosen;
        next.currentStepDescription = appLocalizations().vuzuziInitializing();
        setState(next);
    }
    co_await p.waitSdkReady();
    if (!*guard) {
        co_return;
    }
    // Reads the state again instead of reusing an earlier copy, because it may have changed during
    // the wait.
    InitializationState next = state();
    next.status = InitializationStatus::ready;
    next.errorMessage = std::nullopt;
    next.lastChecked = Clock::instance().now().toLocalTime();
    next.currentStepDescription = appLocalizations().vuzuziInitComplete();
    setState(next);
}

// Follows a start from the snapshot. It touches neither the status nor the chosen domain and runs
// no race: a changed URL list only clears the racing cache. Errors stop at the log, because the
// client is already working with the restored configuration.
Task<void> BoardInitializationNotifier::backgroundRefresh()
{
    const InitializationPorts p = ports();
    const auto guard = alive;
    try {
        const QSet<QString> before = asSet(p.panelUrls());
        co_await withTimeout(p.refreshConfig(), std::chrono::seconds(20), QStringLiteral("configuration refresh"));
        if (!*guard) {
            co_return;
        }
        p.reconcileNodeLines();
        // The refreshed configuration replaces the snapshot, so the next start restores this one.
        co_await p.persistSnapshot();
        const QSet<QString> after = asSet(p.panelUrls());
        if (!before.isEmpty() && !after.isEmpty() && before != after) {
            initLog.info(QStringLiteral("[Initialization] 后台刷新发现域名变化 → 清除竞速缓存"));
            co_await p.clearRacingCache();
        }
        // Saving and clearing may both suspend, so the flag is checked once more before the member
        // is written.
        if (*guard) {
            lastKnownPanelUrls = after;
        }
    } catch (...) {
        initLog.warning(QStringLiteral("[Initialization] 后台 OSS 刷新失败（不影响使用）: ") +
                        initErrorText(std::current_exception()));
    }
}

Task<void> BoardInitializationNotifier::refresh()
{
    initLog.info(QStringLiteral("[Initialization] 🔄 刷新初始化状态（强制 OSS）"));
    // Needed before initialize(), which would return at once while the status is still ready.
    setState(InitializationState{});
    const InitializationPorts p = ports();
    p.invalidateSdk();
    initLog.info(QStringLiteral("[Initialization] 🗑️ 已清除 boardSdkProvider 缓存"));
    // Bypassing the cache below covers this run only; removing the snapshot also keeps a later
    // start from restoring the old configuration if this reload fails.
    co_await p.clearSnapshot();
    co_await initialize(true);
}

// Raising the generation comes with emptying the lists: otherwise a race still under way could
// fill them again with domains from before the reset.
void BoardInitializationNotifier::resetReachableDomains()
{
    ++generation;
    reachable.clear();
    ports().setReachableDomains({});
}

bool BoardInitializationNotifier::applyReachableDomains(int racingGeneration, QList<DomainRacingResult> domains)
{
    if (racingGeneration != generation) {
        initLog.info(QStringLiteral("[Initialization] 后台竞速结果已过期(链路已切换)，丢弃"));
        return false;
    }
    // The member takes its copy before the list is moved into the hook; the other way round it
    // would store a moved-from list.
    reachable = domains;
    ports().setReachableDomains(std::move(domains));
    return true;
}

void BoardInitializationNotifier::onConfigChanged()
{
    const InitializationPorts p = ports();
    const QSet<QString> now = asSet(p.panelUrls());
    // The first call finds no known set and only records one. An empty list clears nothing but is
    // recorded too, so after {a}, {} and {a} again the last step counts as a change.
    if (lastKnownPanelUrls && !now.isEmpty() && *lastKnownPanelUrls != now) {
        initLog.info(QStringLiteral("[Initialization] 配置流检测到域名变化，清除竞速缓存"));
        // Launched because this is a plain signal handler that cannot await.
        launch(QStringLiteral("racing cache"), p.clearRacingCache());
    }
    lastKnownPanelUrls = now;
}

// Lets no exception out, so callers can go on to publish the failed state whatever happens to the
// file. The text is taken by value because the coroutine still needs it after the probe has
// suspended it.
Task<void> BoardInitializationNotifier::writeDiagnosticFile(QString errorText)
{
    try {
        const InitializationPorts p = ports();
        QStringList probe;
        // Has its own handler so that a failing probe becomes one line of the report instead of
        // preventing it.
        try {
            probe = co_await p.probeLines();
        } catch (...) {
            probe << QStringLiteral("  请求失败: ") + initErrorText(std::current_exception());
        }
        const QStringList lines = initializationDiagnosticLines(errorText, p.panelUrls(), probe);
        const QString path = QDir(p.diagnosticFolder()).filePath(QStringLiteral("vuzuzi_diagnostic.log"));
        // A report for support; its failure is logged below and loses nothing of the user's.
        if (auto written = platform::writeFileAtomically(path, (lines.join(u'\n') + u'\n').toUtf8(),
                                                         {.ownerOnly = false, .userData = false});
            !written) {
            // Turns the returned error into an exception, so a failed write ends in the same log
            // line as the other failures here.
            throw std::runtime_error(written.error().message.toStdString());
        }
        initLog.info(QStringLiteral("[Initialization] 诊断文件已写入: ") + path);
    } catch (...) {
        initLog.warning(QStringLiteral("[Initialization] 写诊断文件失败: ") + initErrorText(std::current_exception()));
    }
}

const StateProvider<InitializationPorts> initializationPortsProvider{InitializationPorts{}};

const NotifierProvider<BoardInitializationNotifier> initializationProvider{Lifetime::KeepAlive};

// Watches the state, so it turns false again when refresh() goes back to idle and true once the
// new run is ready.
const Provider<bool> isInitializedProvider{
    [](Ref &ref) { return ref.watch(initializationProvider).status == InitializationStatus::ready; }};

void reconcileNodeLinesWithConfig(ProviderContainer &container)
{
    // Read before launching, so the exception for an absent configuration is caught here and not
    // inside the task. An empty list from an installed configuration is still passed on to
    // reconcile().
    QList<NodeLine> lines;
    try {
        lines = BoardConfig::nodeLines();
    } catch (...) {
        // No configuration installed: nothing is offered, and nothing to compare with.
        return;
    }
    launch(QStringLiteral("node lines"), container.read(nodeLineProvider.notifier()).reconcile(lines));
}

} // namespace vesk::account
