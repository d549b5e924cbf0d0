/*
 * Holds the account session: start-up with a stored token, sign-in, registration, password reset,
 * refreshes and sign-out. Panel answers are fetched through providers, mapped to domain records,
 * saved to the account storage and published to userInfoProvider and subscriptionInfoProvider;
 * subscription addresses then go to the profile import. Three members guard the coroutines:
 * "alive" tells whether the notifier still exists, "generation" whether a sign-out came in
 * between, and the login and expiry flags keep a second run out. External effects go through
 * SignInPorts, whose empty hooks ports() fills. Sign-out depends on its order: connection and core
 * first, then token and records, the published state last.
 */
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/auth/utils/board_error_text.h"
#include "state/provider_settled.h"

#include "account/common/board_data_providers.h"
#include "account/common/board_exception.h"
#include "account/config/board_config.h"
#include "account/features/auth/utils/server_message_translation.h"
#include "account/features/initialization/board_initialization_provider.h"
#include "account/features/latency/auto_latency_service.h"
#include "account/features/notice/notice_notifier.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "account/features/proxy_chain/proxy_chain_notifier.h"
#include "account/features/subscription/providers/subscribe_url_pool_provider.h"
#include "account/features/subscription/services/subscribe_url_pool.h"
#include "account/features/subscription/services/subscription_guard_service.h"
#include "account/services/account_wiring.h"
#include "account/storage/board_storage_service.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/token_manager.h"
#include "common/app_localizations.h"
#include "common/app_path.h"
#include "common/error_humanizer.h"
#include "core/delay_test.h"
#include "core/mihomo_core.h"
#include "core/network_transition_gate.h"
#include "log/crash_reporter.h"
#include "log/file_logger.h"
#include "log/log_cid.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/global_state.h"
#include "state/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QRegularExpression>
#include <QSysInfo>

#include <nlohmann/json.hpp>

namespace vesk::account {
namespace {

const FileLogger signInLog(QStringLiteral("board_user_provider"));

// A one-shot mark: loadCachedDataInBackground clears it when it finds it set and then treats that
// start as the first one after an upgrade.
constexpr auto kUpgradeReimportFlag = "vesk_pending_upgrade_reimport";

// The class name of an error, for diagnostics and diagnostic ids.
QString errorTypeName(std::exception_ptr error)
{
    if (!error) {
        return QStringLiteral("(null)");
    }
    // The order of the handlers matters. The JSON type_error derives from the JSON exception,
    // which derives from std::exception, so each base must stand after its derived class or the
    // more exact name would never be given.
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::BoardException &e) {
        return QString::fromLatin1(e.typeName());
    } catch (const NamedException &e) {
        const QString text = QString::fromUtf8(e.what());
        // Takes the leading word of the text up to a space, colon or opening bracket:
        // "SocketException: refused" gives "SocketException". With no separator, or one at the
        // very start, the whole text is used.
        const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[ :\\[]")));
        return cut > 0 ? text.left(cut) : text;
    } catch (const nlohmann::json::type_error &) {
        return QStringLiteral("TypeError");
    } catch (const nlohmann::json::exception &) {
        return QStringLiteral("FormatException");
    } catch (const BoardException &) {
        return QStringLiteral("BoardException");
    } catch (const std::exception &) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("Object");
    }
}

// A value of the wrong type in a panel answer.
bool isTypeError(std::exception_ptr error)
{
    // The error must not be null, because rethrowing a null exception_ptr is undefined behaviour;
    // abstractKindOf tests for that before it calls here.
    try {
        std::rethrow_exception(error);
    } catch (const nlohmann::json::type_error &) {
        return true;
    } catch (...) {
        return false;
    }
}

// A panel answer that could not be parsed.
bool isFormatError(std::exception_ptr error)
{
    try {
        // Excluded first because type_error is also a JSON exception; without this handler a wrong
        // type would count as a parse failure too, and the two checks would overlap.
        std::rethrow_exception(error);
    } catch (const nlohmann::json::type_error &) {
        return false;
    } catch (const nlohmann::json::exception &) {
        return true;
    } catch (const FormatException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Tests the dynamic type of a stored exception, so that the caller can decide outside a catch
// handler. A class derived from E matches as well. The error must not be null.
template <class E> bool isA(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Knows only the HTTP client's exception; the SDK's exceptions give no status here. A status code
// of zero or less counts as none.
std::optional<int> httpStatusOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException &e) {
        return e.statusCode() > 0 ? std::optional<int>(e.statusCode()) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// The bare message of the account layer's own exceptions. A refusal of the panel arrives as the SDK's exception,
// whose text names the panel's code after the message; registration and reset show that text whole, so the code
// reaches the user (and support).
std::optional<QString> accountCoreMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BoardException &e) {
        return e.message();
    } catch (...) {
        return std::nullopt;
    }
}

// Drops dates that stand for "not set". A timestamp of 0 is the start of 1970, so with the minimum
// year of 1971 that the mappers pass it becomes an absent date instead of an account that expired
// decades ago.
std::optional<QDateTime> realDate(const std::optional<QDateTime> &date, int minimumYear)
{
    if (!date || !date->isValid() || date->date().year() < minimumYear) {
        return std::nullopt;
    }
    return date;
}

QString localIsoNow()
{
    return Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs);
}

} // namespace

// Returns a copy in which only the fields set in "changes" differ, always marked as initialised.
// An empty email, userInfo or subscriptionInfo means unchanged, so these cannot be cleared this
// way; a sign-out replaces the whole state instead.
UserAuthState UserAuthState::copyWith(const Changes &changes) const
{
    UserAuthState next = *this;
    next.isInitialized = true;
    if (changes.isAuthenticated) {
        next.isAuthenticated = *changes.isAuthenticated;
    }
    if (changes.email) {
        next.email = changes.email;
    }
    if (changes.isLoading) {
        next.isLoading = *changes.isLoading;
    }
    // This field is an optional inside an optional. No outer value keeps the old message, while an
    // outer value holding an empty optional clears it; that is why callers write an explicit empty
    // std::optional<QString>. The detail below works the same way.
    if (changes.errorMessage) {
        next.errorMessage = *changes.errorMessage;
    }
    if (changes.errorDetail) {
        next.errorDetail = *changes.errorDetail;
    }
    if (changes.userInfo) {
        next.userInfo = changes.userInfo;
    }
    if (changes.subscriptionInfo) {
        next.subscriptionInfo = changes.subscriptionInfo;
    }
    return next;
}

// The flag is shared, not a plain member, because coroutines may resume after the notifier is
// destroyed. They copy the pointer before they suspend and test the flag afterwards, before they
// touch "this" again.
BoardUserAuthNotifier::~BoardUserAuthNotifier()
{
    *alive = false;
}

// Takes the initial sign-in state from the stored-token flag and connects the notifier to two
// sources: the SDK's unauthorised signal and the profile import. The flag is read, not watched, so
// a later change to it does not rebuild the session.
UserAuthState BoardUserAuthNotifier::build()
{
    const bool hasToken = ref().read(initialTokenProvider);
    // Unauthorised answers of the panel while signed in end the session; one expiry sign-out at a time.
    auto connection = std::make_shared<QMetaObject::Connection>(
        QObject::connect(&boardsdk::BoardAuthEvents::instance(), &boardsdk::BoardAuthEvents::unauthorized,
                         QCoreApplication::instance(), [this, guard = std::weak_ptr<bool>(alive)] {
                             // The receiver context is the application object, which outlives this
                             // notifier, so the flag is tested before any member is used. A
                             // refusal while signed out, such as one during a login attempt, is
                             // not an expired session and is ignored.
                             const auto living = guard.lock();
                             if (!living || !*living || !mounted() || !state().isAuthenticated) {
                                 return;
                             }
                             signInLog.warning(QStringLiteral("SDK 检测到 401/403，token 已失效，自动登出并跳登录页"));
                             launch(QStringLiteral("token expiry"), signOutRefusedSession());
                         }));
    ref().onDispose([connection] { QObject::disconnect(*connection); });
    ref().listen(profileImportProvider, [this](const ImportState *previous, const ImportState &next) {
        // Acts on the change to success only, so other updates published while the status stays at
        // success do not apply the fallback again.
        if (next.status == ImportStatus::success && (!previous || previous->status != ImportStatus::success)) {
            applyProfileSubscriptionFallback();
        }
    });
    // A stored token counts as signed in at once; backgroundTokenValidation checks later whether
    // the panel still accepts it.
    UserAuthState initial;
    initial.isAuthenticated = hasToken;
    return initial;
}

std::shared_ptr<BoardStorageService> BoardUserAuthNotifier::storage()
{
    // Read once: the account storage is set by the start-up before any sign-in runs.
    if (!storageService) {
        storageService = ref().read(storageServiceProvider);
    }
    return storageService;
}

