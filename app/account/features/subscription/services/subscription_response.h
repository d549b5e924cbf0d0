#pragma once

#include "models/profile.h"
#include "runtime/task.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk::account {

// The verdict on one subscription answer: usable, a lapsed account (write the hint profile), or unusable (keep the
// old profile and fail).
enum class SubResponseType { ok, expired, invalid };
QString toString(SubResponseType type);

// Marks the first line of the hint profile written for a lapsed account.
inline constexpr const char *kExpiredHintMarker = "vesk-expired-hint-v1";

// How an answer is read. Only a clear sign that the account lapsed gives `expired`; whatever might be a transient
// fault is `invalid`, so it never replaces a working profile. `nowSeconds`: the panel-corrected time.
SubResponseType classifySubscriptionResponse(const QString &body, int statusCode, std::optional<qint64> accountExpiry,
                                             const std::optional<models::SubscriptionInfo> &headerInfo,
                                             qint64 nowSeconds);

// What the body alone tells: nothing but white space, a configuration, or something else. The one pass over the
// whole body, so a large one can be read on a worker and the rest decided where the download was awaited.
enum class SubBodyShape { empty, config, other };
SubBodyShape subscriptionBodyShape(const QString &body);
SubResponseType classifySubscriptionResponse(SubBodyShape shape, int statusCode, std::optional<qint64> accountExpiry,
                                             const std::optional<models::SubscriptionInfo> &headerInfo,
                                             qint64 nowSeconds);

// The profile written for a lapsed account: two loopback nodes whose names tell the user to renew.
QString buildExpiredHintYaml(bool banned);

// The marker on the first line of a profile file ("# marker"), or none; any failure gives none.
Task<std::optional<QString>> readExistingHintMarker(QString path);

// Turns a subscription URL into a new local profile whose file holds the served configuration (stored encrypted),
// or the hint profile for a lapsed account. An unusable answer fails with the format guide and writes nothing.
// Errors: "下载超时: …", "网络连接失败: …", "HTTP请求失败: …", others unchanged.
Task<models::Profile> downloadSubscription(QString url, bool banned, std::optional<qint64> accountExpiry,
                                           std::optional<QString> socksUrl);

// The import pipeline's download step: the same, given up after 90 s with TimeoutException "下载超时"; an empty
// SOCKS5 URL counts as none.
inline constexpr std::chrono::milliseconds kImportDownloadLimit{90'000};
Task<models::Profile> downloadSubscriptionForImport(QString url, bool banned, std::optional<qint64> accountExpiry,
                                                    std::optional<QString> socksUrl);

// What the download needs from the rest of the client; replaceable (default: the URL helper's decryption of this
// product's encrypted form, the body unchanged otherwise).
struct SubscriptionResponseHooks {
    // The decrypted configuration when the body is this product's own encrypted form, else the body.
    static std::function<QString(const QString &)> decryptIfEncrypted;
};

} // namespace vesk::account
