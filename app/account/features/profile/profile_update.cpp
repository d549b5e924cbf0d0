/*
 * Refreshes a subscription profile and stores the downloaded content in its encrypted file. update
 * settles which URL to use, fetches it and hands the bytes to saveFile, which decrypts them where
 * it can, refuses content without real nodes and only then writes through the shared file store.
 * What this needs to know about the signed-in user comes through replaceable hooks. Refusals are
 * thrown with the user's message as the whole error text, and a successful call returns the
 * profile with its new details for the caller to store.
 */
#include "account/features/profile/profile_update.h"

#include "account/common/board_decrypt_helper.h"
#include "account/config/board_config.h"
#include "account/features/subscription/services/subscription_downloader.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_crypto.h"
#include "account/security/profile_key.h"
#include "boardsdk/api/interfaces/subscription_api.h"
#include "boardsdk/board_sdk.h"
#include "common/app_localizations.h"
#include "common/app_path.h"
#include "common/yaml_to_json.h"
#include "core/profile_sanity.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace vesk::account {

namespace {

const FileLogger profileLogger(QStringLiteral("profile"));

// With these defaults no user token is known and no URL counts as a pool URL, so
// belongsToPanelSubscription answers false and update keeps the profile's own URL until one of
// those two hooks is replaced.
ProfileExtension::Hooks defaultHooks()
{
    ProfileExtension::Hooks h;
    h.panelSubscribeUrl = []() -> Task<QString> {
        const auto api = boardsdk::BoardSDK::instance().subscription();
        Task<QString> asking = api->getSubscribeUrl();
        co_return co_await asking;
    };
    h.socksFallbackUrl = [] { return BoardConfig::apiProxyUrl(); };
    h.userSubscriptionToken = [] { return std::optional<QString>(); };
    h.isPoolUrl = [](const QString &) { return false; };
    return h;
}

// The node check of a downloaded profile, run on a worker; a profile over the size caps is refused in the user's
// language, and the cap it passed goes to the log.
Task<bool> hasRealNodes(QString text)
{
    std::optional<QString> tooLarge;
    try {
        Task<bool> checking = configHasRealNodesOffThread(std::move(text));
        co_return co_await checking;
    } catch (const ProfileTooLargeException &e) {
        // Copied out because the exception object ends with its handler, while the log entry and
        // the throw come after it.
        tooLarge = e.detail();
    }
    profileLogger.warning(QStringLiteral("订阅配置过大,已拒绝覆盖,原有订阅保持不变"), *tooLarge);
    // Thrown rather than returned as false, so that saveFile can tell an oversized profile from
    // one without nodes. It also ends saveFile's branch for already encrypted bytes at once,
    // without a second attempt on the ordinary path.
    throw std::runtime_error(ProfileExtension::tooLargeMessage().toStdString());
}

} // namespace

EncryptedProfileFiles &subscriptionProfileFiles()
{
    static EncryptedProfileFiles files;
    return files;
}

QString subscriptionProfilePath(const models::Profile &profile)
{
    const auto path = AppPath::instance().getProfilePath(profile.id);
    if (!path) {
        throw ProfileFileException(path.error());
    }
    // check and readText take the path from AppPath themselves, so that a mere lookup creates no
    // folder.
    QDir().mkpath(QFileInfo(*path).absolutePath());
    return *path;
}

ProfileExtension::Hooks &ProfileExtension::hooks()
{
    // Filled from the defaults on first use. Callers get a reference to the live set, so an
    // assignment through it holds for later calls until resetHooks.
    static Hooks installed = defaultHooks();
    return installed;
}

void ProfileExtension::resetHooks()
{
    hooks() = defaultHooks();
}

QString ProfileExtension::noRealNodesMessage()
{
    return QStringLiteral(
        "订阅内容无有效节点(不是 clash 配置,或 proxies/proxy-providers 均为空),已拒绝覆盖,原有订阅保持不变");
}

QString ProfileExtension::tooLargeMessage()
{
    return AppLocalizations().subProfileTooLarge();
}

bool ProfileExtension::belongsToPanelSubscription(const QString &url)
{
    const Hooks &h = hooks();
    if (h.isPoolUrl && h.isPoolUrl(url)) {
        return true;
    }
    const std::optional<QString> own = h.userSubscriptionToken ? h.userSubscriptionToken() : std::nullopt;
    const std::optional<QString> stored = SubscriptionUrlHelper::extractTokenFromUrl(url);
    // Both tokens must be present before they are compared: two missing ones would count as equal,
    // and a third-party URL would then be replaced by the panel's.
    return own && !own->isEmpty() && stored && *stored == *own;
}

