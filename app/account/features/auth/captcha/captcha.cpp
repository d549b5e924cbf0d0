/*
 * Decides whether a request needs a captcha, has one solved, and returns the extra body fields to
 * send with it. passCaptcha drives the flow: it fills the ports, reads the guest configuration,
 * resolves it to a CaptchaSpec, picks an origin for the page and awaits the solver hook. Its
 * result has three meanings: a map with a token to add, an empty map that lets the request go out
 * as it is, or no map, which aborts. The spec also yields the script address, the HTML page and
 * the token's field name. What reaches outside goes through CaptchaPorts, whose empty hooks are
 * filled here.
 */
#include "account/features/auth/captcha/captcha.h"

#include "account/common/board_data_providers.h"
#include "account/common/board_exception.h"
#include "account/common/board_notification.h"
#include "account/config/board_config.h"
#include "account/features/auth/providers/config_provider.h"
#include "account/features/auth/utils/board_error_text.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"
#include "log/common_print.h"
#include "log/crash_reporter.h"
#include "runtime/timeout.h"

#include <QRegularExpression>
#include <QUrl>

#include <chrono>

namespace vesk::account {
namespace {

// A single-quoted JavaScript literal that no quote, backslash, "<" or line break can end, nor close the script.
QString jsString(const QString &text)
{
    QString out;
    // The two extra characters are the enclosing quotes; escapes make the text longer and let it
    // grow past this reserve.
    out.reserve(text.size() + 2);
    out += u'\'';
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\'':
            out += QStringLiteral("\\'");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'<':
            // A hex escape keeps the value the same for JavaScript while the HTML parser sees no
            // "<": a key holding "</script>" comes out as "\x3C/script>" and cannot end the script
            // element.
            out += QStringLiteral("\\x3C");
            break;
        case u'\n':
        // Line breaks are dropped, not escaped, because a raw one inside a quoted literal is a
        // syntax error.
        case u'\r':
            break;
        default:
            out += ch;
        }
    }
    out += u'\'';
    return out;
}

QString htmlAttribute(const QString &text)
{
    // toHtmlEscaped covers the angle brackets, the ampersand and the double quote but not the
    // single quote, and buildCaptchaHtml puts the key in a single-quoted attribute. The single
    // quote is replaced second: done first, the ampersand of its entity would be escaped again.
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;"));
}

} // namespace

// Fills only the hooks that are empty, so an installed hook wins over its default. The defaults
// for guestConfig and currentBaseUrl capture the container by reference, so the returned ports
// must not be used after the container is gone.
CaptchaPorts filledCaptchaPorts(ProviderContainer &container, CaptchaPorts p)
{
    if (!p.guestConfig) {
        // The pages' own reading of the guest configuration: after a switch of the configuration set they
        // invalidate it, and the gate then waits for the same fetch instead of starting another.
        p.guestConfig = [&container]() -> Task<std::optional<boardsdk::ConfigModel>> {
            co_return co_await awaitGuestConfig(container);
        };
    }
    if (!p.currentBaseUrl) {
        // Gives an empty string, not an error, when there is no SDK, no HTTP service or the read
        // throws; preferDomainOrigin then passes over the empty candidate and tries the configured
        // addresses.
        p.currentBaseUrl = [&container] {
            try {
                boardsdk::BoardSDK *sdk = container.read(boardSdkHandleProvider).sdk;
                return sdk && sdk->httpService() ? sdk->httpService()->currentBaseUrl() : QString();
            } catch (...) {
                return QString();
            }
        };
    }
    if (!p.panelUrls) {
        p.panelUrls = [] { return BoardConfig::live()->allPanelUrls(); };
    }
    if (!p.websiteUrl) {
        p.websiteUrl = [] { return BoardConfig::websiteUrl(); };
    }
    if (!p.showError) {
        p.showError = [](const QString &text) { BoardNotification::showError(text); };
    }
    if (!p.reportIssue) {
        p.reportIssue = [](const QString &issue, const QString &detail) { CrashReporter::reportIssue(issue, detail); };
    }
    if (!p.solve) {
        // Without a web view the captcha cannot be shown: the service counts as unreachable.
        p.solve = [](QString, CaptchaSpec) -> Task<CaptchaResult> {
            co_return CaptchaResult::failed(CaptchaFailure::unreachable);
        };
    }
    return p;
}

QString captchaKindName(CaptchaKind kind)
{
    switch (kind) {
    case CaptchaKind::turnstile:
        return QStringLiteral("turnstile");
    case CaptchaKind::recaptchaV3:
        return QStringLiteral("recaptchaV3");
    case CaptchaKind::recaptchaV2:
        break;
    }
    return QStringLiteral("recaptchaV2");
}

