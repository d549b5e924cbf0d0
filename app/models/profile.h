#pragma once

#include "models/clash_config.h"

#include <functional>

namespace vesk::models {

// The usage figures of a subscription (bytes up and down, quota, expiry in seconds since the epoch; 0 means unknown).
// Other parts of the client have unrelated records of the same name in their own namespaces.
struct SubscriptionInfo {
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;

    // The value of a "subscription-userinfo" header; malformed parts are skipped, bad numbers count as 0.
    static SubscriptionInfo formHString(const QString &value);
    bool isNotEmpty() const { return total > 0 || expire != 0; }
    VESK_JSON_RECORD(SubscriptionInfo)
};

// A provider entry of the core's list carries the figures under capitalised keys; none gives none.
std::expected<std::optional<SubscriptionInfo>, QString> subscriptionInfoFormCore(const Json *object);

// Parses a decimal integer with an optional sign, or a hexadecimal one written with 0x, with white space allowed at
// either end; nothing when it does not fit 64 bits or is anything else.
std::optional<qint64> parseHeaderInteger(QStringView text);

struct OverrideRule {
    OverrideRuleType type = OverrideRuleType::added;
    QList<Rule> overrideRules;
    QList<Rule> addedRules;

    // The list in force.
    const QList<Rule> &rules() const { return type == OverrideRuleType::override ? overrideRules : addedRules; }
    // The list in force replaced by `update(current)`; nothing from `update` keeps it. The other list is untouched.
    OverrideRule updateRules(const std::function<std::optional<QList<Rule>>(const QList<Rule> &)> &update) const;
    VESK_JSON_RECORD(OverrideRule)
};

struct OverrideData {
    bool enable = false;
    OverrideRule rule;

    // The rule lines to apply: none while disabled.
    QStringList runningRule() const;
    VESK_JSON_RECORD(OverrideData)
};

// How the stored "url" is protected. The account platform installs its codec at start-up; until then URLs are
// stored as they are.
struct ProfileUrlCodec {
    std::function<QString(const QString &)> obfuscate;
    // Gives the value unchanged when it is not an obfuscated form.
    std::function<QString(const QString &)> deobfuscate;
};
void setProfileUrlCodec(ProfileUrlCodec codec);

struct Profile {
    QString id;
    std::optional<QString> label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<QDateTime> lastUpdateDate;
    std::chrono::microseconds autoUpdateDuration{0};
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    TextMap selectedMap;
    TextSet unfoldSet;
    OverrideData overrideData;
    // Transient; not part of the JSON form.
    bool isUpdating = false;

    // A new profile for `url`, named by the current time in milliseconds.
    static Profile normal(const QString &url);
    static Profile normal(const QString &url, qint64 nowMs);
    // The text form masks the URL down to its scheme and host: it may carry a subscription token.
    VESK_JSON_RECORD(Profile)
};

// The URL reduced to scheme and host, for logs.
QString maskedUrl(const QString &url);

// The first profile with that id.
const Profile *getProfile(const QList<Profile> &profiles, const std::optional<QString> &id);

// The profile's file in `profilesDir` ("<id>.yaml"), created empty with its folders when missing. All three refuse
// an id that AppPath::checkProfileId refuses.
std::expected<QString, QString> getProfileFile(const Profile &profile, const QString &profilesDir);
// The same path, with nothing created: for a writer that creates the file whole.
std::expected<QString, QString> profilePath(const Profile &profile, const QString &profilesDir);
// The file's modification time in microseconds since the epoch; 0 for a missing file, which is not created: the
// controller only compares the order of two readings, so a missing file needs no empty stand-in.
std::expected<qint64, QString> profileLastModified(const Profile &profile, const QString &profilesDir);

} // namespace vesk::models
