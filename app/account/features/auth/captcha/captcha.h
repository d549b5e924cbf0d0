#pragma once

// The human-verification gate in front of the panel's registration and verification-mail requests: which captcha
// the panel's guest configuration asks for, the page that solves it in the web view, and the body fields that
// carry its token.

#include "boardsdk/api/models/config_model.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk::account {

enum class CaptchaKind { turnstile, recaptchaV3, recaptchaV2 };
enum class CaptchaFailure { missingSiteKey, unreachable, rejected, cancelled };

// "turnstile", "recaptchaV3", "recaptchaV2".
QString captchaKindName(CaptchaKind kind);

struct CaptchaSpec {
    CaptchaKind kind = CaptchaKind::recaptchaV2;
    QString siteKey;

    // None when the panel requires no captcha.
    static std::optional<CaptchaSpec> resolve(const QString &captchaType, bool isCaptcha, bool isRecaptcha,
                                              const std::optional<QString> &recaptchaSiteKey,
                                              const std::optional<QString> &recaptchaV3SiteKey,
                                              const std::optional<QString> &turnstileSiteKey);
    static std::optional<CaptchaSpec> resolve(const boardsdk::ConfigModel &config);

    // The request-body field that carries the token.
    QString fieldName() const;
    QString scriptUrl() const;
    int dialogHeight() const { return kind == CaptchaKind::recaptchaV2 ? 520 : 260; }

    bool operator==(const CaptchaSpec &) const = default;
};

struct CaptchaResult {
    std::optional<QString> token;
    std::optional<CaptchaFailure> failure;

    bool isOk() const { return token && !token->isEmpty(); }
    static CaptchaResult failed(CaptchaFailure why) { return {std::nullopt, why}; }
    bool operator==(const CaptchaResult &) const = default;
};

struct CaptchaGateResult {
    // None: abort, the request is not sent.
    std::optional<QMap<QString, QString>> extraFields;
    // The guest configuration could not be read, so the request goes out without a captcha.
    bool configUnavailable = false;
};

inline constexpr auto captchaScriptHostTurnstile = "challenges.cloudflare.com";
inline constexpr auto captchaScriptHostRecaptcha = "www.recaptcha.net";
inline constexpr auto captchaHandlerName = "captcha";

bool isIpHost(const QString &host);
QString preferDomainOrigin(const QString &current, const QStringList &panelUrls, const QString &websiteUrl);
QString captchaWebViewOrigin(const QString &origin);
QString buildCaptchaHtml(const CaptchaSpec &spec);
bool looksLikeCaptchaError(const QString &message);
// The configuration hint a failure message gets when the gate could not read the guest configuration.
QString captchaConfigHint();

// What the gate reaches outside the account platform. Every empty hook has a default over the panel SDK, the
// remote configuration, the notices and the crash reporter; the solver has none: the shell installs the web view's.
struct CaptchaPorts {
    std::function<Task<std::optional<boardsdk::ConfigModel>>()> guestConfig;
    std::function<QString()> currentBaseUrl;
    std::function<QStringList()> panelUrls;
    std::function<QString()> websiteUrl;
    std::function<Task<CaptchaResult>(QString origin, CaptchaSpec spec)> solve;
    std::function<void(const QString &)> showError;
    std::function<void(const QString &issue, const QString &detail)> reportIssue;
};
extern const StateProvider<CaptchaPorts> captchaPortsProvider;
// `ports` with every empty hook but the solver given its default over the container; the solver's default, when
// it is empty too, reports the service as unreachable (there is no web view to show the captcha in).
CaptchaPorts filledCaptchaPorts(ProviderContainer &container, CaptchaPorts ports = {});

// The gate: never throws. `mounted` tells whether the calling page is still shown.
Task<CaptchaGateResult> passCaptcha(ProviderContainer &container, std::function<bool()> mounted);

} // namespace vesk::account