// isCaptcha takes precedence and lets captchaType choose; isRecaptcha counts only when isCaptcha
// is false. The type is compared trimmed and in lower case, so " Turnstile " selects turnstile,
// while an empty or unknown type falls to recaptchaV2. With both flags false there is no spec and
// the gate lets the request through.
std::optional<CaptchaSpec> CaptchaSpec::resolve(const QString &captchaType, bool isCaptcha, bool isRecaptcha,
                                                const std::optional<QString> &recaptchaSiteKey,
                                                const std::optional<QString> &recaptchaV3SiteKey,
                                                const std::optional<QString> &turnstileSiteKey)
{
    // An absent key becomes an empty siteKey, not an absent spec, so the gate still goes to the
    // solver instead of treating the captcha as not required.
    const auto key = [](const std::optional<QString> &k) { return k.value_or(QString()).trimmed(); };
    if (isCaptcha) {
        const QString type = captchaType.trimmed().toLower();
        if (type == u"turnstile") {
            return CaptchaSpec{CaptchaKind::turnstile, key(turnstileSiteKey)};
        }
        if (type == u"recaptcha-v3") {
            return CaptchaSpec{CaptchaKind::recaptchaV3, key(recaptchaV3SiteKey)};
        }
        return CaptchaSpec{CaptchaKind::recaptchaV2, key(recaptchaSiteKey)};
    }
    if (isRecaptcha) {
        return CaptchaSpec{CaptchaKind::recaptchaV2, key(recaptchaSiteKey)};
    }
    return std::nullopt;
}

std::optional<CaptchaSpec> CaptchaSpec::resolve(const boardsdk::ConfigModel &config)
{
    return resolve(config.captchaType, config.isCaptcha, config.isRecaptcha, config.recaptchaSiteKey,
                   config.recaptchaV3SiteKey, config.turnstileSiteKey);
}

// The gate uses this name as the key of the single entry it returns, so it must match what the
// panel reads for the same kind.
QString CaptchaSpec::fieldName() const
{
    switch (kind) {
    case CaptchaKind::turnstile:
        return QStringLiteral("turnstile_token");
    case CaptchaKind::recaptchaV3:
        return QStringLiteral("recaptcha_v3_token");
    case CaptchaKind::recaptchaV2:
        break;
    }
    return QStringLiteral("recaptcha_data");
}

QString CaptchaSpec::scriptUrl() const
{
    switch (kind) {
    case CaptchaKind::turnstile:
        return QStringLiteral("https://") + QLatin1String(captchaScriptHostTurnstile) +
               QStringLiteral("/turnstile/v0/api.js");
    case CaptchaKind::recaptchaV3:
        // Only this kind carries the site key in the script address. It is percent-encoded so that
        // a character such as "&" or "#" stays part of the render value.
        return QStringLiteral("https://") + QLatin1String(captchaScriptHostRecaptcha) +
               QStringLiteral("/recaptcha/api.js?render=") + QString::fromLatin1(QUrl::toPercentEncoding(siteKey));
    case CaptchaKind::recaptchaV2:
        break;
    }
    return QStringLiteral("https://") + QLatin1String(captchaScriptHostRecaptcha) + QStringLiteral("/recaptcha/api.js");
}

bool isIpHost(const QString &host)
{
    if (host.isEmpty()) {
        return false;
    }
    static const QRegularExpression v4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return v4.match(host).hasMatch() || host.contains(u':') || (host.startsWith(u'[') && host.endsWith(u']'));
}

QString preferDomainOrigin(const QString &current, const QStringList &panelUrls, const QString &websiteUrl)
{
    QStringList candidates{current};
    candidates += panelUrls;
    candidates << websiteUrl;
    for (const QString &candidate : candidates) {
        const QString trimmed = candidate.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        // Text without a scheme, such as "panel.example", parses as a path and has no host, so it
        // is skipped like an invalid address.
        const QUrl url(trimmed, QUrl::StrictMode);
        const QString host = url.isValid() ? url.host() : QString();
        if (!host.isEmpty() && !isIpHost(host)) {
            return trimmed;
        }
    }
    return current;
}

QString captchaWebViewOrigin(const QString &origin)
{
    const QUrl url(origin.trimmed(), QUrl::StrictMode);
    QString host = url.isValid() ? url.host() : QString();
    if (host.isEmpty()) {
        return origin;
    }
    // QUrl::host gives an IPv6 address without its brackets, and without them a port appended
    // below could not be told from the address.
    if (host.contains(u':') && !host.startsWith(u'[')) {
        host = u'[' + host + u']';
    }
    const int port = url.port();
    // url.port() is -1 when the address names none. 80 is dropped along with 443, since keeping it
    // would point the https origin at the plain HTTP port.
    const bool keepPort = port > 0 && port != 80 && port != 443;
    return QStringLiteral("https://") + host + (keepPort ? u':' + QString::number(port) : QString());
}