// Returns the installed ports with defaults in the empty places, built anew on each call. The
// defaults capture the container or nothing, never this notifier, so a coroutine such as logout
// can go on using its copy after the notifier is gone, as long as the container exists.
SignInPorts BoardUserAuthNotifier::ports()
{
    SignInPorts p = ref().read(signInPortsProvider);
    ProviderContainer *container = &ref().container();
    // Filled before ensureSdkReady, whose default copies this hook. In the reverse order it would
    // copy an empty function, and calling that throws.
    if (!p.sdk) {
        p.sdk = [container]() -> boardsdk::BoardSDK & {
            const BoardSdkHandle handle = container->read(boardSdkHandleProvider);
            return handle.sdk ? *handle.sdk : boardsdk::BoardSDK::instance();
        };
    }
    if (!p.ensureSdkReady) {
        p.ensureSdkReady = [container, sdk = p.sdk]() -> Task<void> {
            const AccountPlatformParts parts = container->read(accountPlatformPartsProvider);
            // With an SDK provider wired in, readiness is awaited through it; otherwise the SDK
            // from the hook above is polled.
            if (parts.sdkProvider) {
                co_await account::ensureSdkReady(*parts.sdkProvider);
            } else {
                co_await ensureSdkReadyByPolling(sdk());
            }
        };
    }
    if (!p.refreshInitialization) {
        p.refreshInitialization = [container]() -> Task<void> {
            co_await container->read(initializationProvider.notifier()).refresh();
        };
    }
    if (!p.initializationReady) {
        p.initializationReady = [container] {
            return container->read(initializationProvider).status == InitializationStatus::ready;
        };
    }
    if (!p.initializationError) {
        p.initializationError = [container] {
            return container->read(initializationProvider).errorMessage.value_or(QString());
        };
    }
    if (!p.delayTest) {
        p.delayTest = [container](QList<models::Proxy> proxies) -> Task<void> {
            DelayTester tester(container);
            co_await tester.delayTest(std::move(proxies));
        };
    }
    if (!p.waitNetworkSettled) {
        p.waitNetworkSettled = []() -> Task<bool> {
            co_return co_await NetworkTransitionGate::instance().waitUntilSettled();
        };
    }
    if (!p.osVersion) {
        p.osVersion = [] { return QSysInfo::productVersion(); };
    }
    // A run time that has a value is what counts as connected here.
    if (!p.isConnected) {
        p.isConnected = [container] { return container->read(runTimeProvider).has_value(); };
    }
    if (!p.disconnect) {
        p.disconnect = []() -> Task<void> {
            if (AppControllerInterface *controller = globalState().appController()) {
                co_await controller->updateStatus(false);
            }
        };
    }
    if (!p.stopCore) {
        p.stopCore = []() -> Task<void> { co_await MihomoCore::instance().shutdown(); };
    }
    if (!p.tellSessionExpired) {
        p.tellSessionExpired = [] {
            // The three texts are passed as coroutine parameters, so they live in the coroutine's
            // own frame. The localisation object is a local of this hook and is gone while the
            // message may still be open.
            const AppLocalizations texts;
            launch(QStringLiteral("session expired notice"),
                   [](QString content, QString title, QString relogin) -> Task<void> {
                       co_await globalState().showMessage(std::move(content), std::move(title), std::move(relogin),
                                                          false);
                   }(texts.vuzuziTokenExpiredContent(), texts.vuzuziTokenExpiredTitle(), texts.vuzuziRelogin()));
        };
    }
    if (!p.deleteProfile) {
        p.deleteProfile = [container](QString id) -> Task<void> {
            container->read(profilesProvider.notifier()).deleteProfileById(id);
            co_return;
        };
    }
    if (!p.savePreferences) {
        p.savePreferences = []() -> Task<void> {
            if (AppControllerInterface *controller = globalState().appController()) {
                co_await controller->savePreferences();
            }
        };
    }
    if (!p.clearNoticeUserState) {
        p.clearNoticeUserState = [container]() -> Task<void> {
            // The live choices go too, not only the stored ones: whoever signs in next in this run would otherwise
            // find the notices the former user closed hidden from them.
            container->read(noticeProvider.notifier()).forgetUserChoices();
            co_await clearNoticeUserStateOnLogout();
        };
    }
    if (!p.deletePersistedToken) {
        p.deletePersistedToken = []() -> Task<void> { co_await boardsdk::TokenManager::deletePersistedToken(); };
    }
    if (!p.clearRacingCache) {
        p.clearRacingCache = []() -> Task<void> {
            if (BoardConfig::installed()) {
                co_await BoardConfig::clearRacingCache();
            }
        };
    }
    if (!p.invalidateSdk) {
        p.invalidateSdk = [container] {
            if (BoardSdkProvider *provider = container->read(accountPlatformPartsProvider).sdkProvider) {
                provider->invalidate();
            }
        };
    }
    if (!p.homeDir) {
        p.homeDir = [] { return AppPath::instance().homeDirPath(); };
    }
    if (!p.sharedProxyProvidersDir) {
        p.sharedProxyProvidersDir = [] { return AppPath::instance().sharedProxyProvidersDir(); };
    }
    return p;
}

// Resolves the SDK on every call. Switching the configuration set rebuilds it, so a reference must
// not be kept across a step that can do so.
boardsdk::BoardSDK &BoardUserAuthNotifier::sdk()
{
    return ports().sdk();
}

Task<void> BoardUserAuthNotifier::ensureSdk()
{
    co_await ports().ensureSdkReady();
}

// Starts the import and returns at once; its outcome shows up in profileImportProvider, not here.
// "where" names the task for launch. With forceRefresh the import downloads again even if it would
// otherwise skip a repeat.
void BoardUserAuthNotifier::startImport(const QString &url, bool forceRefresh, const QString &where)
{
    launch(where, ref().read(profileImportProvider.notifier()).importSubscription(url, forceRefresh));
}

// ---- Start-up with a stored token ----

Task<bool> BoardUserAuthNotifier::quickAuth()
{
    // Both tasks run detached, so cached data can appear while the token check still waits for the
    // SDK. A result of true says only that a token is stored, not that the panel accepts it.
    if (!state().isAuthenticated) {
        signInLog.info(QStringLiteral("quickAuth：无 token，留在登录页"));
        co_return false;
    }
    signInLog.info(QStringLiteral("quickAuth：有 token，启动后台数据加载和 token 验证"));
    launch(QStringLiteral("cached account data"), loadCachedDataInBackground());
    launch(QStringLiteral("token check"), backgroundTokenValidation());
    co_return true;
}

Task<void> BoardUserAuthNotifier::loadCachedDataInBackground()
{
    const auto guard = alive;
    const std::shared_ptr<BoardStorageService> store = storage();
    using namespace std::chrono_literals;
    // Three reads at once, each limited to 3 s; a slow store must not hold the account screens back.
    Task<Result<std::optional<QString>>> emailRead =
        withTimeout(store->getUserEmail(), 3s, QStringLiteral("userEmail"));
    Task<Result<std::optional<DomainUser>>> userRead =
        withTimeout(store->getDomainUser(), 3s, QStringLiteral("domainUser"));
    Task<Result<std::optional<DomainSubscription>>> subscriptionRead =
        withTimeout(store->getDomainSubscription(), 3s, QStringLiteral("domainSubscription"));
    std::optional<QString> email;
    std::optional<DomainUser> user;
    std::optional<DomainSubscription> subscription;
    // Each read has its own handler, so one that fails or times out leaves only its own value
    // empty and the others are still used.
    try {
        email = (co_await emailRead).dataOrNull();
    } catch (...) {
        signInLog.warning(QStringLiteral("读取 userEmail 缓存失败: ") + boardErrorText(std::current_exception()));
    }
    try {
        user = (co_await userRead).dataOrNull();
    } catch (...) {
        signInLog.warning(QStringLiteral("读取 domainUser 缓存失败: ") + boardErrorText(std::current_exception()));
    }
    try {
        subscription = (co_await subscriptionRead).dataOrNull();
    } catch (...) {
        signInLog.warning(QStringLiteral("读取 domainSubscription 缓存失败: ") +
                          boardErrorText(std::current_exception()));
    }
    // The reads may have taken seconds. Nothing below may touch the notifier or its container if
    // it was destroyed in that time.
    if (!*guard) {
        co_return;
    }
    if (email) {
        setState(state().copyWith({.email = email}));
    }
    if (user) {
        ref().read(userInfoProvider.notifier()).setState(user);
    }
    if (subscription) {
        ref().read(subscriptionInfoProvider.notifier()).setState(subscription);
        const QString url = subscription->subscribeUrl;
        if (!url.isEmpty()) {
            const std::optional<QString> profileId = ref().read(appConfigProvider).currentProfileId;
            bool upgrade = false;
            try {
                // The mark is cleared before any import starts, so it has an effect on one start
                // only. If the preferences cannot be read or written, this counts as an ordinary
                // start.
                upgrade = co_await Preferences::instance().getFlag(QString::fromLatin1(kUpgradeReimportFlag));
                if (upgrade) {
                    co_await Preferences::instance().setFlag(QString::fromLatin1(kUpgradeReimportFlag), false);
                }
            } catch (...) {
                upgrade = false;
            }
            if (!*guard) {
                co_return;
            }
            // The first matching case wins: expired, then out of traffic, then no current profile,
            // then the upgrade mark. An account that is expired right after an upgrade takes the
            // first branch, which forces a download as well, so consuming the mark loses nothing.
            // With a profile present and none of these cases, nothing is downloaded here.
            if (subscription->isExpired()) {
                signInLog.info(QStringLiteral("缓存订阅已过期：刷新订阅 + 批量测延迟"));
                launch(QStringLiteral("expired account refresh"), refreshAndProbeOnExpired(url));
            } else if (subscription->isTrafficExhausted()) {
                signInLog.info(QStringLiteral("缓存流量已用尽:刷新订阅确认是否已重置"));
                launch(QStringLiteral("exhausted account refresh"), refreshAndProbeOnExpired(url));
            } else if (!profileId || profileId->isEmpty()) {
                signInLog.info(QStringLiteral("无当前配置，首次下载订阅: ") + maskUrl(url));
                startImport(url, false, QStringLiteral("first subscription import"));
            } else if (upgrade) {
                signInLog.info(QStringLiteral("升级后首次启动:强制重拉订阅(清旧缓存,保留登录)"));
                startImport(url, true, QStringLiteral("upgrade subscription import"));
            } else {
                signInLog.info(QStringLiteral("已有配置 (") + *profileId +
                               QStringLiteral(")，跳过启动时下载，等待 init() 加载"));
            }
        }
    }
    signInLog.info(QStringLiteral("后台缓存数据加载完成: email=") + maskEmail(email.value_or(QString())));
}

