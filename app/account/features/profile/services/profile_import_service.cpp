#include "account/features/profile/services/profile_import_service.h"

#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "account/features/subscription/utils/transport_failure.h"
#include "account/security/encrypted_profile_files.h"
#include "common/app_localizations.h"
#include "common/app_path.h"
#include "core/core_error.h"
#include "core/network_transition_gate.h"
#include "core/profile_sanity.h"
#include "log/crash_reporter.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/node_favorites.h"

#include <utility>

namespace vesk::account {

namespace {

const FileLogger logger(QStringLiteral("profile_import_service"));

// A plain error with a message: its text is "Exception: " and the message, as the classification expects.
class ImportError : public NamedException {
public:
    explicit ImportError(const QString &message) : NamedException("Exception", message) {}
};

ProfileImportPorts &installedPorts()
{
    static ProfileImportPorts ports;
    return ports;
}

QString textOf(std::exception_ptr error)
{
    return describeError(error);
}

QString elapsedSince(qint64 startedMs)
{
    return QString::number(Clock::instance().monotonicMs() - startedMs);
}

QString labelOrId(const models::Profile &profile)
{
    return profile.label.value_or(profile.id);
}

// The wording the classification reads: time-outs, socket and HTTP failures keep their kind in the text.
ImportError downloadFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException &e) {
        return ImportError(QStringLiteral("下载超时: ") + QString::fromUtf8(e.what()));
    } catch (const SocketException &e) {
        return ImportError(QStringLiteral("网络连接失败: ") + e.message());
    } catch (const HttpClientException &e) {
        return ImportError(QStringLiteral("HTTP请求失败: ") + e.message());
    } catch (...) {
        const QString text = textOf(error);
        if (text.contains(QStringLiteral("validateConfig"))) {
            return ImportError(QStringLiteral("配置文件格式错误: ") + text);
        }
        return ImportError(QStringLiteral("下载配置失败: ") + text);
    }
}

} // namespace

QString importErrorTypeName(ImportErrorType type)
{
    switch (type) {
    case ImportErrorType::networkError:
        return QStringLiteral("networkError");
    case ImportErrorType::downloadError:
        return QStringLiteral("downloadError");
    case ImportErrorType::validationError:
        return QStringLiteral("validationError");
    case ImportErrorType::storageError:
        return QStringLiteral("storageError");
    case ImportErrorType::unknownError:
        break;
    }
    return QStringLiteral("unknownError");
}

ImportErrorType classifyImportError(const QString &errorText)
{
    struct Rule {
        const char16_t *needle;
        ImportErrorType type;
    };
    static const Rule rules[] = {
        {u"timeout", ImportErrorType::networkError},
        {u"连接失败", ImportErrorType::networkError},
        {u"network", ImportErrorType::networkError},
        {u"下载", ImportErrorType::downloadError},
        {u"http", ImportErrorType::downloadError},
        {u"响应", ImportErrorType::downloadError},
        {u"validateconfig", ImportErrorType::validationError},
        {u"格式错误", ImportErrorType::validationError},
        {u"解析", ImportErrorType::validationError},
        {u"配置文件格式错误", ImportErrorType::validationError},
        {u"clash配置", ImportErrorType::validationError},
        {u"invalid config", ImportErrorType::validationError},
        {u"存储", ImportErrorType::storageError},
        {u"文件", ImportErrorType::storageError},
        {u"保存", ImportErrorType::storageError},
    };
    const QString lower = errorText.toLower();
    for (const Rule &rule : rules) {
        if (lower.contains(QString::fromUtf16(rule.needle))) {
            return rule.type;
        }
    }
    return ImportErrorType::unknownError;
}