// Builds one page from a shared head and a body for each kind. The body ends in send(token) or
// fail(reason), and the "sent" flag lets only the first of them through, so a token that expires
// after it was sent reports nothing. A message posted before the web channel is up waits in
// "queued". The host must supply the QWebChannel class and register its object as "captcha", the
// value of captchaHandlerName.
QString buildCaptchaHtml(const CaptchaSpec &spec)
{
    const QString key = jsString(spec.siteKey);
    QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<style>html,body{margin:0;padding:0;height:100%;background:transparent;}"
        "body{display:flex;align-items:center;justify-content:center;font:14px system-ui,sans-serif;}</style>"
        "<script>\nvar sent=false;var host=null;var queued=null;\n"
        "function post(m){if(host){host.post(m);}else{queued=m;}}\n"
        "if(window.qt&&window.qt.webChannelTransport){new QWebChannel(qt.webChannelTransport,function(c){"
        "host=c.objects.captcha;if(queued){host.post(queued);queued=null;}});}\n"
        "function send(t){if(sent)return;sent=true;post({ok:true,token:t});}\n"
        "function fail(reason){if(sent)return;sent=true;post({ok:false,reason:reason});}\n"
        "</script></head><body>\n");
    switch (spec.kind) {
    case CaptchaKind::turnstile:
        // The callback is defined before the script tag because the script calls it by the name
        // given in its onload parameter; the script is async and may run at any time after that
        // tag.
        page += QStringLiteral("<div id=\"box\"></div>\n<script>\nwindow.onloadTurnstileCallback=function(){"
                               "turnstile.render('#box',{sitekey:") +
                key +
                QStringLiteral(",callback:function(t){send(t);},'error-callback':function(){fail('turnstile-error');},"
                               "'timeout-callback':function(){fail('turnstile-timeout');}});};\n</script>\n"
                               "<script src=\"") +
                spec.scriptUrl() + QStringLiteral("?onload=onloadTurnstileCallback\" async defer></script>\n");
        break;
    case CaptchaKind::recaptchaV3:
        // This script is loaded without async, so it has run or failed by the window's load event.
        // A missing grecaptcha object there means that the load failed, and run() reports it
        // instead of leaving the page silent.
        page +=
            QStringLiteral("<script src=\"") + spec.scriptUrl().toHtmlEscaped() +
            QStringLiteral("\"></script>\n<script>\nfunction run(){if(!window.grecaptcha){fail('script-not-loaded');"
                           "return;}grecaptcha.ready(function(){grecaptcha.execute(") +
            key +
            QStringLiteral(",{action:'register'}).then(function(t){send(t);},function(){fail('execute-failed');});"
                           "});}\nwindow.addEventListener('load',run);\n</script>\n");
        break;
    case CaptchaKind::recaptchaV2:
        // This widget reads its key from an attribute, not from a script, which is why it needs
        // htmlAttribute and not the JavaScript literal. Its callbacks are given as names and
        // looked up as global functions.
        page += QStringLiteral("<div class=\"g-recaptcha\" data-sitekey='") + htmlAttribute(spec.siteKey) +
                QStringLiteral("' data-callback=\"send\" data-error-callback=\"onErr\" "
                               "data-expired-callback=\"onErr\"></div>\n"
                               "<script>\nfunction onErr(){fail('recaptcha-error');}\n</script>\n<script src=\"") +
                spec.scriptUrl() + QStringLiteral("\" async defer></script>\n");
        break;
    }
    page += QStringLiteral("</body></html>\n");
    return page;
}

bool looksLikeCaptchaError(const QString &message)
{
    if (message.isEmpty()) {
        return false;
    }
    if (message.contains(QStringLiteral("人机"))) {
        return true;
    }
    const QString lower = message.toLower();
    return lower.contains(QStringLiteral("captcha")) || lower.contains(QStringLiteral("turnstile")) ||
           lower.contains(QStringLiteral("recaptcha"));
}

QString captchaConfigHint()
{
    return QStringLiteral("（当时没能取到面板配置，若提示与人机验证有关，请稍后重试或联系客服）");
}