// The address is taken by value because this coroutine is launched detached and outlives the
// caller's string. The import comes first so that the delay test runs on the groups as they are
// after it, and a failed import does not prevent that test.
Task<void> BoardUserAuthNotifier::refreshAndProbeOnExpired(QString subscribeUrl)
{
    const auto guard = alive;
    if (!subscribeUrl.isEmpty()) {
        try {
            co_await ref().read(profileImportProvider.notifier()).importSubscription(subscribeUrl, true);
        } catch (...) {
            signInLog.warning(QStringLiteral("过期号刷新订阅失败（原版面板下属预期，继续测延迟）: ") +
                              boardErrorText(std::current_exception()));
        }
    }
    if (!*guard) {
        co_return;
    }
    QList<models::Proxy> proxies;
    // Flattens the groups without removing duplicates: groups of 3 and 2 entries give 5, even if
    // one node is in both, and the logged number counts these entries.
    for (const models::Group &group : ref().read(groupsProvider)) {
        proxies += group.all;
    }
    if (proxies.isEmpty()) {
        signInLog.info(QStringLiteral("过期号批量测延迟：当前 groups 为空，跳过"));
        co_return;
    }
    signInLog.info(QStringLiteral("过期号批量测延迟: ") + QString::number(proxies.size()) + QStringLiteral(" 个节点"));
    co_await ports().delayTest(proxies);
}

Task<void> BoardUserAuthNotifier::backgroundTokenValidation()
{
    const auto guard = alive;
    try {
        signInLog.info(QStringLiteral("后台验证：等待 SDK 初始化..."));
        // Uses the monotonic clock, so changing the system time neither shortens nor extends the
        // wait. With one-second sleeps the SDK is asked about twenty times.
        const qint64 deadline = Clock::instance().monotonicMs() + 20'000;
        while (!sdk().isInitialized() && Clock::instance().monotonicMs() < deadline) {
            co_await sleepFor(std::chrono::seconds(1));
            if (!*guard) {
                co_return;
            }
        }
        // A slow SDK says nothing about the token, so the session is kept and the check is skipped
        // for this start.
        if (!sdk().isInitialized()) {
            signInLog.warning(QStringLiteral("后台验证：SDK 未就绪（超时），跳过 token 验证"));
            co_return;
        }
        signInLog.info(QStringLiteral("后台验证token有效性..."));
        // The error is kept and judged after the handler, because the notifier's existence has to
        // be checked first on both outcomes.
        std::exception_ptr failure;
        try {
            co_await awaitSettled(ref().container(), getUserInfoProvider);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*guard) {
            co_return;
        }
        if (!failure) {
            signInLog.info(QStringLiteral("Token验证成功，静默更新用户数据"));
            launch(QStringLiteral("silent account update"), silentUpdateUserData());
            co_return;
        }
        // Only a clear refusal marks the session as expired. A timeout, a server error or a 403
        // keeps the user signed in; this is narrower than isAuthError, which counts 403 as well.
        if (isA<boardsdk::AuthException>(failure) || httpStatusOf(failure) == 401) {
            signInLog.warning(QStringLiteral("Token 验证失败（HTTP 401），显示登录过期提示: ") +
                              boardErrorText(failure));
            showTokenExpiredDialog();
        } else {
            signInLog.warning(QStringLiteral("Token 验证失败（非鉴权错误，保持登录态）: ") + boardErrorText(failure));
        }
    } catch (...) {
        signInLog.error(QStringLiteral("后台token验证异常: ") + boardErrorText(std::current_exception()));
    }
}

// Refreshes both records after the token was accepted, without touching the loading flag or the
// error message. The user record is optional: if it fails, the subscription is still saved. If the
// subscription cannot be read, nothing is written at all.
Task<void> BoardUserAuthNotifier::silentUpdateUserData()
{
    const auto guard = alive;
    // logout increments the counter. If it was 4 here and is 5 after an await, the answer belongs
    // to a session that has ended, and storing it would bring the former account's data back.
    const int started = generation;
    try {
        // Waits until a running rebuild of the core or tunnel is over, since requests sent in the
        // middle of it could fail. The result tells only whether there was something to wait for,
        // and is used for the log.
        if (co_await ports().waitNetworkSettled()) {
            signInLog.info(QStringLiteral("[后台验证] 内核/隧道重建中,已等待稳定后再刷新用户数据"));
        }
        if (!*guard) {
            co_return;
        }
        // The token check has just settled the user provider; invalidating both makes the awaits
        // below fetch new answers instead of using that one.
        ref().container().invalidate(getSubscriptionProvider);
        ref().container().invalidate(getUserInfoProvider);
        const DomainSubscription subscription =
            mapSubscription(co_await awaitSettled(ref().container(), getSubscriptionProvider));
        if (!*guard || generation != started) {
            co_return;
        }
        try {
            const DomainUser user = mapUser(co_await awaitSettled(ref().container(), getUserInfoProvider));
            if (*guard && generation == started) {
                // Storage comes first and the published record second, with the same check between
                // them, because a sign-out can also happen while the write is awaited.
                co_await storage()->saveDomainUser(user);
                if (*guard && generation == started) {
                    ref().read(userInfoProvider.notifier()).setState(user);
                }
            }
        } catch (...) {
            signInLog.warning(QStringLiteral("静默更新用户信息失败: ") + boardErrorText(std::current_exception()));
        }
        if (!*guard || generation != started) {
            co_return;
        }
        co_await storage()->saveDomainSubscription(subscription);
        if (!*guard || generation != started) {
            co_return;
        }
        ref().read(subscriptionInfoProvider.notifier()).setState(subscription);
        if (!subscription.subscribeUrl.isEmpty()) {
            signInLog.info(QStringLiteral("[后台验证] 启动刷新：重新导入订阅: ") + maskUrl(subscription.subscribeUrl));
            // Not forced, so the import may still skip a repeat of the same address.
            startImport(subscription.subscribeUrl, false, QStringLiteral("start-up subscription import"));
        } else {
            signInLog.info(QStringLiteral("[后台验证] 订阅URL为空，跳过配置导入"));
        }
        signInLog.info(QStringLiteral("静默更新用户数据完成"));
    } catch (...) {
        signInLog.warning(QStringLiteral("静默更新用户数据失败: ") + boardErrorText(std::current_exception()));
    }
}

void BoardUserAuthNotifier::showTokenExpiredDialog()
{
    // Expiry is handled once: a sign-out for it may already run (the SDK announced the same 401), and a signed-out
    // state carries no marker.
    if (!state().isAuthenticated || tokenExpiryHandling) {
        return;
    }
    // Sends the signal to the screens as a marker in errorMessage, not as readable text. An
    // unchanged marker is not set again, which avoids a second notification for the same expiry.
    if (state().errorMessage != QString::fromLatin1(tokenExpiredMarker)) {
        setState(state().copyWith({.errorMessage = std::optional<QString>(QString::fromLatin1(tokenExpiredMarker))}));
    }
}

void BoardUserAuthNotifier::clearTokenExpiredError()
{
    // Removes the marker only; any other message stays, so closing the expiry notice cannot wipe
    // an unrelated error.
    if (state().errorMessage == QString::fromLatin1(tokenExpiredMarker)) {
        setState(state().copyWith({.errorMessage = std::optional<QString>()}));
    }
}

// Fills in traffic and expiry from the usage data that came with the imported profile when the
// panel's record has no quota. It runs after each successful import and stops at the first
// condition that shows there is nothing to add.
void BoardUserAuthNotifier::applyProfileSubscriptionFallback()
{
    const std::optional<models::Profile> profile = ref().read(currentProfileProvider);
    if (!profile || !profile->subscriptionInfo) {
        return;
    }
    const models::SubscriptionInfo &usage = *profile->subscriptionInfo;
    // All three numbers at zero means that the profile brought no usage data; writing them would
    // only replace one empty record with another.
    if (usage.total == 0 && usage.upload == 0 && usage.download == 0) {
        return;
    }
    // The provider holds the newest record; the copy in the state serves only when the provider
    // has none.
    std::optional<DomainSubscription> existing = ref().read(subscriptionInfoProvider);
    if (!existing) {
        existing = state().subscriptionInfo;
    }
    // A quota of at least one byte came from a real record and takes precedence over the profile's
    // numbers.
    if (existing && existing->transferLimit >= 1) {
        return;
    }
    std::optional<QDateTime> headerExpiry;
    // An expiry of 0 means that no date was given; converting it would yield 1970.
    if (usage.expire > 0) {
        headerExpiry = QDateTime::fromSecsSinceEpoch(usage.expire).toLocalTime();
    }
    DomainSubscription next;
    if (existing) {
        next = *existing;
    } else {
        next.subscribeUrl = profile->url;
        next.email = state().email.value_or(QString());
        next.hasUsageData = true;
    }
    next.transferLimit = usage.total;
    next.uploadedBytes = usage.upload;
    next.downloadedBytes = usage.download;
    // Keeps a date that the record already has and takes the profile's only when there is none,
    // unlike the three numbers above, which are replaced together.
    next.expiredAt = existing && existing->expiredAt ? existing->expiredAt : headerExpiry;
    setState(state().copyWith({.subscriptionInfo = next}));
    ref().read(subscriptionInfoProvider.notifier()).setState(next);
    // Storage is optional at this point: the record is published in any case and saved only when a
    // store is cached or installed. The save runs detached, because this method is not a coroutine
    // and cannot wait.
    if (storageService || ref().read(storageProvider)) {
        launch(QStringLiteral("save subscription"),
               [store = storage(), next]() -> Task<void> { co_await store->saveDomainSubscription(next); });
    }
    signInLog.info(QStringLiteral("[兜底] 从订阅响应头补充流量/到期: total=") + QString::number(next.transferLimit) +
                   QStringLiteral(", expire=") +
                   (next.expiredAt ? next.expiredAt->toString(Qt::ISODate) : QStringLiteral("null")));
}

// ---- Mapping ----

DomainUser BoardUserAuthNotifier::mapUser(const boardsdk::UserModel &user)
{
    // The mappers only convert and touch no state, so callers can check that the session is still
    // the same before they save or publish the result.
    DomainUser out;
    out.email = user.email;
    out.uuid = user.uuid;
    out.avatarUrl = user.avatarUrl;
    out.planId = user.planId;
    out.transferLimit = static_cast<qint64>(user.transferEnable);
    // Usage is left at zero in the user record; the traffic counters come from the subscription,
    // where mapSubscription reads them.
    out.uploadedBytes = 0;
    out.downloadedBytes = 0;
    out.balanceInCents = static_cast<qint64>(user.balance);
    out.commissionBalanceInCents = static_cast<qint64>(user.commissionBalance);
    // The year limit turns a zero timestamp into no expiry date; the subscription mapping applies
    // the same limit.
    out.expiredAt = realDate(user.expiredAt, 1971);
    out.lastLoginAt = user.lastLoginAt;
    out.createdAt = user.createdAt;
    out.banned = user.banned;
    out.remindExpire = user.remindExpire;
    out.remindTraffic = user.remindTraffic;
    out.discount = user.discount;
    out.commissionRate = user.commissionRate;
    out.telegramId = user.telegramId;
    out.metadata = Json::object();
    return out;
}