QString userFriendlyImportMessage(const QString &errorText, ImportErrorType type)
{
    const bool badHeader = errorText.contains(QStringLiteral("Invalid HTTP header field value"));
    const bool badFormat = errorText.contains(QStringLiteral("FormatException"));
    switch (type) {
    case ImportErrorType::networkError:
        return QStringLiteral("网络连接失败，请检查网络设置后重试");
    case ImportErrorType::downloadError:
        if (badHeader) {
            return QStringLiteral("配置文件下载失败：HTTP请求头格式错误，请稍后重试");
        }
        if (badFormat) {
            return QStringLiteral("配置文件下载失败：请求格式错误，请稍后重试");
        }
        return QStringLiteral("配置文件下载失败，请检查订阅链接是否正确");
    case ImportErrorType::validationError:
        return QStringLiteral("配置文件格式验证失败，请联系服务提供商检查配置格式");
    case ImportErrorType::storageError:
        return QStringLiteral("保存配置失败，请检查存储空间");
    case ImportErrorType::unknownError:
        break;
    }
    if (badHeader || badFormat) {
        return QStringLiteral("导入失败：应用配置错误，请稍后重试或重启应用");
    }
    return QStringLiteral("导入失败，请稍后重试或联系技术支持");
}

void setProfileImportPorts(ProfileImportPorts ports)
{
    installedPorts() = std::move(ports);
}

const ProfileImportPorts &profileImportPorts()
{
    return installedPorts();
}

BoardProfileImportService::BoardProfileImportService(ProviderContainer &ref, ProfileImportPorts ports)
    : ref(ref), ports(std::move(ports))
{
}

NetworkTransitionGate &BoardProfileImportService::gate() const
{
    return ports.gate ? *ports.gate : NetworkTransitionGate::instance();
}

bool BoardProfileImportService::isTransportError(std::exception_ptr error)
{
    // An error that wrapped the download's failure still names it in its text.
    return isTransportFailure(error,
                              {.textMarkers = {QStringLiteral("SocketException"), QStringLiteral("TimeoutException"),
                                               QStringLiteral("HandshakeException"), QStringLiteral("网络连接失败"),
                                               QStringLiteral("下载超时")}});
}

models::Profile BoardProfileImportService::inheritUserState(const models::Profile &next,
                                                            const std::optional<models::Profile> &old)
{
    if (!old) {
        return next;
    }
    models::Profile out = next;
    out.autoUpdate = old->autoUpdate;
    out.autoUpdateDuration = old->autoUpdateDuration;
    out.currentGroupName = next.currentGroupName ? next.currentGroupName : old->currentGroupName;
    out.selectedMap = next.selectedMap.isEmpty() ? old->selectedMap : next.selectedMap;
    out.unfoldSet = next.unfoldSet.isEmpty() ? old->unfoldSet : next.unfoldSet;
    out.overrideData = next.overrideData == models::OverrideData{} ? old->overrideData : next.overrideData;
    out.isUpdating = false;
    return out;
}

Task<ImportResult> BoardProfileImportService::importSubscription(QString url, std::function<bool()> isCancelled,
                                                                 ProgressCallback onProgress)
{
    const AppLocalizations texts;
    if (running.contains(url)) {
        co_return ImportResult::failure(texts.impInProgressWait());
    }
    running.insert(url);
    std::exception_ptr failure;
    std::optional<ImportResult> result;
    try {
        Task<ImportResult> importing = importWithRetry(url, std::move(isCancelled), std::move(onProgress));
        result = co_await importing;
    } catch (...) {
        failure = std::current_exception();
    }
    running.remove(url);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *result;
}

