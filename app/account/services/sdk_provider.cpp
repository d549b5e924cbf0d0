/*
 * Builds the panel SDK on first demand, shares that build among its readers and drops it when the
 * configuration changes. read() starts runBuild once per live build and parks later callers until
 * it finishes; invalidate() detaches the build and disposes the SDK, so the next read starts over.
 * The pointer to the live build is the shared state: timers and SDK callbacks hold weak references
 * and compare against it, which turns leftovers of an older build into no-ops. During use the SDK
 * calls back for another URL after a failure and reports healthy ones, both recorded in that
 * build's failover state. Two free functions let callers wait until the SDK is initialised.
 */
#include "account/services/sdk_provider.h"

#include "account/common/api_fallback.h"
#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/services/device_label.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "state/global_state.h"

#include <QRegularExpression>
#include <QSet>

#include <exception>
#include <stdexcept>

namespace vesk::account {

namespace {

const FileLogger sdkLogger(QStringLiteral("sdk_provider"));
const FileLogger guardLogger(QStringLiteral("sdk_ready_guard"));
const QString sdkTag = QStringLiteral("[BoardSdkProvider] ");

// Throws when no configuration is installed. Inside runBuild that exception becomes the build's
// stored error.
std::shared_ptr<BoardConfigAccessor> requireAccessor()
{
    auto accessor = BoardConfig::installed();
    if (!accessor)
        throw std::logic_error("BoardConfig not initialized. Call initialize() first.");
    return accessor;
}

// Error texts can carry URLs or other details, so they go through the scrubber before they reach
// the log.
QString describe(const std::exception_ptr &error)
{
    return scrubForLog(describeError(error));
}

} // namespace

QString BoardConfigProvider::getApiPrefix()
{
    return requireAccessor()->values().apiPrefix;
}

QString BoardConfigProvider::getPanelType()
{
    return requireAccessor()->getPanelType();
}

// One build: its result, its failover state and what ends with it.
struct BoardSdkProvider::Build {
    int number = 0;
    // Set on failure as well as on success; the error field tells the two apart.
    bool finished = false;
    // Set by invalidate() while a coroutine may still be running this build, so runBuild checks it
    // again after its awaits.
    bool disposed = false;
    boardsdk::BoardSDK *result = nullptr;
    // Kept for the life of the build: a later read() of the same build rethrows it at once and
    // does not retry.
    std::exception_ptr error;
    QList<std::coroutine_handle<>> waiters;
    EndpointFailover failover;
    // Empty until runBuild has chosen a domain; nextUrl offers nothing before that.
    std::optional<QString> currentUrl;
    Timer debounceTimer;
    QMetaObject::Connection configSubscription;