DomainSubscription BoardUserAuthNotifier::mapSubscription(const boardsdk::SubscriptionModel &subscription)
{
    DomainSubscription out;
    // Missing fields become empty text or 0, so later code tests subscribeUrl for being empty and
    // not for being absent.
    out.subscribeUrl = subscription.subscribeUrl.value_or(QString());
    out.email = subscription.email.value_or(QString());
    out.uuid = subscription.uuid.value_or(QString());
    out.planId = subscription.planId.value_or(0);
    out.planName = subscription.plan ? subscription.plan->name : std::nullopt;
    out.token = subscription.token;
    out.transferLimit = subscription.transferEnable.value_or(0);
    out.uploadedBytes = subscription.u.value_or(0);
    out.downloadedBytes = subscription.d.value_or(0);
    // Keeps "no data" apart from "nothing used": with u = 0 and no d both counters are 0 and this
    // is true, while with neither field present the counters are also 0 but this is false.
    out.hasUsageData = subscription.u.has_value() || subscription.d.has_value();
    out.speedLimit = subscription.speedLimit;
    out.deviceLimit = subscription.deviceLimit;
    out.expiredAt = realDate(subscription.expiredAt, 1971);
    out.nextResetAt = subscription.nextResetAt;
    out.metadata = Json::object();
    return out;
}

QString BoardUserAuthNotifier::maskEmail(const QString &email)
{
    const qsizetype at = email.indexOf(u'@');
    if (at <= 1) {
        return email;
    }
    const QString local = email.left(at);
    const QString rest = email.mid(at);
    if (local.size() <= 2) {
        return local.left(1) + u'*' + rest;
    }
    return local.left(1) + QString(local.size() - 2, u'*') + local.right(1) + rest;
}

// ---- Errors ----

QString BoardUserAuthNotifier::abstractKindOf(std::exception_ptr error)
{
    // Reduces an error to one of a few fixed words for the details shown to the user, so no text
    // from the error itself gets in. A null error is allowed and gives "unknown".
    if (!error) {
        return QStringLiteral("unknown");
    }
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::NetworkException &) {
        return QStringLiteral("network");
    } catch (const boardsdk::AuthException &) {
        return QStringLiteral("auth");
    } catch (const boardsdk::ApiException &e) {
        // A missing code counts as 0 and therefore as a business refusal: 503 gives "server",
        // while 422 or no code gives "api_business".
        const int code = e.code().value_or(0);
        return code >= 500 && code <= 599 ? QStringLiteral("server") : QStringLiteral("api_business");
    } catch (const HttpClientException &e) {
        using Kind = HttpClientException::Kind;
        // The kind is judged before the status, because a request that never reached the server
        // has no meaningful status. Kinds not listed go on to the checks below: 401 is "auth", 404
        // is "api_business" and 502 is "server".
        switch (e.kind()) {
        case Kind::connectionError:
        case Kind::connectionTimeout:
        case Kind::sendTimeout:
        case Kind::receiveTimeout:
            return QStringLiteral("network");
        case Kind::badCertificate:
            return QStringLiteral("tls");
        default:
            break;
        }
        if (e.statusCode() == 401) {
            return QStringLiteral("auth");
        }
        return e.statusCode() < 500 ? QStringLiteral("api_business") : QStringLiteral("server");
    } catch (...) {
    }
    // Reached only by errors that none of the handlers above returned for, so SDK and HTTP errors
    // are never classed as bad data.
    if (isTypeError(error) || isFormatError(error)) {
        return QStringLiteral("data_format");
    }
    return QStringLiteral("unknown");
}

// Tells whether the panel refused the credentials, as 401 or 403, whichever layer raised the
// error. Sign-in uses it to stop retrying and to drop the token.
bool BoardUserAuthNotifier::isAuthError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::AuthException &) {
        return true;
    } catch (const boardsdk::ApiException &e) {
        return e.code() == 401 || e.code() == 403;
    } catch (const HttpClientException &e) {
        return e.statusCode() == 401 || e.statusCode() == 403;
    } catch (...) {
        return false;
    }
}

// Turns an error into the one line shown on the login page. Known texts are translated first; the
// fallback depends on the type. A panel refusal keeps its own wording, a network error gets a
// general sentence, and other errors are classified from their text.
QString BoardUserAuthNotifier::humanizeLoginError(std::exception_ptr error)
{
    // The panel's own messages are tried before the infrastructure ones, so a text that both
    // tables know gets the panel's translation. No value means that neither matched, and the
    // caller picks its fallback.
    const auto translate = [](const QString &text) -> std::optional<QString> {
        if (auto server = translateServerMessage(text)) {
            return server;
        }
        return translateInfraError(text);
    };
    AppLocalizations &l10n = appLocalizations();
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::ApiException &e) {
        return translate(e.message()).value_or(e.message());
    } catch (const boardsdk::AuthException &e) {
        if (auto text = translate(e.message())) {
            return *text;
        }
        // With this prefix the message wraps a lower-level error, so the text is classified and
        // put into a localised sentence instead of being shown raw.
        if (e.message().startsWith(QStringLiteral("Login failed:"))) {
            return l10n.loginFailedWithReason(classifyRawError(e.message()));
        }
        return e.message();
    } catch (const boardsdk::NetworkException &e) {
        return translate(e.message()).value_or(l10n.errNetworkAbnormal());
    } catch (...) {
    }
    // Tested before the general text search, because a JSON error's own text is technical and
    // would otherwise be used as the reason.
    if (isTypeError(error)) {
        return l10n.errRespFormatClearCache();
    }
    if (isFormatError(error)) {
        return l10n.errRespParseFailed();
    }
    const QString text = boardErrorText(error);
    if (auto infra = translateInfraError(text)) {
        return *infra;
    }
    return l10n.loginFailedWithReason(classifyRawError(text));
}

// The short block that a user can pass on. It leaves out the address, the server and the error
// text, and is scrubbed as well. Its id equals the one in logFullDiagnostic's block, which ties a
// report to the full log entry.
QString BoardUserAuthNotifier::userDetail(const QString &id, const QString &kind, qint64 elapsedMs)
{
    const QStringList lines = {
        QStringLiteral("ID:       ") + id,
        QStringLiteral("time:     ") + localIsoNow(),
        QStringLiteral("kind:     ") + kind,
        QStringLiteral("elapsed:  ") + QString::number(elapsedMs) + QStringLiteral("ms"),
        QStringLiteral("platform: windows ") + ports().osVersion(),
    };
    return scrubForUser(lines.join(u'\n'));
}

void BoardUserAuthNotifier::logFullDiagnostic(const QString &id, const QString &email, std::exception_ptr error,
                                              qint64 elapsedMs)
{
    // The address is asked for only when the SDK is initialised, and has a placeholder otherwise,
    // so that a login that failed before initialisation can still be logged. The error may be null
    // as well, as in the case of a login without a token.
    QString baseUrl = QStringLiteral("(uninit)");
    if (sdk().isInitialized()) {
        baseUrl = sdk().baseUrl().value_or(QStringLiteral("(uninit)"));
    }
    QStringList lines = {
        QStringLiteral("═══════ ERROR DIAGNOSTIC ") + id + QStringLiteral(" ═══════"),
        QStringLiteral("email:     ") + maskEmail(email),
        QStringLiteral("baseUrl:   ") + baseUrl,
        QStringLiteral("kind:      ") + (error ? errorTypeName(error) : QStringLiteral("(null)")),
        QStringLiteral("abstract:  ") + abstractKindOf(error),
        QStringLiteral("elapsed:   ") + QString::number(elapsedMs) + QStringLiteral("ms"),
        QStringLiteral("platform:  windows ") + ports().osVersion(),
        QStringLiteral("--- summary ---"),
        error ? boardErrorText(error) : QStringLiteral("(no error object)"),
        QStringLiteral("═══════ END ") + id + QStringLiteral(" ═══════"),
    };
    signInLog.error(lines.join(u'\n'));
}

// ---- Login ----

Task<bool> BoardUserAuthNotifier::login(QString email, QString password)
{
    // Runs the login under its own correlation id, so that its log lines can be told apart from
    // those of other tasks. A retry passes through here again and gets a new id.
    const QString cid = newLogCid(QStringLiteral("login"));
    // A named body, not a temporary inside co_await: g++ 12 destroys such a temporary twice, and with it the
    // captured password's text while the login page still holds it.
    auto body = [this, email, password]() { return loginImpl(email, password, std::nullopt); };
    co_return co_await runWithLogCid(cid, std::move(body));
}

Task<bool> BoardUserAuthNotifier::loginWithMailVerify(QString email, QString mailToken)
{
    const QString cid = newLogCid(QStringLiteral("mail-login"));
    // The empty password is never used: a set mailToken makes loginBody take the mail sign-in. The
    // captures are copies, so they stay valid while the login is suspended.
    auto body = [this, email, mailToken]() { return loginImpl(email, QString(), mailToken); };
    co_return co_await runWithLogCid(cid, std::move(body));
}

Task<bool> BoardUserAuthNotifier::loginImpl(QString email, QString password, std::optional<QString> mailVerify)
{
    // Read once at the start, because loginBody changes the member while it runs. On a network
    // retry the outer call holds loginInFlight, and the nested call sees loginReentry set. It
    // therefore passes the double-click check and leaves the flag alone; only the outer call
    // clears it.
    const bool reentry = loginReentry;
    if (!reentry) {
        if (loginInFlight) {
            signInLog.warning(QStringLiteral("login: 已有登录 in-flight, 拒绝重复触发 (双击/并发)"));
            co_return false;
        }
        loginInFlight = true;
    }
    const auto guard = alive;
    bool result = false;
    try {
        result = co_await loginBody(email, password, mailVerify, reentry);
    } catch (...) {
        // The flag is reset on both the normal and the failing way out, or every later login would
        // be refused. It is a member, so it may be touched only while the notifier exists.
        if (*guard && !reentry) {
            loginInFlight = false;
        }
        throw;
    }
    if (*guard && !reentry) {
        loginInFlight = false;
    }
    co_return result;
}