Task<ImportResult> BoardProfileImportService::importWithRetry(QString url, std::function<bool()> isCancelled,
                                                              ProgressCallback onProgress)
{
    const AppLocalizations texts;

    const auto report = [&onProgress](ImportStatus status, const QString &text) {
        if (onProgress) {
            onProgress(status, text);
        }
    };
    const qint64 startedMs = Clock::instance().monotonicMs();
    quint64 generation = gate().generation();
    bool retried = false;
    for (;;) {
        std::exception_ptr failure;
        try {
            Task<void> running = attempt(url, isCancelled, onProgress);
            co_await running;
            logger.info(QStringLiteral("订阅配置导入成功，耗时: ") + elapsedSince(startedMs) + QStringLiteral("ms"));
            co_return ImportResult::success();
        } catch (const ImportCancelled &) {
            logger.info(QStringLiteral("import 被取消 (logout), 跳过写盘"));
            co_return ImportResult::failure(texts.impCanceled());
        } catch (...) {
            failure = std::current_exception();
        }
        const QString text = textOf(failure);
        logger.error(QStringLiteral("订阅配置导入失败"), text);
        const ImportErrorType type = classifyImportError(text);
        const QString userText = userFriendlyImportMessage(text, type);
        report(ImportStatus::failed, userText);
        const bool transition = gate().generation() != generation;
        const bool transportish = type == ImportErrorType::networkError || type == ImportErrorType::downloadError;
        if (!retried && transition && transportish) {
            logger.warning(QStringLiteral("导入失败发生在数据通路重建期间,等稳定后重试一次"));
            co_await gate().waitUntilSettled();
            generation = gate().generation();
            retried = true;
            continue;
        }
        if (transportish || type == ImportErrorType::validationError) {
            QString detail = importErrorTypeName(type);
            if (transition) {
                detail += QStringLiteral("|core_transition");
                if (retried) {
                    detail += QStringLiteral("|retried");
                }
            }
            if (ports.reportIssue) {
                ports.reportIssue(QStringLiteral("subscription_import_failed"), detail);
            } else {
                CrashReporter::reportIssue(QStringLiteral("subscription_import_failed"), detail);
            }
        }
        co_return ImportResult::failure(userText);
    }
}

Task<void> BoardProfileImportService::attempt(QString url, std::function<bool()> isCancelled,
                                              ProgressCallback onProgress)
{
    const AppLocalizations texts;
    const auto report = [&onProgress](ImportStatus status, const QString &text) {
        if (onProgress) {
            onProgress(status, text);
        }
    };
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };

    logger.info(QStringLiteral("开始导入订阅配置: ") + maskUrl(url) + QStringLiteral(", useRace=true"));
    if (co_await gate().waitUntilSettled()) {
        logger.info(QStringLiteral("数据通路重建中,已等待稳定后再下载"));
    }
    report(ImportStatus::downloading, texts.impStepDownloading());
    const std::optional<models::Profile> old = ref.read(currentProfileProvider);

    Task<models::Profile> downloading = downloadAndValidateProfile(url);
    const models::Profile downloaded = co_await downloading;

    std::optional<QString> content;
    try {
        if (ports.profileFile && ports.readProfileText) {
            Task<QString> reading = ports.readProfileText(ports.profileFile(downloaded));
            content = co_await reading;
        }
    } catch (...) {
        // Unreadable here means the core will say more when the profile is applied.
        content.reset();
    }
    if (content && !content->trimmed().isEmpty() && !configHasRealNodes(*content)) {
        throw ImportError(
            QStringLiteral("订阅返回的配置无有效节点(proxies/proxy-providers 均空或仅剩兜底),已保留原有配置"));
    }
    report(ImportStatus::validating, texts.impStepValidating());
    if (cancelled()) {
        throw ImportCancelled();
    }

    const models::Profile inherited = inheritUserState(downloaded, old);
    if (ports.inheritFavorites) {
        Task<void> copying = ports.inheritFavorites(old ? std::optional<QString>(old->id) : std::nullopt, inherited.id);
        co_await copying;
    }
    report(ImportStatus::adding, texts.impStepApplying());
    Task<void> adding = addProfile(inherited, isCancelled);
    co_await adding;
    report(ImportStatus::cleaning, texts.impStepCleaning());
    cleanOldUrlProfilesExcept(inherited.id);
    report(ImportStatus::success, texts.impSuccess());
}

