/*
 * Fetches a subscription document from an address built out of the account's token and, on the
 * encrypted route, decrypts it and checks that the plaintext is a configuration.
 * getSubscriptionSmart picks the route: with no token it reads one from the signed-in account's
 * subscription URL, otherwise it goes plain or encrypted as preferred. Both routes meet in
 * fetchEncryptedData, which does the retries and hands back the payload text with the usage
 * header. The route methods turn exceptions into failure results, so callers check success before
 * they read data. The hooks are process-wide state shared by all calls.
 */
#include "account/features/subscription/services/encrypted_subscription_service.h"

#include "account/common/board_decrypt_helper.h"
#include "account/config/board_config.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "account/security/url_obfuscator.h"
#include "account/services/sdk_provider.h"
#include "account/services/user_agent_config.h"
#include "boardsdk/api/interfaces/subscription_api.h"
#include "common/app_localizations.h"
#include "common/yaml_to_json.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/json.h"
#include "runtime/launch.h"

#include <QUrl>
#include <QUrlQuery>

#include <exception>

namespace vesk::account {

namespace {

const FileLogger encryptedLogger(QStringLiteral("encrypted_subscription_service"));

// A static local is built on first use, so the hooks are ready however early they are asked for.
// An empty member means that the real implementation is used.
EncryptedSubscriptionService::Hooks &hooks()
{
    static EncryptedSubscriptionService::Hooks value;
    return value;
}

QString flagText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// The fallback is a finished text, with any arguments already put in by the caller, because it is
// returned as it stands when the lookup throws. The two parameter packs are separate so that the
// arguments need only convert to the member's parameter types.
template <class... P, class... A>
QString localizedOr(QString (AppLocalizations::*member)(P...) const, const QString &fallback, const A &...args)
{
    try {
        return (AppLocalizations::current().get()->*member)(args...);
    } catch (const std::exception &) {
        return fallback;
    }
}

QString noSubscriptionConfig()
{
    return localizedOr(&AppLocalizations::esNoSubscriptionConfig, QStringLiteral("Subscription config info not found"));
}

// Which key decrypted the document, as a label: the key itself never leaves the decryptor.
std::optional<QString> keyLabel(const std::optional<QString> &key)
{
    // No key stays no label. The comparisons run in order, and a key that is neither the default
    // nor the alternate one is reported as "active", so callers can tell the cases apart without
    // seeing the key.
    if (!key)
        return std::nullopt;
    if (*key == BoardDecryptHelper::defaultKey())
        return QStringLiteral("default");
    if (*key == BoardDecryptHelper::alternateKey())
        return QStringLiteral("alternate");
    return QStringLiteral("active");
}

Task<std::optional<QString>> fastestUrl(const QString &token, bool useEncrypt)
{
    if (hooks().fastestUrl)
        co_return co_await hooks().fastestUrl(token, useEncrypt);
    co_return co_await BoardConfig::getFastestSubscriptionUrl(token, useEncrypt);
}

Task<boardsdk::SubscriptionModel> loadSubscription()
{
    // A hook replaces the whole step, the wait for the SDK included. Without one, the SDK must be
    // ready before its subscription interface is asked, hence the polling first.
    if (hooks().loadSubscription)
        co_return co_await hooks().loadSubscription();
    boardsdk::BoardSDK &sdk = BoardSdkProvider::instance().sdk();
    co_await ensureSdkReadyByPolling(sdk);
    co_return co_await sdk.subscription()->getSubscription();
}

} // namespace

SubscriptionResult SubscriptionResult::succeeded(QString data, bool encryption, std::optional<QString> keyUsed,
                                                 std::optional<QString> subscriptionInfo)
{
    // Filled by position in the order the fields are declared: success, data, encryption, keyUsed,
    // subscriptionInfo, error. Several neighbours share a type, so a reordered struct could still
    // compile here with the values swapped.
    return {true, std::move(data), encryption, std::move(keyUsed), std::move(subscriptionInfo), std::nullopt};
}

SubscriptionResult SubscriptionResult::failure(QString error)
{
    return {false, std::nullopt, false, std::nullopt, std::nullopt, std::move(error)};
}

QString SubscriptionResult::toString() const
{
    // Tells only whether a key was used, not its label, and leaves out both the document and the
    // error text, so the result can be logged without its content.
    return QStringLiteral("SubscriptionResult(success: ") + flagText(success) + QStringLiteral(", encryption: ") +
           flagText(encryption) + QStringLiteral(", keyUsed: ") + flagText(keyUsed.has_value()) + u')';
}

DataResult DataResult::succeeded(QString data, std::optional<QString> subscriptionInfo)
{
    return {true, std::move(data), std::move(subscriptionInfo), std::nullopt};
}

DataResult DataResult::failure(QString error)
{
    // The data field is not optional in this type, so a failure carries an empty string there. An
    // empty string alone therefore does not tell a failure from an empty body; success does.
    return {false, QString(), std::nullopt, std::move(error)};
}

void EncryptedSubscriptionService::setHooks(Hooks value)
{
    // Replaces the whole set at once: a member left empty in the new value goes back to the real
    // implementation, and a default-constructed Hooks restores them all. A fetch already running
    // keeps the function it copied at its start.
    hooks() = std::move(value);
}

Task<SubscriptionResult> EncryptedSubscriptionService::getSubscriptionSmart(std::optional<QString> token,
                                                                            bool useRacing, bool preferEncrypt)
{
    try {
        // A missing and an empty token mean the same: the token has to come from the account.
        if (!token || token->isEmpty()) {
            encryptedLogger.info(QStringLiteral("未提供token，从登录数据获取"));
            co_return co_await getEncryptedSubscriptionFromLogin(useRacing, preferEncrypt);
        }
        // Despite its name the plain route is a choice made up front here, not a second try after
        // the encrypted one has failed.
        if (!preferEncrypt)
            co_return co_await fallbackToNormalSubscription(token, useRacing);
        SubscriptionResult result = co_await getEncryptedSubscription(*token, useRacing, true);
        if (!result.success)
            encryptedLogger.error(QStringLiteral("加密订阅失败(不做明文兜底,疑似 flag/key 失配): ") +
                                  result.error.value_or(QString()));
        co_return result;
    } catch (...) {
        co_return SubscriptionResult::failure(QStringLiteral("智能订阅获取失败: ") +
                                              describeError(std::current_exception()));
    }
}

Task<SubscriptionResult> EncryptedSubscriptionService::fallbackToNormalSubscription(std::optional<QString> token,
                                                                                    bool useRacing)
{
    try {
        encryptedLogger.info(QStringLiteral("回退到普通订阅模式"));
        const auto info = BoardConfig::subscriptionInfo();
        if (!info)
            co_return SubscriptionResult::failure(noSubscriptionConfig());
        // getSubscriptionSmart arrives here with a token that is not empty; another caller may
        // pass none, and then the URL is built with an empty one.
        const QString t = token.value_or(QString());
        std::optional<QString> url;
        // A race needs at least two entries. With one, or without racing, the first entry builds
        // the URL; with none, url stays unset and the check below answers the failure. A race that
        // yields no URL ends there too, while the encrypted route falls back to the section's own
        // builder.
        if (useRacing && info->urls.size() > 1) {
            encryptedLogger.info(QStringLiteral("[普通订阅竞速] 启动竞速选择普通端点..."));
            url = co_await fastestUrl(t, false);
        } else if (!info->urls.isEmpty()) {
            // The plain route asks the plain endpoint, whatever the section prefers for its own builder.
            url = info->urls.first().buildSubscriptionUrl(t, false);
        }
        if (!url || url->isEmpty())
            co_return SubscriptionResult::failure(QStringLiteral("无法构建普通订阅URL"));
        const DataResult fetched = co_await fetchEncryptedData(*url);
        if (!fetched.success)
            co_return SubscriptionResult::failure(fetched.error.value_or(QString()));
        // The document is passed on as received: this route neither decrypts it nor checks that it
        // is a configuration, so no key is reported.
        co_return SubscriptionResult::succeeded(fetched.data, false, std::nullopt, fetched.subscriptionInfo);
    } catch (...) {
        co_return SubscriptionResult::failure(QStringLiteral("普通订阅获取失败: ") +
                                              describeError(std::current_exception()));
    }
}

Task<SubscriptionResult> EncryptedSubscriptionService::getEncryptedSubscription(QString token, bool useRacing,
                                                                                bool useEncrypt)
{
    try {
        encryptedLogger.info(QStringLiteral("开始获取加密订阅，token: ") + maskToken(token) +
                             QStringLiteral(", 竞速模式: ") + flagText(useRacing));
        const auto info = BoardConfig::subscriptionInfo();
        if (!info)
            co_return SubscriptionResult::failure(noSubscriptionConfig());
        std::optional<QString> url;
        if (useRacing && info->urls.size() > 1) {
            encryptedLogger.info(QStringLiteral("[加密订阅竞速] 共 ") + QString::number(info->urls.size()) +
                                 QStringLiteral(" 个订阅地址，开始竞速"));
            url = co_await fastestUrl(token, useEncrypt);
            // Only a missing winner is replaced by the section's own builder. A winner that is an
            // empty string is kept and refused by the check below.
            if (!url)
                url = info->buildSubscriptionUrl(token, useEncrypt);
            if (url)
                encryptedLogger.info(QStringLiteral("[加密订阅竞速] 胜出: ") + maskUrl(*url));
        } else {
            url = info->buildSubscriptionUrl(token, useEncrypt);
        }
        if (!url || url->isEmpty())
            co_return SubscriptionResult::failure(
                localizedOr(&AppLocalizations::esBuildUrlFailed, QStringLiteral("Failed to build subscription URL")));
        const DataResult fetched = co_await fetchEncryptedData(*url);
        if (!fetched.success)
            co_return SubscriptionResult::failure(fetched.error.value_or(QString()));
        const DecryptResult decrypted = BoardDecryptHelper::smartDecryptWithXorKey(fetched.data);
        // A "successful" decryption into something that is no configuration is a wrong key all the same.
        if (!decrypted.success || !BoardDecryptHelper::isValidClashConfig(decrypted.content)) {
            // Two cases end here: the decryption failed and brings its own message, or it reported
            // success but the content is no configuration, which is shown as a key mismatch. The
            // message is passed twice below, once inside the finished English fallback and once as
            // the argument of the localized text.
            const QString message = decrypted.success ? BoardDecryptHelper::mismatchMessage : decrypted.message;
            encryptedLogger.error(QStringLiteral("[订阅服务] 💥 解密失败: ") + message);
            co_return SubscriptionResult::failure(localizedOr(
                &AppLocalizations::esDecryptFailed, QStringLiteral("Decryption failed: ") + message, message));
        }
        // These counts serve the log line alone, which describes the plaintext without showing it.
        // Splitting keeps empty parts, so "a\n\nb\n" counts as 4 lines, 2 of them not blank.
        int nonBlank = 0;
        const QStringList lines = decrypted.content.split(u'\n');
        for (const QString &line : lines)
            if (!line.trimmed().isEmpty())
                ++nonBlank;
        encryptedLogger.info(QStringLiteral("[订阅服务] ✅ 解密成功，明文长度: ") +
                             QString::number(decrypted.content.size()) + QStringLiteral("，行数: ") +
                             QString::number(lines.size()) + QStringLiteral("，非空行: ") + QString::number(nonBlank));
        co_return SubscriptionResult::succeeded(decrypted.content, true, keyLabel(decrypted.keyUsed),
                                                fetched.subscriptionInfo);
    } catch (...) {
        encryptedLogger.error(QStringLiteral("处理过程异常"), describeError(std::current_exception()));
        co_return SubscriptionResult::failure(QStringLiteral("获取加密订阅异常: ") +
                                              describeError(std::current_exception()));
    }
}

Task<SubscriptionResult> EncryptedSubscriptionService::getEncryptedSubscriptionFromLogin(bool useRacing,
                                                                                         bool useEncrypt)
{
    // getEncryptedSubscription turns its own exceptions into results, so what is caught here comes
    // mainly from loading the account's subscription or reading its URL.
    std::exception_ptr failure;
    try {
        encryptedLogger.info(QStringLiteral("从登录数据获取加密订阅"));
        const boardsdk::SubscriptionModel subscription = co_await loadSubscription();
        const QString url = subscription.subscribeUrl.value_or(QString());
        if (url.isEmpty())
            co_return SubscriptionResult::failure(
                localizedOr(&AppLocalizations::esUrlEmpty, QStringLiteral("Subscription URL is empty")));
        // Only the token is taken from the panel's URL. The address that is requested is built
        // afterwards from the configured entries.
        const auto token = extractTokenFromSubscriptionUrl(url);
        // The extraction returns an empty string, not nullopt, for a URL with "token=" and nothing
        // behind it, so both are tested. The URL is masked in the error because it may carry the
        // token.
        if (!token || token->isEmpty())
            co_return SubscriptionResult::failure(localizedOr(
                &AppLocalizations::esTokenExtractFailed,
                QStringLiteral("Can't extract token from subscription URL: ") + maskUrl(url), maskUrl(url)));
        encryptedLogger.info(QStringLiteral("从订阅链接提取token: ") + maskToken(*token));
        co_return co_await getEncryptedSubscription(*token, useRacing, useEncrypt);
    } catch (...) {
        failure = std::current_exception();
    }
    encryptedLogger.error(QStringLiteral("从登录数据获取订阅失败"), describeError(failure));
    co_return SubscriptionResult::failure(QStringLiteral("从登录数据获取订阅失败: ") + describeError(failure));
}

std::optional<QString> EncryptedSubscriptionService::extractTokenFromSubscriptionUrl(const QString &url)
{
    // Strict mode refuses a malformed URL instead of repairing it; trimming first keeps stray
    // blanks around a pasted or stored URL from making it invalid.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid()) {
        encryptedLogger.warning(QStringLiteral("提取订阅token失败"));
        return std::nullopt;
    }
    const QUrlQuery query(parsed);
    // The parameter wins as soon as it is present, even when empty; the path is not looked at
    // then. Decoding turns "%2B" back into "+", so the token can be put into another URL.
    if (query.hasQueryItem(QStringLiteral("token")))
        return query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const std::optional<QString> last = SubscriptionUrlHelper::lastPathSegment(parsed);
    // The length separates a token from an ordinary path word: "/s/0123456789abcdef" ends in 16
    // characters and is taken, "/client/subscribe" ends in 9 and gives nullopt.
    if (last && last->size() >= 16)
        return last;
    return std::nullopt;
}