// The order is fixed: configuration set, SDK, login call, user and subscription, import, and only
// then the signed-in state. Errors before the token arrives fall through to the classification at
// the end; errors after it are handled as a login with incomplete data.
Task<bool> BoardUserAuthNotifier::loginBody(QString email, QString password, std::optional<QString> mailVerify,
                                            bool reentry)
{
    const auto guard = alive;
    AppLocalizations &l10n = appLocalizations();
    setState(state().copyWith({.isLoading = true, .errorMessage = std::optional<QString>()}));
    QElapsedTimer stopwatch;
    stopwatch.start();
    // The address is masked here as well: the sanitiser is the second line of defence, not the only one.
    signInLog.info(QStringLiteral("开始登录: ") + maskEmail(email) + QStringLiteral(" (reentry=") +
                   (reentry ? QStringLiteral("true") : QStringLiteral("false")) + u')');
    // The error is carried out of the handler because C++ allows no co_await inside a catch block,
    // and the retry further down has to await.
    std::exception_ptr failure;
    try {
        // The account's remote-configuration set first: switching it rebuilds the SDK.
        bool knownAccount = false;
        bool modeFailed = false;
        try {
            const std::shared_ptr<OssModeManager> modes = ref().read(ossModeManagerProvider);
            const OssModeDecision decision = co_await modes->resolveModeForEmail(email);
            // Set between the two calls, so it tells which of them failed. If the lookup throws,
            // it stays false and the login goes on with the current set. If the switch throws for
            // an account with a record, the login stops, because the current set need not be the
            // one this account belongs to.
            knownAccount = decision.reason == OssModeReason::userRecord;
            co_await modes->switchTo(static_cast<int>(decision.mode));
        } catch (...) {
            modeFailed = true;
            signInLog.warning(QStringLiteral("OSS 模式切换失败: ") + boardErrorText(std::current_exception()));
        }
        if (!*guard) {
            co_return false;
        }
        if (modeFailed && knownAccount) {
            setState(
                state().copyWith({.isLoading = false, .errorMessage = std::optional<QString>(l10n.checkNetwork())}));
            co_return false;
        }
        // Must come after the switch, which rebuilds the SDK; waiting earlier would have waited
        // for the instance that is being replaced.
        co_await ensureSdk();
        const bool got = mailVerify ? co_await sdk().loginWithMailVerify(*mailVerify)
                                    : co_await sdk().loginWithCredentials(email, password);
        if (!*guard) {
            co_return false;
        }
        signInLog.info(u'[' + QString::number(stopwatch.elapsed()) + QStringLiteral("ms] login API 返回: success=") +
                       (got ? QStringLiteral("true") : QStringLiteral("false")));
        // The call returned without an exception but also without a token, so there is no error
        // object; the diagnostics get a null error and a fixed name for the id.
        if (!got) {
            const QString id = generateDiagnosticId(QStringLiteral("NoToken"), stopwatch.elapsed());
            logFullDiagnostic(id, email, nullptr, stopwatch.elapsed());
            setState(state().copyWith(
                {.isLoading = false,
                 .errorMessage = std::optional<QString>(l10n.loginNoToken()),
                 .errorDetail = std::optional<QString>(userDetail(id, QStringLiteral("auth"), stopwatch.elapsed()))}));
            co_return false;
        }
        signInLog.info(QStringLiteral("登录成功，立即获取用户信息"));
        // Stored as soon as the panel has accepted the login, so the next start knows the address
        // even if loading the account data fails below.
        co_await storage()->saveUserEmail(email);
        if (const auto warm = ports().preWarmCustomerService) {
            runGuarded(QStringLiteral("customer service pre-warm"), warm);
        }
        // A new sign-in lifts the import cancellation of the last sign-out.
        ref().read(profileImportProvider.notifier()).resumeAfterSignIn();

        // Kept apart from "failure": the panel has already issued a token here, so a missing
        // record must not be reported as a failed login.
        std::exception_ptr dataFailure;
        try {
            std::optional<boardsdk::UserModel> userModel;
            std::optional<boardsdk::SubscriptionModel> subscriptionModel;
            std::exception_ptr lastError;
            // Tries up to three times and waits 500 ms after the first failure and 1000 ms after
            // the second. A user record that has arrived is kept, so later attempts wait only for
            // the subscription.
            for (int attempt = 1; attempt <= 3; ++attempt) {
                lastError = nullptr;
                try {
                    const QString of = QString::number(attempt) + QStringLiteral("/3)...");
                    signInLog.info(QStringLiteral("开始获取用户信息 (attempt ") + of);
                    if (!userModel) {
                        userModel = co_await awaitSettled(ref().container(), getUserInfoProvider);
                    }
                    signInLog.info(QStringLiteral("开始获取订阅信息 (attempt ") + of);
                    subscriptionModel = co_await awaitSettled(ref().container(), getSubscriptionProvider);
                    break;
                } catch (...) {
                    lastError = std::current_exception();
                }
                if (!*guard) {
                    co_return false;
                }
                signInLog.warning(QStringLiteral("获取用户/订阅信息失败 (attempt ") + QString::number(attempt) +
                                  QStringLiteral("/3): ") + boardErrorText(lastError));
                // Waiting does not make a refused token valid, so an authentication error ends the
                // loop at once.
                if (isAuthError(lastError)) {
                    break;
                }
                if (attempt < 3) {
                    co_await sleepFor(std::chrono::milliseconds(attempt * 500));
                    if (!*guard) {
                        co_return false;
                    }
                    // Without this the next attempt would be answered by the providers' settled
                    // failure instead of a new request.
                    ref().container().invalidate(getUserInfoProvider);
                    ref().container().invalidate(getSubscriptionProvider);
                }
            }
            if (lastError) {
                std::rethrow_exception(lastError);
            }
            if (!userModel || !subscriptionModel) {
                throw std::runtime_error("user/subscription model null after retries");
            }
            const DomainUser user = mapUser(*userModel);
            ref().read(userInfoProvider.notifier()).setState(user);
            co_await storage()->saveDomainUser(user);
            signInLog.info(QStringLiteral("用户信息已保存: ") + maskEmail(email));
            const DomainSubscription subscription = mapSubscription(*subscriptionModel);
            ref().read(subscriptionInfoProvider.notifier()).setState(subscription);
            co_await storage()->saveDomainSubscription(subscription);
            signInLog.info(QStringLiteral("订阅信息已保存，subscribeUrl: ") + maskUrl(subscription.subscribeUrl));
            if (!subscription.subscribeUrl.isEmpty()) {
                signInLog.info(QStringLiteral("[登录成功] 开始自动导入订阅配置: ") +
                               maskUrl(subscription.subscribeUrl));
                // Awaited, so the signed-in state is published only after the import has finished.
                // An exception from it lands in dataFailure like a failed fetch. The pool warm-up
                // after it is detached and does not delay the login.
                co_await ref().read(profileImportProvider.notifier()).importSubscription(subscription.subscribeUrl);
                launch(QStringLiteral("URL pool warm-up"), warmUpUrlPool());
            } else {
                signInLog.info(QStringLiteral("[登录成功] 订阅URL为空，跳过配置导入"));
            }
        } catch (...) {
            dataFailure = std::current_exception();
        }
        if (!*guard) {
            co_return false;
        }
        if (dataFailure) {
            signInLog.error(QStringLiteral("获取用户/订阅信息失败 (已重试 3 次)"), boardErrorText(dataFailure));
            const QString id = generateDiagnosticId(QStringLiteral("UserInfoFailed"), stopwatch.elapsed());
            logFullDiagnostic(id, email, dataFailure, stopwatch.elapsed());
            // The panel refused the token it had just issued, so the token is dropped and the
            // login counts as failed. For any other error the token is kept below.
            if (isAuthError(dataFailure)) {
                try {
                    co_await sdk().logout();
                } catch (...) {
                    // The token is dropped on a best-effort basis; the message below already tells the user.
                }
                setState(state().copyWith({.isLoading = false,
                                           .errorMessage = std::optional<QString>(l10n.loginCredExpired()),
                                           .errorDetail = std::optional<QString>(
                                               userDetail(id, QStringLiteral("auth"), stopwatch.elapsed()))}));
                co_return false;
            }
            signInLog.warning(QStringLiteral("登录成功但用户/订阅数据未拿到 (token 保留): ") +
                              boardErrorText(dataFailure));
            // The user is signed in without complete data. The marker in errorMessage tells the
            // screens so, and the result is true because the token is valid and a later refresh
            // can load the rest.
            setState(state().copyWith({.isAuthenticated = true,
                                       .email = email,
                                       .isLoading = false,
                                       .errorMessage = std::optional<QString>(QString::fromLatin1(partialLoginMarker)),
                                       .errorDetail = std::optional<QString>(
                                           userDetail(id, abstractKindOf(dataFailure), stopwatch.elapsed()))}));
            co_return true;
        }
        signInLog.info(QStringLiteral("准备更新状态..."));
        setState(state().copyWith({.isAuthenticated = true, .email = email, .isLoading = false}));
        signInLog.info(QStringLiteral("===== 认证状态已更新! ====="));
        signInLog.info(QStringLiteral("isAuthenticated: true, email: ") + maskEmail(email) +
                       QStringLiteral(", isLoading: false"));
        signInLog.info(QStringLiteral("==========================="));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*guard) {
        co_return false;
    }
    const qint64 elapsed = stopwatch.elapsed();
    signInLog.error(QStringLiteral("登录出错: ") + boardErrorText(failure) + QStringLiteral(" (") +
                    errorTypeName(failure) + QStringLiteral(") [") + QString::number(elapsed) + QStringLiteral("ms]"));
    const QString message = humanizeLoginError(failure);
    const QString id = generateDiagnosticId(errorTypeName(failure), elapsed);
    logFullDiagnostic(id, email, failure, elapsed);
    // A refusal from the panel explains itself through its message, so it carries no technical
    // details; the empty value also clears details left from an earlier attempt.
    const std::optional<QString> detail =
        isA<boardsdk::ApiException>(failure) ? std::nullopt
                                             : std::optional<QString>(userDetail(id, abstractKindOf(failure), elapsed));
    // The panel has answered, so asking again over another line is not tried for these two types.
    if (isA<boardsdk::ApiException>(failure) || isA<boardsdk::AuthException>(failure)) {
        setState(state().copyWith({.isLoading = false, .errorMessage = message, .errorDetail = detail}));
        co_return false;
    }
    if (isA<boardsdk::NetworkException>(failure) && !loginReentry) {
        // One retry on another line: probe the domains again, then sign in once more.
        loginReentry = true;
        signInLog.info(QStringLiteral("网络异常，尝试重新探测域名..."));
        setState(state().copyWith({.errorMessage = std::optional<QString>(l10n.switchingLineRetry())}));
        // One copy of the hooks serves the whole retry, so the readiness and error hooks match the
        // refresh that was awaited.
        const SignInPorts p = ports();
        bool ready = false;
        bool refreshFailed = false;
        try {
            if (p.refreshInitialization) {
                co_await p.refreshInitialization();
            }
            ready = p.initializationReady && p.initializationReady();
        } catch (...) {
            refreshFailed = true;
            signInLog.warning(QStringLiteral("域名重新探测失败: ") + boardErrorText(std::current_exception()));
            CrashReporter::reportIssue(QStringLiteral("login_network_failed"), QStringLiteral("retry_failed"));
        }
        if (!*guard) {
            co_return false;
        }
        if (ready) {
            signInLog.info(QStringLiteral("域名重新探测成功，重试登录"));
            bool retried = false;
            try {
                // Goes through the public entry again and so repeats the whole login, including
                // the choice of the configuration set. With loginReentry set, a second network
                // error cannot start a third attempt. The nested call publishes its own final
                // state, so its result is returned without another setState.
                retried =
                    mailVerify ? co_await loginWithMailVerify(email, *mailVerify) : co_await login(email, password);
            } catch (...) {
                if (*guard) {
                    loginReentry = false;
                }
                throw;
            }
            if (*guard) {
                loginReentry = false;
            }
            co_return retried;
        }
        // A refresh that threw has already been reported above; this covers the one that finished
        // but did not leave the initialisation ready.
        if (!refreshFailed) {
            signInLog.warning(QStringLiteral("域名重新探测后 init 仍未就绪: ") +
                              (p.initializationError ? p.initializationError() : QString()));
            CrashReporter::reportIssue(QStringLiteral("login_network_failed"), QStringLiteral("reinit_not_ready"));
        }
        // Cleared on this path too; otherwise the next login would count as a retry, skip the
        // double-click check and get no second line.
        loginReentry = false;
    } else if (isTypeError(failure) || isFormatError(failure)) {
        signInLog.error(QStringLiteral("[诊断] 数据格式异常: ") + boardErrorText(failure));
    }
    // Replaces the "switching line" text with the original error when no retry took place, and
    // ends the loading state.
    setState(state().copyWith({.isLoading = false, .errorMessage = message, .errorDetail = detail}));
    co_return false;
}