Task<models::Profile> BoardProfileImportService::downloadAndValidateProfile(QString url)
{
    const qint64 startedMs = Clock::instance().monotonicMs();
    const auto stamp = [startedMs](const QString &symbol) {
        return symbol + QStringLiteral(" [") + elapsedSince(startedMs) + QStringLiteral("ms] ");
    };
    logger.info(QStringLiteral("🚀 [0ms] 开始下载配置: ") + maskUrl(url) + QStringLiteral(", useRace=true"));
    std::exception_ptr failure;
    try {
        const bool preferEncrypt =
            ports.preferEncrypt ? ports.preferEncrypt() : ConfigFileLoaderHelper::getPreferEncrypt();
        if (preferEncrypt && SubscriptionUrlHelper::isEncryptedSubscriptionUrl(url)) {
            logger.info(stamp(QStringLiteral("🔐")) + QStringLiteral("检测到加密订阅URL，使用加密解密服务"));
            Task<models::Profile> encrypted = downloadEncryptedProfile(url);
            co_return co_await encrypted;
        }
        QString socks;
        try {
            socks = ports.apiProxyUrl ? ports.apiProxyUrl() : BoardConfig::apiProxyUrl();
        } catch (...) {
            // Without an installed configuration there is no SOCKS5 fallback to offer.
            socks.clear();
        }
        if (!socks.isEmpty()) {
            logger.info(stamp(QStringLiteral("🛡")) +
                        QStringLiteral("内置代理已配，订阅下载策略: 直连优先 + 失败兜底走 SOCKS5"));
        }

        std::exception_ptr poolFailure;
        try {
            if (ports.pool) {
                const std::shared_ptr<SubscriptionPoolAccess> pool = co_await ports.pool();
                if (pool) {
                    pool->adoptSubscription(url);
                    if (pool->hasUrls()) {
                        logger.info(stamp(QStringLiteral("🏁")) + QStringLiteral("使用 Pool 竞速下载"));
                        Task<PoolWinner> racing = pool->raceDownload(socks);
                        const PoolWinner winner = co_await racing;
                        std::exception_ptr materializeFailure;
                        try {
                            Task<models::Profile> writing = materializeProfile(winner);
                            const models::Profile profile = co_await writing;
                            logger.info(stamp(QStringLiteral("✅")) + QStringLiteral("竞速下载完成: ") +
                                        labelOrId(profile) + QStringLiteral(", 用 ") + maskUrl(winner.url));
                            co_return profile;
                        } catch (...) {
                            materializeFailure = std::current_exception();
                        }
                        pool->reportContentInvalid(winner.url);
                        std::rethrow_exception(materializeFailure);
                    }
                    logger.info(QStringLiteral("Pool discover 后仍无 URL, fallthrough 原始 URL"));
                }
            }
        } catch (...) {
            poolFailure = std::current_exception();
        }
        if (poolFailure) {
            logger.warning(QStringLiteral("竞速下载失败，降级到原始 URL: ") + textOf(poolFailure));
        }

        logger.info(stamp(QStringLiteral("📄")) + QStringLiteral("开始 HTTP 下载（直连，90s超时）..."));
        Task<models::Profile> direct =
            downloadDirect(url, socks.isEmpty() ? std::nullopt : std::optional<QString>(socks), startedMs);
        const models::Profile profile = co_await direct;
        logger.info(stamp(QStringLiteral("✅")) + QStringLiteral("配置下载完成: ") + labelOrId(profile));
        co_return profile;
    } catch (...) {
        failure = std::current_exception();
    }
    throw downloadFailure(failure);
}

