/*
 * Fetches a subscription URL and gives back the profile made from it. downloadAndValidateProfile
 * takes the encrypted route alone when both the setting and the URL ask for it, and otherwise
 * tries the pool's race before the direct download. The race and the encrypted route check the
 * text, write it and then note the path, so that the import's later step need not parse it again;
 * the direct route leaves all that to the downloadSubscription port. Failures are often held as an
 * exception_ptr and handled after the catch block, because a coroutine may not co_await inside a
 * handler. What finally leaves is an ImportError whose words the caller classifies.
 */
#include "account/features/profile/services/profile_import_service.h"

#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/features/profile/services/profile_import_detail.h"
#include "account/features/profile/services/profile_import_errors.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "account/features/subscription/utils/transport_failure.h"
#include "core/profile_file_exception.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/timeout.h"

#include <utility>

namespace vesk::account {

// The import's download strategies, beside the service's other steps: the pool's race, the direct download with its
// mirrors, and the encrypted subscription service.

using namespace import_detail;

namespace {

// Whether the error is one of those that pass the download's wrapping unchanged.
template <class Passing> bool isA(std::exception_ptr error)
{
    // An exception_ptr does not show its type, so the error is thrown again and matched by a
    // handler. Types derived from Passing match too.
    try {
        std::rethrow_exception(error);
    } catch (const Passing &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Decides whether downloadDirect goes on to the mirrors: a failure that gets false here is final
// for the direct route. The last marker is the same label that downloadOnce gives to its time
// limit.
bool BoardProfileImportService::isTransportError(std::exception_ptr error)
{
    // An error that wrapped the download's failure still names it in its text.
    return isTransportFailure(error,
                              {.textMarkers = {QStringLiteral("SocketException"), QStringLiteral("TimeoutException"),
                                               QStringLiteral("HandshakeException"), QStringLiteral("网络连接失败"),
                                               QStringLiteral("下载超时")}});
}

// Runs the routes in order and turns whatever fails in the end into an ImportError. A failure of
// the pool only costs the race, because the direct download follows it; a failure of the encrypted
// or the direct route ends the download.
Task<models::Profile> BoardProfileImportService::downloadAndValidateProfile(QString url)
{
    const qint64 startedMs = Clock::instance().monotonicMs();
    // Puts the time since the start of this call in front of a log line; startedMs also goes to
    // downloadDirect, so that its lines count from the same moment.
    const auto stamp = [startedMs](const QString &symbol) {
        return symbol + QStringLiteral(" [") + elapsedSince(startedMs) + QStringLiteral("ms] ");
    };
    logger.info(QStringLiteral("🚀 [0ms] 开始下载配置: ") + maskUrl(url) + QStringLiteral(", useRace=true"));
    std::exception_ptr failure;
    try {
        const bool preferEncrypt =
            ports.preferEncrypt ? ports.preferEncrypt() : ConfigFileLoaderHelper::getPreferEncrypt();
        // Both conditions must hold. Once this route is taken there is no way back to the pool or
        // the direct download: an exception from it goes straight to the outer handler.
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

        // Set by anything that throws on the way through the pool, from opening it to writing the
        // winner's text. It is logged after the handler and then dropped, so the direct download's
        // own outcome decides the result.
        std::exception_ptr poolFailure;
        try {
            if (ports.pool) {
                const std::shared_ptr<SubscriptionPoolAccess> pool = co_await ports.pool();
                // No pool, or a pool that still has no URL after adopting this one, is not an
                // error: control simply reaches the direct download.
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
                        // Reached only when materializeProfile threw, since a success has already
                        // returned. The winning URL is reported to the pool first, then the error
                        // goes on to the pool's handler and the original URL is tried directly.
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
        // An empty proxy address becomes none here, so the download port is not handed an empty
        // string as if it were a proxy.
        Task<models::Profile> direct =
            downloadDirect(url, socks.isEmpty() ? std::nullopt : std::optional<QString>(socks), startedMs);
        const models::Profile profile = co_await direct;
        logger.info(stamp(QStringLiteral("✅")) + QStringLiteral("配置下载完成: ") + labelOrId(profile));
        co_return profile;
    } catch (...) {
        failure = std::current_exception();
    }
    // The wording chosen here steers the caller. A SocketException with the message "x", for
    // example, becomes "网络连接失败: x", in which classifyImportError finds "连接失败" and answers
    // networkError, and that makes the import eligible for its one retry.
    throw downloadFailure(failure);
}

// One attempt at one address, used for the original URL and for each mirror alike. The time limit
// belongs to the attempt and is not shared: an original URL with three mirrors may use up to four
// full limits.
Task<models::Profile> BoardProfileImportService::downloadOnce(QString url, std::optional<QString> socks)
{
    if (!ports.downloadSubscription) {
        throw ImportError(QStringLiteral("订阅下载不可用"));
    }
    // The defaults stand for an account in good order. If only the expiry date fails to read, the
    // banned flag read just before it is still passed on.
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

// Tries the original URL, then its copies on other origins one after another, until one succeeds.
// If none does, the caller gets the first error and the mirrors' errors are only logged.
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
    // Only a transport failure is worth another origin. Any other error is final and goes to the
    // caller as it came, with its type intact for downloadFailure.
    if (!isTransportError(first)) {
        std::rethrow_exception(first);
    }
    QStringList copies;
    if (ports.mirrorOnOrigins) {
        // Without a reachableOrigins port the mirror function still runs, with an empty list. No
        // copies means there is nothing to retry, and the first error stands.
        copies = ports.mirrorOnOrigins(url, ports.reachableOrigins ? ports.reachableOrigins() : QStringList{});
    }
    if (copies.isEmpty()) {
        std::rethrow_exception(first);
    }
    logger.warning(QStringLiteral("🪞 [") + elapsedSince(startedMs) + QStringLiteral("ms] 直连订阅失败(") +
                   textOf(first) + QStringLiteral(")，改用 ") + QString::number(copies.size()) +
                   QStringLiteral(" 个已实测可达的面板站点重试"));
    // The order of the list is the order of the attempts, and the first success ends the loop.
    // as_const keeps the range loop from detaching the Qt list.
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

// Turns the race winner's text into a profile on disk. The order matters: the text is checked
// before the write, so that refused text leaves an existing file alone, and the path is noted only
// after the write succeeded.
Task<models::Profile> BoardProfileImportService::materializeProfile(PoolWinner winner)
{
    // The profile carries the address that won the race, which may differ from the URL the import
    // was asked for.
    models::Profile profile = models::Profile::normal(winner.url, Clock::instance().now().toMSecsSinceEpoch());
    if (!ports.profileFile || !ports.writeProfileText) {
        throw ImportError(QStringLiteral("配置文件无法写入"));
    }
    Task<void> checking = refuseUnusableProfileText(winner.content);
    co_await checking;
    const QString path = ports.profileFile(profile);
    Task<void> writing = ports.writeProfileText(path, winner.content);
    co_await writing;
    // attempt() takes this note by the same path and then skips reading and parsing the file a
    // second time. Noting it before the write would vouch for a file that a failed write never
    // produced.
    noteCheckedProfileFile(path);
    // Without a file name from the server the label falls back to the profile's id, so it is set
    // in either case.
    profile.label = winner.fileName ? winner.fileName : std::optional<QString>(profile.id);
    profile.lastUpdateDate = Clock::instance().now();
    profile.subscriptionInfo = winner.subscriptionInfo;
    co_return profile;
}

// Asks the encrypted service first with no token, which makes it use the login data, and then with
// the token taken from the URL. The answer is checked and written as in materializeProfile, and
// the error's type decides at the end whether it is wrapped.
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
        // The one setting fills both flags of the port, so encryption and the race are switched on
        // or off together.
        const auto ask = [this, preferEncrypt](std::optional<QString> token) {
            return ports.getSubscriptionSmart(std::move(token), preferEncrypt, preferEncrypt);
        };
        // Both fallbacks need a token from the URL and differ only in the text they fail with. The
        // URL is captured by reference, which holds because it lives in the coroutine's frame as
        // long as the lambda does.
        const auto tokenOrFail = [&url](const QString &failText) {
            const std::optional<QString> token = SubscriptionUrlHelper::extractTokenFromUrl(url);
            if (!token) {
                throw ImportError(failText + maskUrl(url));
            }
            logger.debug(QStringLiteral("从URL提取token, 长度: ") + QString::number(token->size()));
            return *token;
        };

        EncryptedSubscriptionAnswer answer;
        // Also catches what the token attempt inside the try throws. If the login answer fails and
        // the URL has no token, the first tokenOrFail lands here and the second one throws the
        // error that is finally seen. If the request with the token throws, it is sent once more,
        // which makes three requests at most.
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
        // Judges whichever answer came last. An unsuccessful answer to a request with a token is
        // not asked for again; only an exception leads to the further request above.
        if (!answer.success) {
            throw ImportError(QStringLiteral("加密订阅获取失败: ") + answer.error.value_or(QString()));
        }
        logger.info(QStringLiteral("🎉 加密订阅获取成功！加密模式: ") +
                    (answer.encryption ? QStringLiteral("true") : QStringLiteral("false")));
        if (answer.keyUsed) {
            logger.debug(QStringLiteral("解密使用了密钥 (长度 ") + QString::number(answer.keyUsed->size()) +
                         QStringLiteral(")"));
        }
        // refuseUnusableProfileText lets blank text pass without an error, so blank content has to
        // be stopped here, before the write.
        if (answer.data.trimmed().isEmpty()) {
            throw ImportError(QStringLiteral("解密后的配置内容为空"));
        }
        models::Profile profile = models::Profile::normal(url, Clock::instance().now().toMSecsSinceEpoch());
        if (!ports.profileFile || !ports.writeProfileText) {
            throw ImportError(QStringLiteral("配置文件无法写入"));
        }
        Task<void> checking = refuseUnusableProfileText(answer.data);
        co_await checking;
        const QString path = ports.profileFile(profile);
        Task<void> writing = ports.writeProfileText(path, answer.data);
        co_await writing;
        noteCheckedProfileFile(path);
        profile.lastUpdateDate = Clock::instance().now();
        logger.info(QStringLiteral("✅ 加密配置内容已写入，格式验证由 applyProfile 阶段完成"));
        // A missing or empty info string gives a default SubscriptionInfo, so the parser is called
        // only with something to parse.
        profile.subscriptionInfo = answer.subscriptionInfo && !answer.subscriptionInfo->isEmpty()
                                       ? models::SubscriptionInfo::formHString(*answer.subscriptionInfo)
                                       : models::SubscriptionInfo{};
        co_return profile;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isA<ProfileFileException>(failure)) {
        // The subscription came; the disk refused it. It stays a write failure so that it is told as one.
        logger.error(QStringLiteral("💥 加密配置已获取,写入配置文件失败"), textOf(failure));
        std::rethrow_exception(failure);
    }
    // This test needs the exact class, because a refusal is an ImportError too. Wrapped like the
    // rest, it would miss its own branch in downloadFailure and be told as "下载配置失败", which
    // classifies as a download error.
    if (isA<ProfileContentRefused>(failure)) {
        logger.error(QStringLiteral("💥 加密配置已获取,内容校验未通过,未写入"), textOf(failure));
        std::rethrow_exception(failure);
    }
    logger.error(QStringLiteral("💥 加密配置下载失败"), textOf(failure));
    // The inner text is kept because the class is later read from it. An inner "timeout" still
    // gives networkError although downloadFailure puts "下载" in front, since the timeout rule comes
    // first in the list.
    throw ImportError(QStringLiteral("加密订阅处理失败: ") + textOf(failure));
}

} // namespace vesk::account