Task<void> BoardUserAuthNotifier::warmUpUrlPool()
{
    try {
        const std::shared_ptr<SubscribeUrlPool> pool = ref().read(subscribeUrlPoolProvider);
        if (!pool) {
            co_return;
        }
        // A pool that is not stale needs no discovery. A failure anywhere in this method is only
        // logged, because the login that launched it has already gone on.
        if (!pool->isStale()) {
            signInLog.info(QStringLiteral("[Pool] 预热跳过:地址池已是最新"));
            co_return;
        }
        signInLog.info(QStringLiteral("[Pool] 预热：触发后台 discover（登录后强制重发现）"));
        pool->discoverInBackground();
    } catch (...) {
        signInLog.warning(QStringLiteral("[Pool] 预热失败（不影响主流程）: ") +
                          boardErrorText(std::current_exception()));
    }
}

// ---- Registration and reset ----

Task<bool> BoardUserAuthNotifier::registerAccount(QString email, QString password, std::optional<QString> inviteCode,
                                                  QString emailCode, std::optional<Json> captchaFields)
{
    // Creates the account but does not sign in: isAuthenticated stays as it was, and a result of
    // true only means that the panel accepted the registration. Unlike login, it never goes on
    // without a configuration set, because the set determines where the new account is created.
    const auto guard = alive;
    setState(state().copyWith({.isLoading = true, .errorMessage = std::optional<QString>()}));
    signInLog.info(QStringLiteral("开始注册: ") + maskEmail(email));
    AppLocalizations &l10n = appLocalizations();
    try {
        const std::shared_ptr<OssModeManager> modes = ref().read(ossModeManagerProvider);
        const std::optional<qint64> mode = co_await modes->resolveModeForRegistration(email);
        if (!*guard) {
            co_return false;
        }
        // No value means that the set could not be determined, which is shown as a network
        // problem.
        if (!mode) {
            setState(
                state().copyWith({.isLoading = false, .errorMessage = std::optional<QString>(l10n.checkNetwork())}));
            co_return false;
        }
        try {
            co_await modes->switchTo(static_cast<int>(*mode));
        } catch (...) {
            if (*guard) {
                setState(state().copyWith(
                    {.isLoading = false, .errorMessage = std::optional<QString>(l10n.loadFailedCheckNetwork())}));
            }
            co_return false;
        }
        co_await ensureSdk();
        // An empty code from the form becomes an absent one, so the request does not carry an
        // invitation code that the user never entered.
        const std::optional<QString> invite =
            inviteCode && !inviteCode->isEmpty() ? inviteCode : std::optional<QString>();
        const bool accepted = co_await sdk().auth()->registerUser(
            email, password, captchaFields.value_or(Json::object()), emailCode, invite);
        if (!*guard) {
            co_return false;
        }
        if (!accepted) {
            setState(state().copyWith(
                {.isLoading = false, .errorMessage = std::optional<QString>(QStringLiteral("注册失败"))}));
            co_return false;
        }
        signInLog.info(QStringLiteral("注册成功"));
        co_await storage()->saveUserEmail(email);
        try {
            co_await modes->syncUserAfterRegister(email, *mode);
        } catch (...) {
            // The routing backend learns of the account at its next login as well.
        }
        if (*guard) {
            setState(state().copyWith({.isLoading = false}));
        }
        co_return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        signInLog.error(QStringLiteral("注册出错: ") + boardErrorText(error));
        if (!*guard) {
            co_return false;
        }
        // An account-layer error gives its bare message and other errors their full text. The text
        // is translated if it is known, and scrubbed in either case before it is shown.
        const QString raw = accountCoreMessage(error).value_or(boardErrorText(error));
        setState(state().copyWith(
            {.isLoading = false,
             .errorMessage = std::optional<QString>(scrubForUser(translateServerMessage(raw).value_or(raw)))}));
        co_return false;
    }
}

Task<bool> BoardUserAuthNotifier::resetPassword(QString email, QString newPassword, QString emailCode)
{
    // Works against the configuration set in force, without looking up the address first as login
    // does. Success changes only the loading flag; the user still has to sign in with the new
    // password.
    const auto guard = alive;
    setState(state().copyWith({.isLoading = true, .errorMessage = std::optional<QString>()}));
    signInLog.info(QStringLiteral("重置密码: ") + maskEmail(email));
    try {
        co_await ensureSdk();
        const bool done = co_await sdk().auth()->forgotPassword(email, emailCode, newPassword);
        if (!*guard) {
            co_return false;
        }
        if (done) {
            signInLog.info(QStringLiteral("密码重置成功"));
            setState(state().copyWith({.isLoading = false}));
            co_return true;
        }
        setState(state().copyWith(
            {.isLoading = false, .errorMessage = std::optional<QString>(QStringLiteral("密码重置失败"))}));
        co_return false;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        signInLog.error(QStringLiteral("重置密码出错: ") + boardErrorText(error));
        if (!*guard) {
            co_return false;
        }
        // Only an account-layer message is looked up for translation; other errors keep their full
        // text and are just scrubbed.
        QString text = boardErrorText(error);
        if (const auto message = accountCoreMessage(error)) {
            text = translateServerMessage(*message).value_or(*message);
        }
        setState(state().copyWith({.isLoading = false, .errorMessage = std::optional<QString>(scrubForUser(text))}));
        co_return false;
    }
}

// ---- Refreshes ----