Task<models::Profile> BoardProfileImportService::downloadOnce(QString url, std::optional<QString> socks)
{
    if (!ports.downloadSubscription) {
        throw ImportError(QStringLiteral("订阅下载不可用"));
    }
    bool banned = false;
    std::optional<qint64> expiredAt;
    try {
        banned = ports.userBanned && ports.userBanned();
        expiredAt = ports.subscriptionExpiredAt ? ports.subscriptionExpiredAt() : std::nullopt;
    } catch (...) {
        // Unknown account data: the download classifies the answer on its own.
    }
    Task<models::Profile> limited = withTimeout(ports.downloadSubscription(url, banned, expiredAt, socks),
                                                kDownloadLimit, QStringLiteral("下载超时"));
    co_return co_await limited;
}

Task<models::Profile> BoardProfileImportService::downloadDirect(QString url, std::optional<QString> socks,
                                                                qint64 startedMs)
{
    std::exception_ptr first;
    try {
        Task<models::Profile> once = downloadOnce(url, socks);
        co_return co_await once;
    } catch (...) {
        first = std::current_exception();
    }
    if (!isTransportError(first)) {
        std::rethrow_exception(first);
    }
    QStringList copies;
    if (ports.mirrorOnOrigins) {
        copies = ports.mirrorOnOrigins(url, ports.reachableOrigins ? ports.reachableOrigins() : QStringList{});
    }
    if (copies.isEmpty()) {
        std::rethrow_exception(first);
    }
    logger.warning(QStringLiteral("🪞 [") + elapsedSince(startedMs) + QStringLiteral("ms] 直连订阅失败(") +
                   textOf(first) + QStringLiteral(")，改用 ") + QString::number(copies.size()) +
                   QStringLiteral(" 个已实测可达的面板站点重试"));
    for (const QString &copy : std::as_const(copies)) {
        std::exception_ptr failed;
        try {
            Task<models::Profile> once = downloadOnce(copy, socks);
            models::Profile profile = co_await once;
            logger.info(QStringLiteral("🪞 镜像站点取订阅成功: ") + maskUrl(copy));
            co_return profile;
        } catch (...) {
            failed = std::current_exception();
        }
        logger.warning(QStringLiteral("  镜像失败 ") + maskUrl(copy) + QStringLiteral(": ") + textOf(failed));
    }
    std::rethrow_exception(first);
}

Task<models::Profile> BoardProfileImportService::materializeProfile(PoolWinner winner)
{
    models::Profile profile = models::Profile::normal(winner.url, Clock::instance().now().toMSecsSinceEpoch());
    if (!ports.profileFile || !ports.writeProfileText) {
        throw ImportError(QStringLiteral("配置文件无法写入"));
    }
    Task<void> writing = ports.writeProfileText(ports.profileFile(profile), winner.content);
    co_await writing;
    profile.label = winner.fileName ? winner.fileName : std::optional<QString>(profile.id);
    profile.lastUpdateDate = Clock::instance().now();
    profile.subscriptionInfo = winner.subscriptionInfo;
    co_return profile;
}

