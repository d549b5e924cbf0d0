/*
 * Downloads a subscription and turns the answer into a profile with its file on disk. The body is
 * fetched, decrypted and reduced to a shape, and the classifier weighs that shape against the
 * status code, the header's expiry and the account's expiry. An invalid verdict throws before
 * anything is written, so the existing file stays. An expired verdict counts as success and stores
 * a small hint configuration, while an ok verdict is validated before it is written. Imports go
 * through the wrapper at the end, which adds an overall time limit.
 */
#include "account/features/subscription/services/subscription_response.h"

#include "account/features/profile/profile_update.h"
#include "account/features/profile/services/profile_import_errors.h"
#include "account/features/subscription/services/subscription_downloader.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "account/security/encrypted_profile_files.h"
#include "account/services/user_agent_config.h"
#include "boardsdk/core/server_clock.h"
#include "common/app_localizations.h"
#include "common/app_path.h"
#include "core/network_transition_gate.h"
#include "core/profile_file_exception.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/timeout.h"
#include "runtime/worker.h"

#include <QFileInfo>

#include <algorithm>

namespace vesk::account {

namespace {

const FileLogger responseLogger(QStringLiteral("subscription_downloader"));

// Node names go into double-quoted YAML scalars on one line.
QString hintText(QString text)
{
    // A double quote would end the scalar early, so it is removed rather than replaced. Each line
    // break character becomes a space, so "\r\n" gives two.
    return text.remove(u'"').replace(u'\n', u' ').replace(u'\r', u' ');
}

} // namespace

// Held in an assignable std::function, so the decryption step can be swapped without touching
// downloadSubscription. Whatever it returns is what gets classified and written.
std::function<QString(const QString &)> SubscriptionResponseHooks::decryptIfEncrypted = [](const QString &body) {
    return SubscriptionUrlHelper::tryDecryptIfVesk(body);
};

QString toString(SubResponseType type)
{
    switch (type) {
    case SubResponseType::ok:
        return QStringLiteral("ok");
    case SubResponseType::expired:
        return QStringLiteral("expired");
    case SubResponseType::invalid:
        return QStringLiteral("invalid");
    }
    // Only reached for a value outside the enumerators; the switch has no default case.
    return {};
}

// all_of is true for an empty range, so a zero-length body counts as empty just like one of blanks
// and newlines. The markers are searched for anywhere in the text, which makes this a coarse test:
// an HTML page gives other, but text that merely mentions "proxies:" gives config. Real validation
// happens later in downloadSubscription.
SubBodyShape subscriptionBodyShape(const QString &body)
{
    // Read in place rather than from a trimmed copy: the markers hold no white space, so the answers are the same.
    if (std::all_of(body.cbegin(), body.cend(), [](QChar c) { return c.isSpace(); })) {
        return SubBodyShape::empty;
    }
    const bool looksLikeConfig = body.contains(QLatin1String("proxies:")) ||
                                 body.contains(QLatin1String("proxy-groups:")) ||
                                 body.contains(QLatin1String("proxy-providers:"));
    return looksLikeConfig ? SubBodyShape::config : SubBodyShape::other;
}

SubResponseType classifySubscriptionResponse(const QString &body, int statusCode, std::optional<qint64> accountExpiry,
                                             const std::optional<models::SubscriptionInfo> &headerInfo,
                                             qint64 nowSeconds)
{
    // Scans the body on the calling thread. downloadSubscription uses the overload below instead,
    // so that it can compute the shape on a worker first.
    return classifySubscriptionResponse(subscriptionBodyShape(body), statusCode, accountExpiry, headerInfo, nowSeconds);
}

// The order of the checks decides the verdict: status code first, then an expired header, then the
// body, and the account's expiry last for an empty body. A still valid account turns each sign of
// expiry into invalid, so the stored profile is not replaced by a hint on contradictory evidence.
// With now at 1,000, a 403 is invalid for an account ending at 2,000 and expired for one ending at
// 900 or with no known end.
SubResponseType classifySubscriptionResponse(SubBodyShape shape, int statusCode, std::optional<qint64> accountExpiry,
                                             const std::optional<models::SubscriptionInfo> &headerInfo,
                                             qint64 nowSeconds)
{
    // The two ends treat equality differently: an account ending exactly now is no longer valid,
    // while a header ending exactly now still is. A header value below 1 counts as unknown, so it
    // is neither expired nor valid.
    const bool accountValid = accountExpiry && *accountExpiry > nowSeconds;
    const std::optional<qint64> headerExpire =
        headerInfo && headerInfo->expire >= 1 ? std::optional<qint64>(headerInfo->expire) : std::nullopt;
    const bool headerExpired = headerExpire && *headerExpire < nowSeconds;
    const bool headerValid = headerExpire && *headerExpire >= nowSeconds;

    if (statusCode == 403) {
        if (accountValid) {
            responseLogger.warning(
                QStringLiteral("服务端拒绝(403)但账户仍有效：可能是令牌不匹配或服务端故障，保留本地旧 profile"));
            return SubResponseType::invalid;
        }
        return SubResponseType::expired;
    }
    if (statusCode != 200) {
        return SubResponseType::invalid;
    }
    // Tested before the body, so even a complete configuration yields expired when its header has
    // lapsed and the account is not known to be valid.
    if (headerExpired) {
        if (accountValid) {
            responseLogger.warning(QStringLiteral("订阅头显示已过期，但账户仍有效：两者不一致，保留本地旧 profile"));
            return SubResponseType::invalid;
        }
        return SubResponseType::expired;
    }
    // From here on the status is 200 and the header has not expired. A body with content is judged
    // by its shape alone; the checks below only concern an empty one.
    if (shape != SubBodyShape::empty) {
        return shape == SubBodyShape::config ? SubResponseType::ok : SubResponseType::invalid;
    }
    if (headerValid) {
        return SubResponseType::invalid;
    }
    if (accountValid) {
        responseLogger.warning(QStringLiteral("订阅内容为空，但账户仍有效，保留本地旧 profile"));
        return SubResponseType::invalid;
    }
    // The account's end is known and has passed, since the valid case returned above. An empty
    // body with no known end stays invalid.
    if (accountExpiry) {
        return SubResponseType::expired;
    }
    responseLogger.warning(QStringLiteral("订阅内容为空且无账户到期信息：按传输截断处理，保留本地旧 profile"));
    return SubResponseType::invalid;
}

// Builds a configuration whose two node names are the message to the user. Both point at the local
// machine, so they carry no traffic to a real server. The group must list exactly the names the
// nodes have, which is why the cleaned strings are reused. The marker goes on the first line after
// "# ", where readExistingHintMarker looks for it.
QString buildExpiredHintYaml(bool banned)
{
    const auto l10n = AppLocalizations::current();
    const QString first = hintText(banned ? l10n->hintNodeBanned() : l10n->hintNodeExpired());
    const QString second = hintText(l10n->hintNodeGoRenew());
    const auto node = [](const QString &name) {
        return QStringLiteral("  - { name: \"") + name +
               QStringLiteral("\", type: ss, server: 127.0.0.1, port: 65535, cipher: aes-128-gcm, password: \"x\" }\n");
    };
    return QStringLiteral("# ") + QString::fromLatin1(kExpiredHintMarker) + QStringLiteral("\nproxies:\n") +
           node(first) + node(second) + QStringLiteral("proxy-groups:\n  - { name: PROXY, type: select, proxies: [\"") +
           first + QStringLiteral("\", \"") + second + QStringLiteral("\"] }\nrules:\n  - MATCH,PROXY\n");
}

// Returns the text of any first-line comment, not just the hint marker, so the caller has to
// compare it. A configuration starting with "# abc" gives "abc"; a missing or unreadable file, or
// another kind of first line, gives nullopt.
Task<std::optional<QString>> readExistingHintMarker(QString path)
{
    if (!QFileInfo::exists(path)) {
        co_return std::nullopt;
    }
    try {
        Task<QString> reading = subscriptionProfileFiles().readAsString(path);
        const QString text = co_await reading;
        const QString firstLine = text.section(u'\n', 0, 0).trimmed();
        if (firstLine.startsWith(QLatin1String("# "))) {
            co_return firstLine.mid(2).trimmed();
        }
    } catch (...) {
        // An unreadable file carries no marker; it is simply written anew.
    }
    co_return std::nullopt;
}

Task<models::Profile> downloadSubscription(QString url, bool banned, std::optional<qint64> accountExpiry,
                                           std::optional<QString> socksUrl)
{
    const qint64 started = Clock::instance().monotonicMs();
    // Taken before the fetch starts, so the generation passed on is the one in force when this
    // download began.
    const quint64 generation = NetworkTransitionGate::instance().generation();
    responseLogger.info(QStringLiteral("📥 开始下载订阅: ") + maskUrl(url));
    try {
        Task<DownloadResult> fetching = SubscriptionDownloader::fetchWithFallbacks(url, socksUrl, generation);
        const DownloadResult response = co_await fetching;
        responseLogger.info(QStringLiteral("下载完成，耗时 ") +
                            QString::number(Clock::instance().monotonicMs() - started) + QStringLiteral("ms，大小 ") +
                            QString::number(response.bytes.size()) + QStringLiteral(" bytes"));
        // Decrypted here: a failed decryption is logged, and the log is written from this thread. A served
        // configuration passes through at once.
        const QString body = SubscriptionResponseHooks::decryptIfEncrypted(response.content);
        // The one pass over a body of thousands of nodes: on a worker.
        Task<SubBodyShape> reading = onWorkerFor(response.bytes.size(), [body] { return subscriptionBodyShape(body); });
        const SubBodyShape shape = co_await reading;
        // The server clock is used so that a wrong device clock does not shift the expiry verdict,
        // and it is read after the download so that slow transfers are judged by the current time.
        const qint64 now = boardsdk::ServerClock::now().toSecsSinceEpoch();
        const SubResponseType verdict =
            classifySubscriptionResponse(shape, response.statusCode, accountExpiry, response.subscriptionInfo, now);
        responseLogger.info(QStringLiteral("🔍 订阅响应分类: ") + toString(verdict) + QStringLiteral(", status=") +
                            QString::number(response.statusCode) + QStringLiteral(", size=") +
                            QString::number(response.bytes.size()));

        if (verdict == SubResponseType::invalid) {
            // The first characters show what the panel sent instead; scrubbed, as they may carry links or hosts.
            responseLogger.error(QStringLiteral("❌ 订阅响应无效，保留本地旧 profile"),
                                 QStringLiteral("UA=") + UserAgentConfig::get(UserAgentScenario::subscription) +
                                     QStringLiteral(", body=") + scrubForLog(body.left(200)));
            throw FormatException(AppLocalizations::current()->subFormatErrorGuide());
        }

        models::Profile profile = models::Profile::normal(url);
        const QString path = subscriptionProfilePath(profile);
        const auto l10n = AppLocalizations::current();
        if (verdict == SubResponseType::expired) {
            responseLogger.info(QStringLiteral("🚫 服务端返回过期信号 → 写入提示型配置"));
            const QString hint = buildExpiredHintYaml(banned);
            Task<std::optional<QString>> marker = readExistingHintMarker(path);
            // An empty optional compares unequal to the marker, so a missing file or an ordinary
            // configuration is replaced by the hint. A file that already starts with the marker is
            // not written again.
            if (co_await marker != QString::fromLatin1(kExpiredHintMarker)) {
                Task<void> writing = subscriptionProfileFiles().writeAsString(path, hint);
                co_await writing;
            }
            profile.label = banned ? l10n->subscriptionBannedLabel() : l10n->subscriptionExpiredLabel();
            profile.lastUpdateDate = Clock::instance().now();
            profile.subscriptionInfo = response.subscriptionInfo;
            co_return profile;
        }

        // A configuration that does not validate never reaches a file: the check comes before the write.
        Task<void> checking = refuseUnusableProfileText(body);
        co_await checking;
        responseLogger.info(QStringLiteral("💾 写入正常配置文件..."));
        Task<void> writing = subscriptionProfileFiles().writeAsString(path, body);
        co_await writing;
        // Called only once validation and the write have both succeeded; an exception from either
        // one skips it.
        noteCheckedProfileFile(path);
        profile.lastUpdateDate = Clock::instance().now();
        profile.subscriptionInfo = response.subscriptionInfo;
        // The label has a value from here on, falling back to the profile id, which the
        // dereference in the log line below relies on.
        profile.label = response.fileName.value_or(profile.id);
        responseLogger.info(QStringLiteral("✅ 订阅下载成功: ") + *profile.label);
        co_return profile;
    } catch (const TimeoutException &e) {
        // Handlers are tried in order, so the specific types come before std::exception. The first
        // three throw the same type again with a prefixed message, letting callers still tell a
        // timeout from a connection failure. The others rethrow the original exception unchanged.
        responseLogger.error(QStringLiteral("订阅下载超时"), e.message());
        throw TimeoutException(QStringLiteral("下载超时: ") + e.message());
    } catch (const SocketException &e) {
        responseLogger.error(QStringLiteral("网络连接失败"), e.message());
        throw SocketException(QStringLiteral("网络连接失败: ") + e.message());
    } catch (const HttpException &e) {
        responseLogger.error(QStringLiteral("HTTP请求失败"), e.message());
        throw HttpException(QStringLiteral("HTTP请求失败: ") + e.message());
    } catch (const ProfileContentRefused &e) {
        responseLogger.error(QStringLiteral("订阅已下载,内容校验未通过,未写入"), e.message());
        throw;
    } catch (const ProfileFileException &e) {
        responseLogger.error(QStringLiteral("订阅已下载,写入配置文件失败"), QString::fromUtf8(e.what()));
        throw;
    } catch (const std::exception &e) {
        responseLogger.error(QStringLiteral("订阅下载失败"), QString::fromUtf8(e.what()));
        throw;
    }
}

} // namespace vesk::account

namespace vesk::account {

Task<models::Profile> downloadSubscriptionForImport(QString url, bool banned, std::optional<qint64> accountExpiry,
                                                    std::optional<QString> socksUrl)
{
    // A proxy setting made only of blanks counts as none, so "  " is passed on as an empty
    // optional rather than as an address.
    if (socksUrl && socksUrl->trimmed().isEmpty()) {
        socksUrl.reset();
    }
    // The chain alone may take minutes through all its routes; an import waits 90 s at most.
    Task<models::Profile> limited =
        withTimeout(downloadSubscription(std::move(url), banned, accountExpiry, std::move(socksUrl)),
                    kImportDownloadLimit, QStringLiteral("下载超时"));
    co_return co_await limited;
}

} // namespace vesk::account