Task<void> BoardUserAuthNotifier::refreshSubscriptionInfo(bool reimportProfile, bool silent)
{
    // Reloads user and subscription, each on its own, so one can fail without stopping the other.
    // "silent" leaves the loading flag alone and keeps an earlier error message on screen.
    // "reimportProfile" asks for a new download of the profile, which a changed address also
    // causes without it.
    if (!state().isAuthenticated) {
        co_return;
    }
    const auto guard = alive;
    if (!silent) {
        setState(state().copyWith({.isLoading = true, .errorMessage = std::optional<QString>()}));
    }
    const int started = generation;
    try {
        // Taken before anything is fetched, because the comparison further down needs the address
        // from before this refresh.
        const std::optional<DomainSubscription> previousRecord = ref().read(subscriptionInfoProvider);
        const QString previousUrl = previousRecord ? previousRecord->subscribeUrl : QString();
        signInLog.info(QStringLiteral("刷新订阅信息...(silent=") +
                       (silent ? QStringLiteral("true") : QStringLiteral("false")) + u')');
        try {
            // The remote configuration comes first so that the requests below can use its current
            // values. It is best-effort: a failure is logged and the refresh goes on with the
            // values already loaded.
            if (BoardConfig::installed()) {
                co_await BoardConfig::refresh();
                signInLog.info(QStringLiteral("OSS 远程配置已刷新"));
                if (*guard) {
                    reconcileNodeLinesWithConfig(ref().container());
                }
            }
        } catch (...) {
            signInLog.warning(QStringLiteral("OSS 远程配置刷新失败（不影响订阅刷新）: ") +
                              boardErrorText(std::current_exception()));
        }
        if (!*guard) {
            co_return;
        }
        ref().container().invalidate(getUserInfoProvider);
        ref().container().invalidate(getSubscriptionProvider);
        std::optional<DomainUser> user;
        try {
            const DomainUser mapped = mapUser(co_await awaitSettled(ref().container(), getUserInfoProvider));
            // If a sign-out began during the request, the old account's record is thrown away
            // before it can be saved. The same check follows the subscription request.
            if (!*guard || generation != started) {
                co_return;
            }
            co_await storage()->saveDomainUser(mapped);
            ref().read(userInfoProvider.notifier()).setState(mapped);
            user = mapped;
        } catch (...) {
            signInLog.warning(QStringLiteral("获取用户详细信息失败: ") + boardErrorText(std::current_exception()));
        }
        if (!*guard || generation != started) {
            co_return;
        }
        std::optional<DomainSubscription> subscription;
        try {
            const DomainSubscription mapped =
                mapSubscription(co_await awaitSettled(ref().container(), getSubscriptionProvider));
            if (!*guard || generation != started) {
                co_return;
            }
            co_await storage()->saveDomainSubscription(mapped);
            ref().read(subscriptionInfoProvider.notifier()).setState(mapped);
            subscription = mapped;
        } catch (...) {
            signInLog.warning(QStringLiteral("获取订阅信息失败: ") + boardErrorText(std::current_exception()));
        }
        if (!*guard || generation != started) {
            co_return;
        }
        bool reimport = reimportProfile;
        // Both addresses must be known: a first address, or an answer without one, is no change. A
        // real change overrides reimportProfile = false, because the current profile was
        // downloaded from the old address.
        if (subscription && !previousUrl.isEmpty() && !subscription->subscribeUrl.isEmpty() &&
            subscription->subscribeUrl != previousUrl) {
            signInLog.info(QStringLiteral("[刷新] 订阅地址已变化(网页端重置?),强制重导"));
            reimport = true;
        }
        UserAuthState::Changes changes;
        // A record that could not be loaded is empty here, and copyWith reads that as unchanged,
        // so the state keeps the last known one.
        changes.userInfo = user;
        changes.subscriptionInfo = subscription;
        if (!silent) {
            changes.isLoading = false;
        }
        setState(state().copyWith(changes));
        signInLog.info(QStringLiteral("订阅信息已刷新"));
        if (!reimport) {
            signInLog.info(QStringLiteral("[刷新] 仅更新订阅元信息, 跳过 profile 重导 (reimportProfile=false)"));
        } else if (subscription && !subscription->subscribeUrl.isEmpty()) {
            const QString url = subscription->subscribeUrl;
            const ImportState import = ref().read(profileImportProvider);
            const bool sameUrl = import.currentUrl == url;
            // Prevents a second download of the same address within 30 seconds of a successful
            // one. A success at 100000 ms makes a refresh at 125000 ms skip the import, while one
            // at 131000 ms runs it. A changed address makes sameUrl false and is imported
            // regardless.
            const bool recentSuccess = sameUrl && import.lastSuccessMs && import.lastResult &&
                                       import.lastResult->succeeded &&
                                       Clock::instance().monotonicMs() - *import.lastSuccessMs < 30 * 1000;
            if (import.isImporting && sameUrl) {
                signInLog.info(QStringLiteral("[手动刷新] 同 URL import 正在进行，跳过重复触发（等它完成即可）"));
            } else if (recentSuccess) {
                signInLog.info(QStringLiteral("[手动刷新] 30s 内刚导入过同 URL，跳过重新下载"));
            } else {
                signInLog.info(QStringLiteral("[手动刷新] 开始导入订阅配置: ") + maskUrl(url));
                signInLog.info(QStringLiteral("[手动刷新] 使用强制刷新模式，跳过重复检测"));
                startImport(url, true, QStringLiteral("refresh subscription import"));
            }
        } else {
            signInLog.info(QStringLiteral("[手动刷新] 订阅链接为空，跳过导入"));
        }
    } catch (...) {
        const QString text = boardErrorText(std::current_exception());
        signInLog.error(QStringLiteral("刷新订阅信息出错: ") + text);
        if (*guard) {
            UserAuthState::Changes changes;
            changes.errorMessage = std::optional<QString>(scrubForUser(text));
            if (!silent) {
                changes.isLoading = false;
            }
            setState(state().copyWith(changes));
        }
    }
}

Task<void> BoardUserAuthNotifier::refreshSubscriptionInfoAfterPayment()
{
    // Differs from the normal refresh in that it leaves the remote configuration alone and always
    // imports when there is an address, without the 30-second check. A purchase can change what
    // stands behind an unchanged address, so a recent download does not count.
    if (!state().isAuthenticated) {
        co_return;
    }
    const auto guard = alive;
    setState(state().copyWith({.isLoading = true, .errorMessage = std::optional<QString>()}));
    signInLog.info(QStringLiteral("刷新订阅信息..."));
    try {
        ref().container().invalidate(getUserInfoProvider);
        ref().container().invalidate(getSubscriptionProvider);
        std::optional<DomainUser> user;
        try {
            const DomainUser mapped = mapUser(co_await awaitSettled(ref().container(), getUserInfoProvider));
            if (!*guard) {
                co_return;
            }
            co_await storage()->saveDomainUser(mapped);
            if (*guard) {
                ref().read(userInfoProvider.notifier()).setState(mapped);
            }
            // Kept only when both the fetch and the save succeeded; after an exception it stays
            // empty and the state keeps its previous user.
            user = mapped;
        } catch (...) {
            signInLog.warning(QStringLiteral("获取用户详细信息失败: ") + boardErrorText(std::current_exception()));
        }
        // Signed out or shut down while the user record was read: the container is gone with this notifier.
        if (!*guard) {
            co_return;
        }
        std::optional<DomainSubscription> subscription;
        try {
            const DomainSubscription mapped =
                mapSubscription(co_await awaitSettled(ref().container(), getSubscriptionProvider));
            if (!*guard) {
                co_return;
            }
            co_await storage()->saveDomainSubscription(mapped);
            if (*guard) {
                ref().read(subscriptionInfoProvider.notifier()).setState(mapped);
            }
            subscription = mapped;
        } catch (...) {
            signInLog.warning(QStringLiteral("获取订阅信息失败: ") + boardErrorText(std::current_exception()));
        }
        if (!*guard) {
            co_return;
        }
        setState(state().copyWith({.isLoading = false, .userInfo = user, .subscriptionInfo = subscription}));
        signInLog.info(QStringLiteral("订阅信息已刷新"));
        if (subscription && !subscription->subscribeUrl.isEmpty()) {
            signInLog.info(QStringLiteral("[支付成功] 开始重新导入订阅配置: ") + maskUrl(subscription->subscribeUrl));
            signInLog.info(QStringLiteral("[支付成功] 使用强制刷新模式，跳过重复检测"));
            startImport(subscription->subscribeUrl, true, QStringLiteral("paid subscription import"));
        } else {
            signInLog.info(QStringLiteral("[支付成功] 订阅链接为空，跳过重新导入"));
        }
    } catch (...) {
        const QString text = boardErrorText(std::current_exception());
        signInLog.error(QStringLiteral("刷新订阅信息出错: ") + text);
        if (*guard) {
            setState(
                state().copyWith({.isLoading = false, .errorMessage = std::optional<QString>(scrubForUser(text))}));
        }
    }
}

Task<void> BoardUserAuthNotifier::refreshUserInfo()
{
    // Updates the user record only and leaves loading flag and error message alone; a failure is
    // logged, and the previous record stays in place.
    if (!state().isAuthenticated) {
        co_return;
    }
    const auto guard = alive;
    signInLog.info(QStringLiteral("刷新用户详细信息..."));
    try {
        ref().container().invalidate(getUserInfoProvider);
        const DomainUser user = mapUser(co_await awaitSettled(ref().container(), getUserInfoProvider));
        if (!*guard) {
            co_return;
        }
        co_await storage()->saveDomainUser(user);
        if (!*guard) {
            co_return;
        }
        ref().read(userInfoProvider.notifier()).setState(user);
        setState(state().copyWith({.userInfo = user}));
        signInLog.info(QStringLiteral("用户详细信息已刷新"));
    } catch (...) {
        signInLog.warning(QStringLiteral("刷新用户详细信息出错: ") + boardErrorText(std::current_exception()));
    }
}

// ---- Sign-out ----

Task<void> BoardUserAuthNotifier::handleTokenExpired()
{
    // Several refused requests can announce the same expiry, and the first one runs the sign-out.
    // The flag is set before the first await, so no second call can slip in between, and it is
    // cleared even if the sign-out throws.
    if (tokenExpiryHandling) {
        co_return;
    }
    tokenExpiryHandling = true;
    const auto guard = alive;
    signInLog.info(QStringLiteral("处理token过期，执行完整账户清理"));
    try {
        co_await logout(true);
    } catch (...) {
        if (*guard) {
            tokenExpiryHandling = false;
        }
        throw;
    }
    if (*guard) {
        tokenExpiryHandling = false;
    }
}

Task<void> BoardUserAuthNotifier::signOutRefusedSession()
{
    if (tokenExpiryHandling) {
        // The sign-out of this expiry is running; it tells the user once.
        co_return;
    }
    const auto guard = alive;
    // Awaited, so the notice comes only after the clean-up, and only if the state is really signed
    // out. The ports are read after the check because that needs the living notifier.
    co_await handleTokenExpired();
    // Without a word the login page would just be back: the user learns that the session ended, not they.
    if (*guard && !state().isAuthenticated) {
        ports().tellSessionExpired();
    }
}

