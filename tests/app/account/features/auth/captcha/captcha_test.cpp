/*
 * Checks the captcha code from its plain helpers up to the whole gate. The earlier tests call
 * functions with literal input: resolving a spec, choosing and normalising the origin, building
 * the page, recognising messages. The CaptchaGateTest cases put lambdas into captchaPortsProvider,
 * run passCaptcha under a virtual clock and then look at what the lambdas recorded in solved,
 * shown and issues. Lambdas that capture the fixture read its members when they are called, so a
 * test sets config, answer or current first and calls pass() afterwards.
 */
#include "account/features/auth/captcha/captcha.h"

#include "runtime/clock.h"
#include "state/provider_container.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

// The captcha gate: which captcha the guest configuration asks for, the origin the page is loaded under, the page
// that cannot be broken out of by a hostile site key, and what the gate does with each outcome of the solver.
namespace vesk::account {
namespace {

using namespace std::chrono_literals;

TEST(CaptchaSpecTest, ResolvesTheKindAndKeyFromTheGuestConfiguration)
{
    // The v2 key has blanks on both sides while the rows expect plain v2-key, so they also prove
    // that the key is trimmed.
    const std::optional<QString> v2 = QStringLiteral(" v2-key "), v3 = QStringLiteral("v3-key"),
                                 ts = QStringLiteral("ts-key");
    struct Case {
        const char *name;
        QString type;
        // With isCaptcha false the type no longer counts: isRecaptcha alone gives v2 even for the
        // type turnstile, and with both flags false there is no spec.
        bool isCaptcha;
        bool isRecaptcha;
        std::optional<CaptchaSpec> expected;
    };
    const Case cases[] = {
        {"turnstile with a capital and a trailing blank", "Turnstile ", true, false,
         CaptchaSpec{CaptchaKind::turnstile, "ts-key"}},
        {"recaptcha v3", "recaptcha-v3", true, false, CaptchaSpec{CaptchaKind::recaptchaV3, "v3-key"}},
        {"empty type is v2", "", true, false, CaptchaSpec{CaptchaKind::recaptchaV2, "v2-key"}},
        {"unknown type is v2", "hcaptcha", true, true, CaptchaSpec{CaptchaKind::recaptchaV2, "v2-key"}},
        {"legacy recaptcha flag", "turnstile", false, true, CaptchaSpec{CaptchaKind::recaptchaV2, "v2-key"}},
        {"no captcha", "turnstile", false, false, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CaptchaSpec::resolve(c.type, c.isCaptcha, c.isRecaptcha, v2, v3, ts), c.expected) << c.name;
    }
    // A missing key does not switch the captcha off. The spec still comes back, with an empty
    // siteKey, so a caller can tell "no captcha" from "captcha without a key".
    const auto missing = CaptchaSpec::resolve(QStringLiteral("turnstile"), true, false, v2, v3, std::nullopt);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->siteKey, QString());
}

TEST(CaptchaSpecTest, FieldsAndScriptsPerKind)
{
    const CaptchaSpec ts{CaptchaKind::turnstile, "k"};
    const CaptchaSpec v3{CaptchaKind::recaptchaV3, "a b&c"};
    const CaptchaSpec v2{CaptchaKind::recaptchaV2, "k"};
    // The gate uses this name as the key in extraFields, so a changed name changes the body of the
    // request.
    EXPECT_EQ(ts.fieldName(), "turnstile_token");
    EXPECT_EQ(v3.fieldName(), "recaptcha_v3_token");
    EXPECT_EQ(v2.fieldName(), "recaptcha_data");
    EXPECT_EQ(ts.scriptUrl(), "https://challenges.cloudflare.com/turnstile/v0/api.js");
    // The v3 key travels in the query and has to be percent-encoded: "a b&c" becomes a%20b%26c. A
    // bare ampersand would end the render parameter after "a b".
    EXPECT_EQ(v3.scriptUrl(), "https://www.recaptcha.net/recaptcha/api.js?render=a%20b%26c");
    EXPECT_EQ(v2.scriptUrl(), "https://www.recaptcha.net/recaptcha/api.js");
    EXPECT_EQ(v2.dialogHeight(), 520);
    EXPECT_EQ(ts.dialogHeight(), 260);
}

TEST(CaptchaOriginTest, PrefersADomainAndNormalisesTheOrigin)
{
    EXPECT_FALSE(isIpHost(""));
    EXPECT_TRUE(isIpHost("10.0.0.1"));
    EXPECT_TRUE(isIpHost("::1"));
    EXPECT_TRUE(isIpHost("[::1]"));
    EXPECT_FALSE(isIpHost("panel.example.com"));
    EXPECT_FALSE(isIpHost("1.2.3"));

    EXPECT_EQ(preferDomainOrigin("http://10.0.0.1:8080", {" ", "http://1.2.3.4", " https://p.example.com "}, ""),
              "https://p.example.com");
    EXPECT_EQ(preferDomainOrigin("http://10.0.0.1:8080", {"http://1.2.3.4"}, ""), "http://10.0.0.1:8080");
    // The website comes last: it is used here because the current origin is empty and the list
    // holds only an IP address.
    EXPECT_EQ(preferDomainOrigin("", {"http://[::1]/"}, "https://site.example.org"), "https://site.example.org");
    // A current origin that already has a domain wins over the list and keeps its path; cutting
    // the path is left to captchaWebViewOrigin.
    EXPECT_EQ(preferDomainOrigin("https://a.example.com/api", {"https://b.example.com"}, ""),
              "https://a.example.com/api");
    EXPECT_EQ(preferDomainOrigin("", {"not a url"}, ""), "");

    // The scheme becomes https, the path goes and a port such as 8443 stays. Ports 80 and 443 are
    // dropped; a kept 80 would send https to the port of plain http.
    EXPECT_EQ(captchaWebViewOrigin("http://p.example.com:8443/api/v1"), "https://p.example.com:8443");
    EXPECT_EQ(captchaWebViewOrigin("http://p.example.com:80/"), "https://p.example.com");
    EXPECT_EQ(captchaWebViewOrigin("https://p.example.com:443"), "https://p.example.com");
    EXPECT_EQ(captchaWebViewOrigin(" http://[2001:db8::1]:9000/x "), "https://[2001:db8::1]:9000");
    EXPECT_EQ(captchaWebViewOrigin("nohost"), "nohost");
}

TEST(CaptchaPageTest, AHostileSiteKeyCannotLeaveItsString)
{
    // The key holds what could end its surroundings: quotes, a backslash and line breaks for a
    // JavaScript string, tags for the script element, quotes again for an HTML attribute.
    const QString hostile = QStringLiteral("k'\"</script><script>evil()</script>&\\\n\r");
    const QString ts = buildCaptchaHtml({CaptchaKind::turnstile, hostile});
    // An HTML parser ends a script element at the first closing tag, even inside a JavaScript
    // string, so escaping the quotes is not enough and < is written as \x3C. The line feed and
    // carriage return are left out: the closing quote directly follows the escaped backslash.
    EXPECT_TRUE(ts.contains(QStringLiteral("sitekey:'k\\'\\\"\\x3C/script>\\x3Cscript>evil()\\x3C/script>&\\\\'")))
        << ts.toStdString();
    // The raw key has two closing tags and one opening tag, so letting it through unescaped would
    // make these counts differ.
    EXPECT_EQ(ts.count(QStringLiteral("</script>")), ts.count(QStringLiteral("<script")));
    EXPECT_TRUE(ts.contains(QStringLiteral("api.js?onload=onloadTurnstileCallback")));

    const QString v3 = buildCaptchaHtml({CaptchaKind::recaptchaV3, hostile});
    EXPECT_EQ(v3.count(QStringLiteral("</script>")), v3.count(QStringLiteral("<script")));
    EXPECT_TRUE(v3.contains(QStringLiteral("action:'register'")));
    EXPECT_FALSE(v3.contains(QStringLiteral("evil()</script>")));

    const QString v2 = buildCaptchaHtml({CaptchaKind::recaptchaV2, hostile});
    // In v2 the key sits in an HTML attribute, where a backslash escapes nothing, so entities are
    // expected: the single quote becomes &#39; and < becomes &lt;.
    EXPECT_TRUE(v2.contains(QStringLiteral("data-sitekey='k&#39;&quot;&lt;/script&gt;")));
    EXPECT_EQ(v2.count(QStringLiteral("</script>")), v2.count(QStringLiteral("<script")));
    for (const QString &page : {ts, v3, v2}) {
        // The page reports at most once, through the one host handler.
        EXPECT_TRUE(page.contains(QStringLiteral("function send(t){if(sent)return;sent=true;")));
        EXPECT_TRUE(page.contains(QStringLiteral("c.objects.captcha")));
    }
}

TEST(CaptchaPageTest, RecognisesCaptchaMessages)
{
    EXPECT_FALSE(looksLikeCaptchaError(""));
    EXPECT_TRUE(looksLikeCaptchaError("请完成人机验证"));
    EXPECT_TRUE(looksLikeCaptchaError("Invalid CAPTCHA"));
    EXPECT_TRUE(looksLikeCaptchaError("turnstile failed"));
    EXPECT_TRUE(looksLikeCaptchaError("ReCaptcha verification failed"));
    EXPECT_FALSE(looksLikeCaptchaError("Email already exists"));
}

// Runs the gate with its ports replaced by lambdas over the members below. By default the current
// address is an IP and the panel list offers a domain, so an ordinary pass also goes through the
// choice of origin.
class CaptchaGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config.isCaptcha = true;
        config.captchaType = QStringLiteral("turnstile");
        config.turnstileSiteKey = QStringLiteral("site");
        CaptchaPorts p;
        p.guestConfig = [this]() -> Task<std::optional<boardsdk::ConfigModel>> {
            if (configStalls) {
                co_await sleepFor(1h);
            }
            if (configFails) {
                throw std::runtime_error("SocketException: refused");
            }
            co_return config;
        };
        p.currentBaseUrl = [this] { return current; };
        p.panelUrls = [] { return QStringList{QStringLiteral("https://panel.example.com")}; };
        p.websiteUrl = [] { return QString(); };
        p.solve = [this](QString origin, CaptchaSpec spec) -> Task<CaptchaResult> {
            // One entry per call, made of origin, kind and key, so a test can check both the
            // arguments and the number of calls.
            solved << origin + u' ' + captchaKindName(spec.kind) + u' ' + spec.siteKey;
            co_return answer;
        };
        p.showError = [this](const QString &text) { shown << text; };
        p.reportIssue = [this](const QString &issue, const QString &detail) { issues << issue + u' ' + detail; };
        container.read(captchaPortsProvider.notifier()).setState(p);
    }
    CaptchaGateResult pass(bool mounted = true)
    {
        // The clock goes to await so that virtual time can pass while the gate waits; the stalled
        // configuration relies on that.
        return test::await(passCaptcha(container, [mounted] { return mounted; }), &clock);
    }

    // Declared before the container and therefore destroyed after it.
    test::VirtualClock clock;
    ProviderContainer container;
    boardsdk::ConfigModel config;
    bool configStalls = false;
    bool configFails = false;
    QString current = QStringLiteral("http://10.1.1.1:8080");
    CaptchaResult answer{QStringLiteral("tok"), std::nullopt};
    QStringList solved, shown, issues;
};