    // The flag goes up before anyone resumes and the list is taken out first, so a resumed reader
    // that calls read() again neither suspends on this build nor alters the list being walked.
    void finish()
    {
        finished = true;
        for (const auto h : std::exchange(waiters, {}))
            h.resume();
    }
};

BoardSdkProvider::BoardSdkProvider(SdkProviderInputs inputs, boardsdk::BoardSDK *sdk)
    : inputs(std::move(inputs)), sdkOverride(sdk)
{
}

// The timer and the configuration handler both capture this provider, so they must be stopped
// before it goes. The SDK is not disposed here; invalidate() does that.
BoardSdkProvider::~BoardSdkProvider()
{
    if (live) {
        live->debounceTimer.stop();
        QObject::disconnect(live->configSubscription);
    }
}

BoardSdkProvider &BoardSdkProvider::instance()
{
    static BoardSdkProvider provider;
    return provider;
}

// Does not end the live build: it keeps the domain it started with, while nextUrl reads the new
// inputs from its next call on.
void BoardSdkProvider::setInputs(SdkProviderInputs value)
{
    inputs = std::move(value);
}

void BoardSdkProvider::setOnSdkBuilt(std::function<void(boardsdk::BoardSDK *, int)> callback)
{
    onSdkBuilt = std::move(callback);
}

boardsdk::BoardSDK &BoardSdkProvider::sdk() const
{
    return sdkOverride ? *sdkOverride : boardsdk::BoardSDK::instance();
}

std::optional<QString> BoardSdkProvider::currentUrl() const
{
    return live ? live->currentUrl : std::nullopt;
}

// Points into the live build, so it must not be kept across an invalidation. Null when there is no
// build.
const EndpointFailover *BoardSdkProvider::failover() const
{
    return live ? &live->failover : nullptr;
}

void BoardSdkProvider::invalidate()
{
    // The build is detached before the SDK is disposed, so anything that runs during the disposal
    // already sees no live build. A second call finds nothing and returns.
    const auto build = std::exchange(live, nullptr);
    if (!build)
        return;
    build->disposed = true;
    build->debounceTimer.stop();
    QObject::disconnect(build->configSubscription);
    try {
        sdk().dispose();
        sdkLogger.info(sdkTag + QStringLiteral("onDispose: SDK 已 dispose, 凭证已清"));
    } catch (const std::exception &e) {
        sdkLogger.warning(sdkTag + QStringLiteral("onDispose: SDK dispose 抛错 (忽略): ") +
                          QString::fromUtf8(e.what()));
    }
}

Task<boardsdk::BoardSDK *> BoardSdkProvider::read()
{
    // The local shared pointer keeps the build alive while this reader is suspended, even if
    // invalidate() drops it in the meantime.
    std::shared_ptr<Build> build = live;
    if (!build) {
        build = std::make_shared<Build>();
        // Published before the launch, so a read() that arrives while the build runs joins it
        // instead of starting a second one.
        live = build;
        build->number = ++builds;
        launch(QStringLiteral("board sdk build"), [this, build]() -> Task<void> {
            try {
                build->result = co_await runBuild(build);
            } catch (...) {
                // The exception is stored rather than passed on, so that finish() is still reached
                // and no reader stays suspended.
                build->error = std::current_exception();
            }
            build->finish();
        });
    }
    // A build that completed without suspending, or one from an earlier read, skips the wait.
    if (!build->finished) {
        struct Wait {
            Build *b;
            bool await_ready() const noexcept { return b->finished; }
            void await_suspend(std::coroutine_handle<> h) { b->waiters.append(h); }
            void await_resume() const noexcept {}
        };
        Wait wait{build.get()};
        co_await wait;
    }
    if (build->error)
        std::rethrow_exception(build->error);
    co_return build->result;
}

Task<boardsdk::BoardSDK *> BoardSdkProvider::runBuild(std::shared_ptr<Build> build)
{
    // Configuration changes end this build 500 ms after the last one.
    // frame-safe: the handler holds no local, and the provider disconnects it when it drops the build or goes itself.
    build->configSubscription = QObject::connect(
        BoardConfig::live().get(), &BoardConfig::configChanged, BoardConfig::live().get(),
        [this, weak = std::weak_ptr<Build>(build)] {
            // A weak reference, because the build itself holds this connection and should not be
            // kept alive by its handler.
            const auto b = weak.lock();
            if (!b || b->disposed)
                return;
            // Each change restarts the wait: changes at 0, 300 and 600 ms lead to one invalidation
            // at about 1100 ms.
            b->debounceTimer.start(debounce, [this, weak] {
                const auto current = weak.lock();
                // By the time the timer fires a newer build may be live, and that one must not be
                // ended by an older build's timer.
                if (!current || current != live)
                    return;
                sdkLogger.info(sdkTag + QStringLiteral("OSS 配置变化 (debounced), 触发 SDK invalidate (下次访问重建)"));
                invalidate();
            });
        });
    try {
        // Without an installed configuration there is nothing to build from; the subscription above stays, so the
        // configuration's first load still ends this failed build.
        requireAccessor();
        sdkLogger.info(sdkTag + QStringLiteral("开始初始化SDK"));
        // The domain is chosen in order: the selected one, then the first configured panel URL,
        // loading the remote configuration first if that list is empty. When none of these yields
        // a domain the build fails.
        QString domain = inputs.currentDomain ? inputs.currentDomain() : QString();
        if (!domain.isEmpty()) {
            sdkLogger.info(sdkTag + QStringLiteral("使用已选定的域名: ") + maskUrl(domain));
        } else {
            sdkLogger.warning(sdkTag + QStringLiteral("⚠️ domainStatusProvider 无域名，执行降级方案"));
            if (BoardConfig::live()->allPanelUrls().isEmpty()) {
                sdkLogger.info(sdkTag + QStringLiteral("面板URL列表为空，先加载远程配置..."));
                try {
                    co_await BoardConfig::refresh();
                    sdkLogger.info(sdkTag + QStringLiteral("远程配置加载完成，面板数: ") +
                                   QString::number(BoardConfig::live()->allPanelUrls().size()));
                } catch (...) {
                    // A failed refresh is just logged, since the check for an empty domain below
                    // decides whether the build can go on.
                    sdkLogger.warning(sdkTag + QStringLiteral("远程配置加载失败: ") +
                                      describe(std::current_exception()));
                }
            }
            const QStringList urls = BoardConfig::live()->allPanelUrls();
            if (!urls.isEmpty()) {
                domain = urls.first();
                sdkLogger.info(sdkTag + QStringLiteral("降级使用第一个面板URL: ") + maskUrl(domain));
            }
        }
        if (domain.isEmpty())
            throw std::runtime_error("无法连接服务器，请检查网络后重试");
        sdkLogger.info(sdkTag + QStringLiteral("使用域名: ") + maskUrl(domain));

        const QString panelType = BoardConfigProvider::getPanelType();
        if (panelType.isEmpty())
            throw std::runtime_error("无法获取面板类型，请检查配置");
        sdkLogger.info(sdkTag + QStringLiteral("面板类型: ") + panelType);
        sdkLogger.info(sdkTag + QStringLiteral("使用直连"));

        sdkLogger.info(sdkTag + QStringLiteral("加载HTTP配置..."));
        const boardsdk::HttpConfig config = co_await loadHttpConfig();
        sdkLogger.info(sdkTag + QStringLiteral("HTTP配置加载完成"));
        const QString prefix = BoardConfigProvider::getApiPrefix();
        sdkLogger.info(sdkTag + QStringLiteral("API前缀: ") + prefix);

        // Stored in normalised form so that nextUrl and endpointHealthy look up the same failover
        // key for this endpoint.
        build->currentUrl = normalizeUrl(domain);
        // The SDK may hold these callbacks longer than the build lives. A weak reference does not
        // prolong the build, and once it has been replaced the first callback answers "no URL" and
        // the second does nothing.
        std::weak_ptr<Build> weak = build;
        auto next = [this, weak]() -> Task<std::optional<QString>> {
            const auto b = weak.lock();
            if (!b || b->disposed || b != live)
                co_return std::nullopt;
            co_return co_await nextUrl();
        };
        auto healthy = [this, weak](const QString &url) {
            const auto b = weak.lock();
            if (b && !b->disposed && b == live)
                endpointHealthy(url);
        };
        // The awaits above give invalidate() a chance to run. Stopping here keeps a dropped build
        // from initialising the SDK again after it was disposed.
        if (build->disposed)
            throw std::runtime_error("SDK build was invalidated");
        // No path encoder: MiddlewareRuntime's middleware paths are off in this client, so the SDK sends plain paths.
        co_await sdk().initialize(domain, prefix, config, {}, next, healthy, panelType);
        // A build invalidated while the SDK was starting is not announced: a newer one follows.
        if (onSdkBuilt && !build->disposed && build == live)
            onSdkBuilt(&sdk(), build->number);
        const int reachable = inputs.reachableDomains ? int(inputs.reachableDomains().size()) : 0;
        sdkLogger.info(sdkTag + QStringLiteral("SDK初始化成功（当前可达域名 ") + QString::number(reachable) +
                       QStringLiteral("，后台仍在补充）"));
        co_return &sdk();
    } catch (...) {
        // Logged here and rethrown, so that read() can store the error and hand it to its readers.
        sdkLogger.error(sdkTag + QStringLiteral("SDK初始化失败"), describe(std::current_exception()));
        throw;
    }
}

// Charges the failure to the URL in use and moves to another candidate. It has no suspension
// point, so the live build cannot change halfway through. The result is empty when there is no
// build, no URL yet or no candidate that is available.
Task<std::optional<QString>> BoardSdkProvider::nextUrl()
{
    const auto build = live;
    if (!build || !build->currentUrl)
        co_return std::nullopt;
    const QString current = *build->currentUrl;
    build->failover.recordFailure(current);

    QStringList candidates;
    const QList<DomainRacingResult> reachable =
        inputs.reachableDomains ? inputs.reachableDomains() : QList<DomainRacingResult>{};
    // Reachable domains come first, in the order racing gave them; the configured panel URLs
    // follow as a reserve, and duplicates keep their earlier place.
    for (const auto &r : reachable) {
        if (!candidates.contains(r.domain))
            candidates << r.domain;
    }
    for (const QString &url : BoardConfig::live()->allPanelUrls()) {
        const QString normalized = normalizeUrl(url);
        if (!candidates.contains(normalized))
            candidates << normalized;
    }
    for (const auto &r : reachable) {
        // The raced latency seeds endpoints without an entry; an existing entry is left alone, so
        // what this build has learnt about it stays.
        if (!build->failover.find(r.domain))
            build->failover.entry(r.domain).latencyMs = r.responseTime;
    }
    const auto pick = build->failover.pickNext(candidates, {current});
    if (pick && build->failover.isAvailable(*pick)) {
        // From here on the next failure counts against the new URL. When nothing is picked, the
        // current URL stays as it was.
        build->currentUrl = *pick;
        sdkLogger.warning(sdkTag + QStringLiteral("🔄 故障转移(健康感知)→ ") + maskUrl(*pick) + QStringLiteral(" [") +
                          stateName(build->failover.stateOf(*pick)) + u']');
        co_return *pick;
    }
    sdkLogger.warning(sdkTag + QStringLiteral("所有候选均在冷却或已试尽,放弃本次故障转移"));
    co_return std::nullopt;
}

void BoardSdkProvider::endpointHealthy(const QString &baseUrl)
{
    if (!live)
        return;
    const QString url = normalizeUrl(baseUrl);
    // An endpoint already healthy is left untouched, so repeated reports change nothing; a success
    // is recorded when it brings one back from another state.
    if (live->failover.stateOf(url) != EndpointState::healthy)
        live->failover.recordSuccess(url);
}

QString BoardSdkProvider::normalizeUrl(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.startsWith(QLatin1String("https://")) || trimmed.startsWith(QLatin1String("http://")))
        return trimmed;
    return QStringLiteral("https://") + trimmed;
}