Task<models::Profile> BoardProfileImportService::downloadEncryptedProfile(QString url)
{
    std::exception_ptr failure;
    try {
        logger.info(QStringLiteral("📦 开始下载加密订阅配置流程"));
        const bool preferEncrypt =
            ports.preferEncrypt ? ports.preferEncrypt() : ConfigFileLoaderHelper::getPreferEncrypt();
        logger.info(QStringLiteral("📝 本地配置: preferEncrypt=") +
                    (preferEncrypt ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" (竞速: ") +
                    (preferEncrypt ? QStringLiteral("启用") : QStringLiteral("禁用")) + QStringLiteral(")"));
        if (!ports.getSubscriptionSmart) {
            throw ImportError(QStringLiteral("加密订阅服务不可用"));
        }
        const auto ask = [this, preferEncrypt](std::optional<QString> token) {
            return ports.getSubscriptionSmart(std::move(token), preferEncrypt, preferEncrypt);
        };
        const auto tokenOrFail = [&url](const QString &failText) {
            const std::optional<QString> token = SubscriptionUrlHelper::extractTokenFromUrl(url);
            if (!token) {
                throw ImportError(failText + maskUrl(url));
            }
            logger.debug(QStringLiteral("从URL提取token, 长度: ") + QString::number(token->size()));
            return *token;
        };

        EncryptedSubscriptionAnswer answer;
        std::exception_ptr loginFailure;
        try {
            Task<EncryptedSubscriptionAnswer> asking = ask(std::nullopt);
            answer = co_await asking;
            if (answer.success) {
                logger.info(QStringLiteral("✅ 成功从登录数据获取订阅"));
            } else {
                logger.warning(QStringLiteral("⚠️ 从登录数据获取失败，尝试从URL提取token: ") +
                               answer.error.value_or(QString()));
                const QString token = tokenOrFail(QStringLiteral("无法从URL中提取token且登录数据获取失败: "));
                Task<EncryptedSubscriptionAnswer> again = ask(token);
                answer = co_await again;
            }
        } catch (...) {
            loginFailure = std::current_exception();
        }
        if (loginFailure) {
            logger.warning(QStringLiteral("⚠️ 登录方式失败，fallback到URL解析"), textOf(loginFailure));
            const QString token = tokenOrFail(QStringLiteral("所有token获取方式都失败: "));
            Task<EncryptedSubscriptionAnswer> fallback = ask(token);
            answer = co_await fallback;
        }
        if (!answer.success) {
            throw ImportError(QStringLiteral("加密订阅获取失败: ") + answer.error.value_or(QString()));
        }
        logger.info(QStringLiteral("🎉 加密订阅获取成功！加密模式: ") +
                    (answer.encryption ? QStringLiteral("true") : QStringLiteral("false")));
        if (answer.keyUsed) {
            logger.debug(QStringLiteral("解密使用了密钥 (长度 ") + QString::number(answer.keyUsed->size()) +
                         QStringLiteral(")"));
        }
        if (answer.data.trimmed().isEmpty()) {
            throw ImportError(QStringLiteral("解密后的配置内容为空"));
        }
        models::Profile profile = models::Profile::normal(url, Clock::instance().now().toMSecsSinceEpoch());
        if (!ports.profileFile || !ports.writeProfileText) {
            throw ImportError(QStringLiteral("配置文件无法写入"));
        }
        Task<void> writing = ports.writeProfileText(ports.profileFile(profile), answer.data);
        co_await writing;
        profile.lastUpdateDate = Clock::instance().now();
        logger.info(QStringLiteral("✅ 加密配置内容已写入，格式验证由 applyProfile 阶段完成"));
        profile.subscriptionInfo = answer.subscriptionInfo && !answer.subscriptionInfo->isEmpty()
                                       ? models::SubscriptionInfo::formHString(*answer.subscriptionInfo)
                                       : models::SubscriptionInfo{};
        co_return profile;
    } catch (...) {
        failure = std::current_exception();
    }
    logger.error(QStringLiteral("💥 加密配置下载失败"), textOf(failure));
    throw ImportError(QStringLiteral("加密订阅处理失败: ") + textOf(failure));
}

Task<void> BoardProfileImportService::applyWithin(std::chrono::seconds limit, QString timeoutLog)
{
    if (!ports.applyProfile) {
        co_return;
    }
    try {
        Task<void> applying = withTimeout(ports.applyProfile(), limit, QStringLiteral("applyProfile"));
        co_await applying;
    } catch (const TimeoutException &) {
        logger.warning(timeoutLog);
    }
}