TEST_F(CaptchaGateTest, ATokenBecomesTheKindsBodyField)
{
    const CaptchaGateResult r = pass();
    // An engaged extraFields lets the request go out with these fields added; nullopt stops it.
    ASSERT_TRUE(r.extraFields);
    EXPECT_EQ(*r.extraFields, (QMap<QString, QString>{{"turnstile_token", "tok"}}));
    EXPECT_FALSE(r.configUnavailable);
    EXPECT_EQ(solved, QStringList{"https://panel.example.com turnstile site"});
}

TEST_F(CaptchaGateTest, WithoutAGuestConfigurationTheRequestGoesOutUnguarded)
{
    configStalls = true;
    const CaptchaGateResult stalled = pass();
    // Engaged but empty means going on without a captcha field. configUnavailable separates this
    // from a panel that asks for no captcha, which is checked at the end.
    EXPECT_TRUE(stalled.extraFields && stalled.extraFields->isEmpty());
    EXPECT_TRUE(stalled.configUnavailable);
    // The stalled read answers long after the gate gave up on it: the answer is dropped, nothing is solved or
    // shown, and the read has ended.
    clock.advance(1h);
    test::drainEvents();
    EXPECT_TRUE(solved.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(clock.pendingTimers(), 0);
    // The port looks at configStalls first, so leaving it on would hide the exception behind
    // another hour of sleep.
    configStalls = false;
    configFails = true;
    EXPECT_TRUE(pass().configUnavailable);
    EXPECT_TRUE(solved.isEmpty());

    configFails = false;
    config.isCaptcha = false;
    const CaptchaGateResult none = pass();
    EXPECT_TRUE(none.extraFields && none.extraFields->isEmpty());
    EXPECT_FALSE(none.configUnavailable);
}

TEST_F(CaptchaGateTest, EachSolverFailureIsReportedOnceOrNotAtAll)
{
    struct Case {
        const char *type;
        CaptchaResult result;
        // An empty error or issue means that nothing may be shown or reported, as for a cancelled
        // captcha or an empty token without a failure.
        QString error;
        QString issue;
    };
    const Case cases[] = {
        {"turnstile", CaptchaResult::failed(CaptchaFailure::missingSiteKey),
         "面板已开启人机验证但未配置密钥，请联系客服", "captcha_missing_site_key turnstile"},
        {"turnstile", CaptchaResult::failed(CaptchaFailure::unreachable), "人机验证服务加载失败，请检查网络后重试",
         "captcha_unreachable turnstile"},
        {"recaptcha-v3", CaptchaResult::failed(CaptchaFailure::unreachable),
         "当前网络无法访问人机验证服务（该服务在部分地区不可用）。\n请在浏览器中打开官网完成注册，或联系客服协助",
         "captcha_unreachable recaptchaV3"},
        {"", CaptchaResult::failed(CaptchaFailure::rejected), "人机验证未通过，请重试", "captcha_rejected recaptchaV2"},
        {"", CaptchaResult::failed(CaptchaFailure::cancelled), "", ""},
        {"turnstile", CaptchaResult{QString(), std::nullopt}, "", ""},
    };
    for (const Case &c : cases) {
        // The rows share one fixture, so messages of the row before would otherwise be counted
        // again.
        shown.clear();
        issues.clear();
        config.captchaType = QString::fromUtf8(c.type);
        answer = c.result;
        const CaptchaGateResult r = pass();
        EXPECT_FALSE(r.extraFields) << c.type;
        EXPECT_EQ(shown, c.error.isEmpty() ? QStringList() : QStringList{c.error}) << c.type;
        EXPECT_EQ(issues, c.issue.isEmpty() ? QStringList() : QStringList{c.issue}) << c.type;
    }
}

TEST_F(CaptchaGateTest, NoOriginOrAClosedPageStopsBeforeTheSolver)
{
    CaptchaPorts p = container.read(captchaPortsProvider);
    p.panelUrls = [] { return QStringList(); };
    p.currentBaseUrl = [] { return QString(); };
    container.read(captchaPortsProvider.notifier()).setState(p);
    EXPECT_FALSE(pass().extraFields);
    EXPECT_EQ(shown, QStringList{"无法确定面板地址，请稍后重试"});

    // Now an origin exists, so only the closed page can stop the gate. The later check that solved
    // is empty covers this pass and the one before it.
    p.currentBaseUrl = [] { return QStringLiteral("http://10.1.1.1"); };
    container.read(captchaPortsProvider.notifier()).setState(p);
    shown.clear();
    EXPECT_FALSE(pass(false).extraFields);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(solved.isEmpty());
    // Only IP addresses: the page is loaded under the current one.
    EXPECT_TRUE(pass().extraFields);
    // The solver gets the origin with http unchanged; the switch to https made by
    // captchaWebViewOrigin does not show at this point.
    EXPECT_EQ(solved, QStringList{"http://10.1.1.1 turnstile site"});
}

} // namespace
} // namespace vesk::account