// Takes the first match in the text and serves the log line in loadHttpConfig: "type: ss" gives
// "ss", and text without a type gives "?".
QString BoardSdkProvider::extractType(const QString &nodeYaml)
{
    static const QRegularExpression type(QStringLiteral(R"(type\s*:\s*(\w+))"));
    const auto m = type.match(nodeYaml);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("?");
}

// Does not fail its caller: an error in any step is logged and the default settings are returned,
// without the values gathered up to then.
Task<boardsdk::HttpConfig> BoardSdkProvider::loadHttpConfig()
{
    try {
        boardsdk::HttpConfig config;
        const Json certificate = ConfigFileLoaderHelper::getCertificateConfig();
        // A missing "enabled" counts as on, while a value other than the boolean true counts as
        // off. Pinning also needs a non-empty path, so an empty certificate section leaves it off.
        const bool enabled = !certificate.contains("enabled") || certificate["enabled"] == true;
        const QString path = certificate.contains("path") && certificate["path"].is_string()
                                 ? QString::fromStdString(certificate["path"].get<std::string>())
                                 : QString();
        config.enableCertificatePinning = enabled && !path.isEmpty();
        if (enabled && !path.isEmpty())
            config.certificateAssetPath = path;
        config.ignoreCertificateHostname = false;

        const QString socks = BoardConfig::installed() ? BoardConfig::apiProxyUrl() : QString();
        const QString node = BoardConfig::live()->apiProxyNodeYaml();
        // A configured SOCKS5 URL wins over a fallback node. With neither, the fallback proxy URL
        // keeps its default.
        if (!socks.isEmpty()) {
            config.fallbackProxyUrl = socks;
            sdkLogger.info(sdkTag + QStringLiteral("OSS 配了 SOCKS5 URL，SDK 直连优先，兜底走: ") + maskUrl(socks));
        } else if (!node.isEmpty()) {
            config.fallbackProxyUrl = co_await ApiFallback::instance().inboundSocksUrlWithAuth();
            sdkLogger.info(sdkTag + QStringLiteral("OSS 配了 Clash 节点（type=") + extractType(node) +
                           QStringLiteral("），SDK 直连优先，兜底走 mihomo 本地入口 127.0.0.1:") +
                           QString::number(ApiFallback::inboundPort) + QStringLiteral("(带认证)"));
        }
        const QString base = globalState().ua();
        try {
            config.userAgent = co_await panelUserAgent(base);
        } catch (...) {
            // Without the device suffix the plain user agent is used, so a failure there does not
            // discard the proxy and certificate settings above.
            config.userAgent = base;
        }
        co_return config;
    } catch (...) {
        sdkLogger.error(sdkTag + QStringLiteral("加载HTTP配置失败，使用默认配置"), describe(std::current_exception()));
        co_return boardsdk::HttpConfig{};
    }
}