// The first try block covers reading the ports and the configuration: a failure there returns an
// empty map with configUnavailable set, so the request is still sent. From the second block on, a
// failure returns no map and the request is dropped.
Task<CaptchaGateResult> passCaptcha(ProviderContainer &container, std::function<bool()> mounted)
{
    CaptchaPorts ports;
    std::optional<boardsdk::ConfigModel> config;
    try {
        ports = filledCaptchaPorts(container, container.read(captchaPortsProvider));
        // A read that outlasts the limit runs on after the gate has returned: it holds its own copy of the hook,
        // whose captures a coroutine lambda reads through the closure.
        using Read = std::function<Task<std::optional<boardsdk::ConfigModel>>()>;
        auto reading = [](std::shared_ptr<const Read> read) -> Task<std::optional<boardsdk::ConfigModel>> {
            co_return co_await (*read)();
        }(std::make_shared<const Read>(ports.guestConfig));
        // The limit covers only the configuration read; the solver below has none here, as it may
        // wait for the user.
        config = co_await withTimeout(std::move(reading), std::chrono::seconds(8), QStringLiteral("guest config"));
    } catch (...) {
        commonPrint().log(QStringLiteral("[captcha] 面板配置不可用(") + boardErrorText(std::current_exception()) +
                          QStringLiteral("),跳过人机验证直接提交"));
        co_return CaptchaGateResult{QMap<QString, QString>(), true};
    }
    if (!config) {
        commonPrint().log(QStringLiteral("[captcha] 面板配置为空,跳过人机验证直接提交"));
        co_return CaptchaGateResult{QMap<QString, QString>(), true};
    }
    try {
        const std::optional<CaptchaSpec> spec = CaptchaSpec::resolve(*config);
        if (!spec) {
            co_return CaptchaGateResult{QMap<QString, QString>(), false};
        }
        QString current;
        try {
            current = ports.currentBaseUrl();
        } catch (...) {
            // An SDK that is not initialised has no address; the configured URLs may still give one.
        }
        QString origin;
        // If reading the configured addresses throws, the SDK's own address is used even when it
        // is an IP address.
        try {
            origin = preferDomainOrigin(current, ports.panelUrls(), ports.websiteUrl());
        } catch (...) {
            origin = current;
        }
        if (origin.isEmpty()) {
            ports.showError(QStringLiteral("无法确定面板地址，请稍后重试"));
            co_return CaptchaGateResult{};
        }
        const QString host = QUrl(origin).host();
        commonPrint().log(QStringLiteral("[captcha] 验证码来源域名: ") + (host.isEmpty() ? origin : host));
        // Asked right before the solver is started, because the page may have closed during the
        // configuration read. An empty hook counts as still shown.
        if (mounted && !mounted()) {
            co_return CaptchaGateResult{};
        }
        const CaptchaResult result = co_await ports.solve(origin, *spec);
        if (result.isOk()) {
            co_return CaptchaGateResult{QMap<QString, QString>{{spec->fieldName(), *result.token}}, false};
        }
        const QString kind = captchaKindName(spec->kind);
        // A result with neither a usable token nor a failure is treated as cancelled. Cancelling
        // stays silent: no message and no report, only the aborted request.
        switch (result.failure.value_or(CaptchaFailure::cancelled)) {
        case CaptchaFailure::missingSiteKey:
            ports.showError(QStringLiteral("面板已开启人机验证但未配置密钥，请联系客服"));
            ports.reportIssue(QStringLiteral("captcha_missing_site_key"), kind);
            break;
        case CaptchaFailure::unreachable:
            ports.showError(spec->kind == CaptchaKind::turnstile
                                ? QStringLiteral("人机验证服务加载失败，请检查网络后重试")
                                : QStringLiteral("当前网络无法访问人机验证服务（该服务在部分地区不可用）。\n"
                                                 "请在浏览器中打开官网完成注册，或联系客服协助"));
            ports.reportIssue(QStringLiteral("captcha_unreachable"), kind);
            break;
        case CaptchaFailure::rejected:
            ports.showError(QStringLiteral("人机验证未通过，请重试"));
            ports.reportIssue(QStringLiteral("captcha_rejected"), kind);
            break;
        case CaptchaFailure::cancelled:
            break;
        }
        co_return CaptchaGateResult{};
    } catch (...) {
        // The gate never throws: an unexpected failure aborts the request after logging it.
        commonPrint().log(QStringLiteral("[captcha] 人机验证出错: ") + boardErrorText(std::current_exception()));
        co_return CaptchaGateResult{};
    }
}

// Starts with all hooks empty; passCaptcha fills them on its own copy at each run, so hooks
// installed later are picked up by the next one.
const StateProvider<CaptchaPorts> captchaPortsProvider{CaptchaPorts{}};

} // namespace vesk::account