Task<models::Profile> ProfileExtension::update(models::Profile profile)
{
    QString url = profile.url;
    if (!url.isEmpty()) {
        if (belongsToPanelSubscription(url)) {
            try {
                // This hook is not tested for being empty as the others are: calling an empty
                // std::function throws std::bad_function_call, which the handler below treats like
                // a failed request.
                Task<QString> asking = hooks().panelSubscribeUrl();
                const QString current = co_await asking;
                if (!current.trimmed().isEmpty()) {
                    url = current.trimmed();
                }
            } catch (const std::exception &e) {
                // The stored URL still works without the panel; its failure only costs the newest URL.
                profileLogger.warning(QStringLiteral("获取最新订阅地址失败，使用已保存地址: ") + maskUrl(url),
                                      scrubForLog(QString::fromUtf8(e.what())));
            }
        } else {
            profileLogger.info(QStringLiteral("非面板订阅，保留其自身地址: ") + maskUrl(url));
        }
    }
    const QString socks = hooks().socksFallbackUrl ? hooks().socksFallbackUrl().trimmed() : QString();
    std::optional<SubscriptionFetchResult> fetched;
    std::optional<QString> tooLarge;
    try {
        Task<SubscriptionFetchResult> fetching =
            SubscriptionDownloader::fetchForUpdate(url, socks.isEmpty() ? std::nullopt : std::optional<QString>(socks));
        fetched = co_await fetching;
    } catch (const ProfileTooLargeException &e) {
        tooLarge = e.detail();
    }
    if (tooLarge) {
        profileLogger.warning(QStringLiteral("订阅内容过大,已中止下载,原有订阅保持不变: ") + maskUrl(url), *tooLarge);
        throw std::runtime_error(tooLargeMessage().toStdString());
    }
    const SubscriptionFetchResult &response = *fetched;

    models::Profile updated = profile;
    if (!updated.label || updated.label->isEmpty()) {
        updated.label = response.fileName.value_or(profile.id);
    }
    // A response without subscription info keeps the earlier one instead of blanking it.
    if (response.subscriptionInfo) {
        updated.subscriptionInfo = response.subscriptionInfo;
    }
    // Records the URL the download really used, so a newer one from the panel replaces the saved
    // one once the caller stores the result.
    updated.url = url;
    updated.isUpdating = false;
    Task<models::Profile> saving = saveFile(std::move(updated), response.bytes);
    co_return co_await saving;
}

Task<models::Profile> ProfileExtension::saveFile(models::Profile profile, QByteArray bytes)
{
    const QString path = subscriptionProfilePath(profile);
    bool written = false;
    if (ProfileCrypto::isEncrypted(bytes)) {
        // Already in the file format: taken as it is only when this installation's key opens it and what it holds
        // passes the same node check; anything else is treated like any other download below.
        Task<QByteArray> loading = ProfileKey::instance().get();
        const QByteArray key = co_await loading;
        // A failed decryption is no error here: written stays false and the same bytes go through
        // the ordinary path below.
        if (const auto plain = ProfileCrypto::tryDecrypt(bytes, key)) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            Task<bool> checking = hasRealNodes(utf8.decode(*plain));
            if (co_await checking) {
                Task<void> writing = subscriptionProfileFiles().writeRawBytes(path, bytes);
                co_await writing;
                written = true;
            }
        }
    }
    if (!written) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(bytes);
        // Failure to decrypt is tolerated: the text stays as downloaded and the node check
        // decides, so a subscription sent in the clear can pass as well.
        if (const DecryptResult decrypted = BoardDecryptHelper::smartDecryptWithXorKey(text); decrypted.success) {
            text = decrypted.content;
        }
        // The text is copied into the check, not moved, because the write below still needs it.
        Task<bool> checking = hasRealNodes(text);
        // Must come before the write: throwing here leaves the file on disk as it was.
        if (!co_await checking) {
            throw std::runtime_error(noRealNodesMessage().toStdString());
        }
        Task<void> writing = subscriptionProfileFiles().writeAsString(path, text);
        co_await writing;
    }
    // Reached only after one of the two writes has finished, so the time marks a completed save,
    // not an attempt.
    profile.lastUpdateDate = Clock::instance().now();
    profile.isUpdating = false;
    co_return profile;
}

bool ProfileExtension::check(const models::Profile &profile)
{
    const auto path = AppPath::instance().getProfilePath(profile.id);
    return path && QFileInfo::exists(*path);
}

Task<std::optional<QString>> ProfileExtension::readText(QString profileId)
{
    const auto path = AppPath::instance().getProfilePath(profileId);
    // An id the profiles folder refuses is answered like a missing file, whereas saving under it
    // throws in subscriptionProfilePath.
    if (!path || !QFileInfo::exists(*path)) {
        co_return std::nullopt;
    }
    Task<QString> reading = subscriptionProfileFiles().readAsString(*path);
    QString text = co_await reading;
    co_return text;
}

Task<void> ProfileExtension::checkAndUpdate(models::Profile profile)
{
    // An existing file is enough, whatever its age or content; this fills gaps and does not
    // refresh.
    if (check(profile) || profile.url.isEmpty()) {
        co_return;
    }
    // Only the file matters here: the stored record keeps its label, URL and times.
    Task<models::Profile> updating = update(std::move(profile));
    // A failed download or refused content reaches the caller as an exception from here.
    co_await updating;
}

} // namespace vesk::account