Task<void> BoardUserAuthNotifier::logout(bool tokenExpired)
{
    const auto guard = alive;
    // The hooks and the container are fetched before the first await, so the steps below need no
    // member for them after a suspension.
    const SignInPorts p = ports();
    ProviderContainer &container = ref().container();
    // 1, 2
    signInLog.info(tokenExpired ? QStringLiteral("因token过期，清理账户数据") : QStringLiteral("用户登出"));
    // Makes refreshes that are still waiting for an answer discard it. It has to happen before the
    // first await, or one of them could save the old account's data between two steps.
    ++generation;
    // 3
    subscriptionGuardService().stopGuard();
    // 4
    try {
        // Stopped before the profiles are deleted in step 17, so that a running import does not
        // add the old subscription again afterwards. The next successful login lifts the
        // cancellation.
        container.read(profileImportProvider.notifier()).cancelImport();
    } catch (...) {
        signInLog.warning(QStringLiteral("logout: cancelImport 失败 (忽略): ") +
                          boardErrorText(std::current_exception()));
    }
    // 5
    try {
        autoLatencyService().clearCacheOnLogout();
    } catch (...) {
        signInLog.warning(QStringLiteral("logout: clearCacheOnLogout 失败 (忽略): ") +
                          boardErrorText(std::current_exception()));
    }
    // 6
    try {
        if (p.clearNoticeUserState) {
            co_await p.clearNoticeUserState();
        }
    } catch (...) {
        signInLog.warning(QStringLiteral("logout: clearNoticeUserStateOnLogout 失败 (忽略): ") +
                          boardErrorText(std::current_exception()));
    }
    // 7: the connection ends before the token and the profiles go.
    try {
        if (p.isConnected()) {
            signInLog.info(QStringLiteral("登出前断开连接"));
            co_await p.disconnect();
        }
    } catch (...) {
        signInLog.error(QStringLiteral("登出断开连接失败: ") + boardErrorText(std::current_exception()));
    }
    // Disconnected is not enough: the core's mixed port would still forward for anyone on this machine. A signed-out
    // client keeps no core; the next sign-in's import starts one again.
    try {
        signInLog.info(QStringLiteral("登出: 停止内核"));
        co_await p.stopCore();
    } catch (...) {
        signInLog.error(QStringLiteral("登出停止内核失败: ") + boardErrorText(std::current_exception()));
    }
    // 8
    try {
        // The panel is told while the token still exists, so this stands before the stored token
        // is deleted. A panel that cannot be reached must not keep the user signed in, so a
        // failure is logged and the local clean-up goes on.
        boardsdk::BoardSDK &current = p.sdk();
        if (current.isInitialized()) {
            co_await current.logout();
        } else {
            signInLog.warning(QStringLiteral("logout: SDK 未初始化,跳过服务端登出,只清本地"));
        }
    } catch (...) {
        signInLog.warning(QStringLiteral("logout: 服务端登出失败(忽略,继续清本地): ") +
                          boardErrorText(std::current_exception()));
    }
    // 9, 10
    co_await p.deletePersistedToken();
    // The account storage is optional here, as in the subscription fallback: it is asked for only
    // when it is cached or installed.
    if (storageService || container.read(storageProvider)) {
        co_await storage()->clearAuthData();
    }
    // 11
    try {
        container.read(ossModeManagerProvider)->clearMode();
    } catch (...) {
        // Forgetting the mode is best-effort: the next login looks it up again.
    }
    // 12
    try {
        // After step 8, which still needs the SDK. The next login then waits in ensureSdk until
        // one is ready again.
        p.invalidateSdk();
    } catch (...) {
        signInLog.warning(QStringLiteral("logout: invalidate boardSdkProvider 失败 (忽略): ") +
                          boardErrorText(std::current_exception()));
    }
    // 13
    co_await p.clearRacingCache();
    // 14
    try {
        co_await clearSubscribeUrlPool(container);
    } catch (...) {
        signInLog.warning(QStringLiteral("清理订阅 URL Pool 失败（不影响登出）: ") +
                          boardErrorText(std::current_exception()));
    }
    // 15
    try {
        signInLog.info(QStringLiteral("清除 Clash 内存数据（节点/延迟）"));
        container.read(groupsProvider.notifier()).setValue({});
        container.read(delayDataSourceProvider.notifier()).setValue({});
    } catch (...) {
        signInLog.error(QStringLiteral("清除 Clash 内存数据失败: ") + boardErrorText(std::current_exception()));
    }
    // 16
    container.read(userInfoProvider.notifier()).setState(std::nullopt);
    // Cleared here as well as in the final state, because screens read these two providers on
    // their own.
    container.read(subscriptionInfoProvider.notifier()).setState(std::nullopt);
    // 17: subscription profiles go with their files; local ones stay, without what belonged to the account.
    try {
        signInLog.info(QStringLiteral("清理 Profile 数据"));
        // A copy of the list, so deleting profiles, which changes the provider's own list, does
        // not disturb the loop. The address decides: a profile that has one came from a
        // subscription and is deleted, one without is kept.
        const QList<models::Profile> profiles = container.read(profilesProvider);
        for (const models::Profile &profile : profiles) {
            if (!profile.url.isEmpty()) {
                co_await p.deleteProfile(profile.id);
            } else {
                container.read(profilesProvider.notifier()).updateProfile(profile.id, [](const models::Profile &old) {
                    models::Profile kept = old;
                    // Clears the remembered node selection, the update status and the usage data;
                    // name, file and other settings of the local profile stay as they are.
                    kept.selectedMap = {};
                    kept.isUpdating = false;
                    kept.lastUpdateDate = std::nullopt;
                    kept.subscriptionInfo = std::nullopt;
                    return kept;
                });
            }
        }
    } catch (...) {
        signInLog.error(QStringLiteral("清理 Profile 失败: ") + boardErrorText(std::current_exception()));
    }
    // 18
    try {
        // Comes after the core was stopped, since Windows normally refuses to delete a file that a
        // process still holds open. A file that does not exist is simply passed over.
        const QDir home(p.homeDir());
        for (const char *name : {"running_config.yaml", "cache.db"}) {
            const QString path = home.filePath(QString::fromLatin1(name));
            if (QFileInfo::exists(path)) {
                QFile::remove(path);
            }
        }
        removeSharedProxyProviders(p.sharedProxyProvidersDir(), p.homeDir());
    } catch (...) {
        signInLog.warning(QStringLiteral("清理运行配置失败(忽略): ") + boardErrorText(std::current_exception()));
    }
    // 19
    try {
        co_await container.read(proxyChainProvider.notifier()).clearSelectionOnLogout();
    } catch (...) {
        signInLog.warning(QStringLiteral("清理链式代理选择失败(忽略): ") + boardErrorText(std::current_exception()));
    }
    // 20
    try {
        container.read(userUIStateProvider.notifier()).setState(UIState{});
    } catch (...) {
        signInLog.error(QStringLiteral("重置 UIState 失败: ") + boardErrorText(std::current_exception()));
    }
    // 21
    try {
        // Runs after the profiles, the chain selection and the interface state were reset, so what
        // is written to disk is the cleaned state and not the old one.
        co_await p.savePreferences();
    } catch (...) {
        signInLog.error(QStringLiteral("保存配置失败: ") + boardErrorText(std::current_exception()));
    }
    // 22: published last, so screens see the sign-out once.
    if (*guard) {
        // Replaces the state as a whole, because copyWith cannot remove the email or the two
        // records.
        setState(UserAuthState::signedOut());
    }
    signInLog.info(QStringLiteral("登出完成，所有账户数据已清除"));
}

bool removeSharedProxyProviders(const QString &folder, const QString &dataRoot)
{
    // Deleting a folder with its contents: only our own, never through a link, never a relative or empty path.
    if (folder.isEmpty() || dataRoot.isEmpty()) {
        return false;
    }
    const QFileInfo target(folder);
    if (!target.isAbsolute() || !QDir::isAbsolutePath(dataRoot)) {
        return false;
    }
    // exists() follows a link and is false for one whose target is gone. Testing isSymLink as well
    // sends such a link on to the warning below instead of passing it off as a missing folder.
    if (!target.exists() && !target.isSymLink()) {
        return false;
    }
    if (target.isSymLink() || !target.isDir()) {
        signInLog.warning(QStringLiteral("共享 proxy-providers 目录不是普通目录，跳过删除"));
        return false;
    }
    // Canonical paths have links and ".." resolved, so a folder reached through a linked parent is
    // compared by its real place. An empty result means that the path could not be resolved, and
    // nothing is deleted.
    const QString root = QFileInfo(dataRoot).canonicalFilePath();
    const QString resolved = target.canonicalFilePath();
    // The added slash makes this a test for a folder below the root and not for a common prefix:
    // with root "C:/data", "C:/data/providers" passes and "C:/database" does not. The root itself
    // is refused, as deleting it would remove all application data.
    if (root.isEmpty() || resolved.isEmpty() || resolved == root || !resolved.startsWith(root + u'/')) {
        signInLog.warning(QStringLiteral("共享 proxy-providers 目录不在应用数据目录内，跳过删除"));
        return false;
    }
    // True only if the folder and everything in it were removed; entries deleted before a failure
    // stay deleted.
    return QDir(resolved).removeRecursively();
}

const StateProvider<UIState> userUIStateProvider{UIState{}};

// The user record that the screens read. It starts empty, is filled from the cache and then from
// the panel, and is emptied at sign-out.
const StateProvider<std::optional<DomainUser>> userInfoProvider{std::optional<DomainUser>{}};

// Written by the panel refreshes and also by the profile fallback, so its quota may come from
// either.
const StateProvider<std::optional<DomainSubscription>> subscriptionInfoProvider{std::optional<DomainSubscription>{}};

// Must be set before the notifier is first built, because build reads it once; left at false, the
// application starts on the login page.
const StateProvider<bool> initialTokenProvider{false};

// Empty hooks are the normal case, and ports() completes them at each use. A hook installed here
// replaces the default for that one effect.
const StateProvider<SignInPorts> signInPortsProvider{SignInPorts{}};

// Kept alive without listeners, because the session, its expiry handling and the running
// coroutines must survive a change of screen.
const NotifierProvider<BoardUserAuthNotifier> boardUserAuthProvider{Lifetime::KeepAlive};

} // namespace vesk::account
