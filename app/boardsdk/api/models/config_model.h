#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::boardsdk {

// The panel's guest configuration: sign-up and captcha settings and the site's description.
struct ConfigFields {
    std::optional<QString> tosUrl;
    bool isEmailVerify = false;
    bool isInviteForce = false;
    QStringList emailWhitelistSuffix; // empty: any address
    bool isCaptcha = false;
    QString captchaType;
    std::optional<QString> recaptchaSiteKey;
    std::optional<QString> recaptchaV3SiteKey;
    double recaptchaV3ScoreThreshold = 0.5;
    std::optional<QString> turnstileSiteKey;
    QString appDescription;
    QString appUrl;
    std::optional<QString> logo;
    bool isRecaptcha = false;
};

namespace configTable {
using namespace record;
using F = ConfigFields;
// The guest configuration's switches come from panel settings that some panels store as text: an integer text is
// true only for 1, any other text only for "true" in any case; a real, a list or an object is false.
inline bool textTolerantFlag(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    if (!v || !v->is_string())
        return loose::flag(in, key);
    const QString text = json::toQString(*v);
    if (const auto n = parse::integerText(text))
        return *n == 1;
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}
constexpr auto flag(std::string_view key, bool F::*member, std::string_view name)
{
    return field(key, member, name).readWith(textTolerantFlag).writeWith(written::oneZero);
}
inline constexpr auto fields = describe(
    "ConfigFields", field("tos_url", &F::tosUrl, "tosUrl"), flag("is_email_verify", &F::isEmailVerify, "isEmailVerify"),
    flag("is_invite_force", &F::isInviteForce, "isInviteForce"),
    field("email_whitelist_suffix", &F::emailWhitelistSuffix, "emailWhitelistSuffix")
        .readWith(loose::textsOrEmpty)
        .writeWith(written::listOrZero),
    flag("is_captcha", &F::isCaptcha, "isCaptcha"), field("captcha_type", &F::captchaType, "captchaType"),
    field("recaptcha_site_key", &F::recaptchaSiteKey, "recaptchaSiteKey"),
    field("recaptcha_v3_site_key", &F::recaptchaV3SiteKey, "recaptchaV3SiteKey"),
    field("recaptcha_v3_score_threshold", &F::recaptchaV3ScoreThreshold, "recaptchaV3ScoreThreshold"),
    field("turnstile_site_key", &F::turnstileSiteKey, "turnstileSiteKey"),
    field("app_description", &F::appDescription, "appDescription"), field("app_url", &F::appUrl, "appUrl"),
    field("logo", &F::logo), flag("is_recaptcha", &F::isRecaptcha, "isRecaptcha"));
} // namespace configTable

struct ConfigModel : ConfigFields {
    VESK_BOARD_VALUE(ConfigModel)
    VESK_BOARD_WRITER
};

} // namespace vesk::boardsdk