Task<void> BoardProfileImportService::addProfile(models::Profile profile, std::function<bool()> isCancelled)
{
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    // A sign-out while the favourites were copied: the previous account's profile is never added.
    if (cancelled()) {
        throw ImportCancelled();
    }
    ref.read(profilesProvider.notifier()).setProfile(profile);
    if (ports.setApplyingImport) {
        ports.setApplyingImport(true);
    }
    std::exception_ptr failure;
    try {
        const std::optional<QString> previousId = ref.read(currentProfileIdProvider);
        ref.read(currentProfileIdProvider.notifier()).setValue(profile.id);

        std::exception_ptr applyFailure;
        bool cancelledBeforeApply = false;
        try {
            Task<void> first =
                applyWithin(kApplyLimit, QStringLiteral("⚠️ applyProfile 超时(30s)，继续执行"));
            co_await first;
            if (ref.read(groupsProvider).isEmpty()) {
                logger.warning(QStringLiteral("⚠️ applyProfile 完成但 groups 为空，尝试延迟重试..."));
                co_await sleepFor(kEmptyGroupsRetry);
                if (cancelled()) {
                    cancelledBeforeApply = true;
                } else {
                    Task<void> second =
                        applyWithin(kApplyLimit, QStringLiteral("⚠️ applyProfile 重试超时(30s)"));
                    co_await second;
                }
            }
        } catch (...) {
            applyFailure = std::current_exception();
        }

        const auto rollBack = [&]() -> Task<void> {
            try {
                ref.read(currentProfileIdProvider.notifier()).setValue(previousId);
                ref.read(profilesProvider.notifier()).deleteProfileById(profile.id);
                if (ports.clearEffect) {
                    Task<void> clearing = ports.clearEffect(profile.id);
                    co_await clearing;
                }
                logger.info(QStringLiteral("↩️ 已回滚 currentProfileId → ") + previousId.value_or(QString()) +
                            QStringLiteral(",并移除坏 profile ") + profile.id);
            } catch (...) {
                logger.warning(QStringLiteral("回滚导入失败态时出错(忽略,不掩盖原始错误)"),
                               textOf(std::current_exception()));
            }
        };
        if (cancelledBeforeApply) {
            co_await rollBack();
            throw ImportCancelled();
        }
        if (applyFailure) {
            const QString text = textOf(applyFailure);
            logger.error(QStringLiteral("❌ applyProfile 失败"), text);
            if (isProfileRejectedByCore(applyFailure)) {
                co_await rollBack();
            } else {
                logger.warning(
                    QStringLiteral("⚠️ 失败与订阅内容无关(内核/环境问题),保留 profile ") +
                    profile.id + QStringLiteral(",不回滚"));
            }
            throw ImportError(QStringLiteral("applyProfile 失败: ") + text);
        }
    } catch (const ImportCancelled &) {
        failure = std::current_exception();
    } catch (...) {
        failure =
            std::make_exception_ptr(ImportError(QStringLiteral("添加配置失败: ") + textOf(std::current_exception())));
    }
    if (ports.setApplyingImport) {
        ports.setApplyingImport(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void BoardProfileImportService::cleanOldUrlProfilesExcept(const QString &keepId)
{
    try {
        const QList<models::Profile> profiles = ref.read(profilesProvider);
        int removed = 0;
        for (const models::Profile &profile : profiles) {
            if (profile.url.isEmpty() || profile.id == keepId) {
                continue;
            }
            logger.debug(QStringLiteral("删除旧的URL配置: ") + labelOrId(profile));
            ref.read(profilesProvider.notifier()).deleteProfileById(profile.id);
            if (ports.clearEffect) {
                launch(QStringLiteral("clear old profile"), ports.clearEffect(profile.id));
            }
            ++removed;
        }
        logger.info(QStringLiteral("清理了 ") + QString::number(removed) + QStringLiteral(" 个旧的URL配置（保留: ") +
                    keepId + QStringLiteral("）"));
    } catch (...) {
        const QString text = textOf(std::current_exception());
        logger.warning(QStringLiteral("清理旧配置时出错"), text);
        throw ImportError(QStringLiteral("清理旧配置失败: ") + text);
    }
}

} // namespace vesk::account