// An initialised SDK returns at once, without touching the provider. The flag changes just the log
// text. The provider is held by reference and must outlive the wait.
Task<void> ensureSdkReady(BoardSdkProvider &provider, bool fromWidget)
{
    if (provider.sdk().isInitialized())
        co_return;
    guardLogger.info(fromWidget ? QStringLiteral("SDK 未就绪（widget），主动 read boardSdkProvider 触发重建…")
                                : QStringLiteral("SDK 未就绪，主动 read boardSdkProvider 触发重建…"));
    try {
        // The build runs in its own launched task, so the time limit bounds this wait. A live
        // build that has already failed reports its stored error immediately.
        co_await withTimeout(provider.read(), std::chrono::seconds(10), QStringLiteral("boardSdkProvider"));
    } catch (...) {
        guardLogger.warning(QStringLiteral("boardSdkProvider 重建失败/超时: ") + describe(std::current_exception()));
    }
    // The SDK's own state decides, not the outcome of the read: if it was initialised despite an
    // error or timeout above, the caller may continue.
    if (!provider.sdk().isInitialized())
        throw std::runtime_error(sdkNotReadyMessage);
    guardLogger.info(fromWidget ? QStringLiteral("SDK 就绪（widget），继续") : QStringLiteral("SDK 就绪，继续"));
}

// Nothing here triggers a build, so some other caller has to read the provider for this wait to
// succeed. The SDK reference must stay valid until it ends.
Task<void> ensureSdkReadyByPolling(boardsdk::BoardSDK &sdk)
{
    if (sdk.isInitialized())
        co_return;
    guardLogger.info(QStringLiteral("SDK 未就绪（service-poll），等待 init…"));
    // The monotonic clock keeps the limit unaffected by changes to the system time.
    const qint64 deadline = Clock::instance().monotonicMs() + 10000;
    while (!sdk.isInitialized() && Clock::instance().monotonicMs() < deadline)
        co_await sleepFor(std::chrono::milliseconds(200));
    // The SDK is asked once more because it may have become ready during the last sleep, after
    // which the deadline alone would have ended the loop.
    if (!sdk.isInitialized())
        throw std::runtime_error(sdkNotReadyMessage);
}

} // namespace vesk::account