QString EncryptedSubscriptionService::payloadOf(const QString &body)
{
    try {
        // A body that is not JSON makes the parser throw, which is a normal outcome here and leads
        // to the whole body. So {"data":"abc"} gives abc, while {"data":5}, a JSON list and plain
        // text all come back unchanged.
        const Json document = json::parseOrThrow(body.toUtf8());
        if (document.is_object()) {
            const auto data = document.find("data");
            if (data != document.end() && data->is_string()) {
                const QString extracted = QString::fromStdString(data->get<std::string>());
                encryptedLogger.debug(QStringLiteral("[数据获取] 📄 检测到JSON格式响应，提取data字段"));
                encryptedLogger.debug(QStringLiteral("[数据获取] 🔐 提取到加密数据长度: ") +
                                      QString::number(extracted.size()));
                return extracted;
            }
        }
        encryptedLogger.debug(QStringLiteral("[数据获取] 📄 非JSON格式响应，直接返回原始内容"));
    } catch (const std::exception &) {
        encryptedLogger.debug(QStringLiteral("[数据获取] 📄 非JSON格式响应，直接返回原始内容"));
    }
    encryptedLogger.debug(QStringLiteral("[数据获取] 🔐 返回原始响应内容作为加密数据"));
    return body;
}

Task<DataResult> EncryptedSubscriptionService::fetchEncryptedData(QString url)
{
    encryptedLogger.info(QStringLiteral("[数据获取] 开始获取加密数据，最大重试次数: ") + QString::number(maxAttempts));
    // Chosen once and copied, so every attempt of this call goes through the same function even if
    // the hooks are replaced during a wait.
    const SubscriptionFetch fetch = hooks().fetch ? hooks().fetch : SubscriptionFetch(fetchSubscriptionOverNetwork);
    // The waits grow with the attempt: 2 s after the first failure, 4 s after the second, none
    // after the third. If each attempt runs into the 30 s timeout, the call takes about 30 + 2 +
    // 30 + 4 + 30 = 96 s.
    for (int i = 1; i <= maxAttempts; ++i) {
        encryptedLogger.debug(QStringLiteral("[数据获取] 第 ") + QString::number(i) + u'/' +
                              QString::number(maxAttempts) + QStringLiteral(" 次请求: ") + maskUrl(url));
        const QString retryIn = QString::number(2 * i) + QStringLiteral("秒后进行第") + QString::number(i + 1) +
                                QStringLiteral("次重试...");
        SubscriptionFetchRequest request;
        // The request uses the flagged form of the URL, while the log lines keep to the masked
        // original. The request is built anew for each attempt, so each has a cancel token of its
        // own.
        request.url = SubscriptionUrlHelper::ensureVeskFlagAndWrap(url);
        request.userAgent = UserAgentConfig::get(UserAgentScenario::subscription);
        request.accept = QStringLiteral("*/*");
        request.timeout = requestTimeout;
        // Closing the connection of every attempt, answered or not, is the fetch's own.
        request.cancel = std::make_shared<CancelToken>();
        // A coroutine cannot co_await inside a catch block, so the handlers only note what
        // happened and the wait before the next attempt follows after them.
        std::exception_ptr failure;
        bool timedOut = false;
        try {
            const SubscriptionFetchResponse response = co_await fetch(request);
            encryptedLogger.debug(QStringLiteral("[数据获取] HTTP状态码: ") + QString::number(response.statusCode));
            // Only 200 counts as an answer; a redirect or another 2xx status is retried like a
            // server error. The wait can stand here because this is the try block, and continue
            // skips the part below that deals with exceptions.
            if (response.statusCode != 200) {
                if (i == maxAttempts) {
                    encryptedLogger.error(QStringLiteral("[数据获取] 💥 请求最终失败，状态码: ") +
                                          QString::number(response.statusCode) +
                                          QStringLiteral("，已达到最大重试次数"));
                    co_return DataResult::failure(QStringLiteral("HTTP请求失败: ") +
                                                  QString::number(response.statusCode));
                }
                encryptedLogger.warning(QStringLiteral("[数据获取] ⚠️ 请求失败，状态码: ") +
                                        QString::number(response.statusCode) + QStringLiteral("，") + retryIn);
                co_await sleepFor(std::chrono::seconds(2 * i));
                continue;
            }
            const auto body = strictUtf8(response.bytes);
            // Thrown inside the try, so a body that is not UTF-8 is retried like any other failed
            // request.
            if (!body)
                throw FormatException(QStringLiteral("Unexpected extension byte (the body is not UTF-8)"));
            // The usage header is optional: without it the fetch still succeeds and the field
            // stays empty.
            std::optional<QString> header;
            if (const auto value = readSubscriptionUserinfoIo(response.headers))
                header = *value;
            encryptedLogger.debug(QStringLiteral("[数据获取] ✅ 响应成功，数据长度: ") + QString::number(body->size()));
            if (header)
                encryptedLogger.debug(QStringLiteral("[数据获取] 📊 获取到订阅信息: ") + *header);
            co_return DataResult::succeeded(payloadOf(*body), header);
        } catch (const TimeoutException &) {
            timedOut = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (timedOut) {
            if (i == maxAttempts) {
                encryptedLogger.error(QStringLiteral("[数据获取] 💥 请求最终超时，已达到最大重试次数"));
                co_return DataResult::failure(QStringLiteral("请求超时"));
            }
            encryptedLogger.warning(QStringLiteral("[数据获取] ⏰ 请求超时，") + retryIn);
        } else {
            // The size cap is recognised in the described text, not by exception type, so
            // describeError must keep the part that isIn looks for; otherwise an oversized
            // subscription would be downloaded three times.
            const QString error = describeError(failure);
            // The same body would come again: a subscription over the size cap is not retried.
            if (i == maxAttempts || ProfileTooLargeException::isIn(error)) {
                encryptedLogger.error(QStringLiteral("[数据获取] 💥 请求最终异常: ") + error +
                                      QStringLiteral("，已达到最大重试次数"));
                co_return DataResult::failure(QStringLiteral("请求异常: ") + error);
            }
            encryptedLogger.warning(QStringLiteral("[数据获取] ⚠️ 请求异常: ") + error +
                                    QStringLiteral("，") + retryIn);
        }
        // Reached after a timeout or an exception with attempts left; the last attempt has
        // returned by now.
        co_await sleepFor(std::chrono::seconds(2 * i));
    }
    encryptedLogger.error(QStringLiteral("[数据获取] 💥 所有重试都失败了，已尝试 ") + QString::number(maxAttempts) +
                          QStringLiteral(" 次"));
    co_return DataResult::failure(QStringLiteral("所有重试都失败了"));
}

Task<models::SubscriptionInfo> ProfileSubscriptionInfoService::getSubscriptionInfo(std::optional<QString> header) const
{
    // An empty header is treated like a missing one, so the parser is given only text that holds
    // something.
    if (!header || header->isEmpty())
        co_return models::SubscriptionInfo{};
    co_return models::SubscriptionInfo::formHString(*header);
}

} // namespace vesk::account
