/*
 * Tests registration with a form whose shape comes from the panel's guest configuration: whether a
 * mailed code is asked for, whether an invitation is forced, which address suffixes are offered
 * and whether a captcha is needed. A test that wants another shape scripts the configuration
 * first, because `makeModel` waits until the model has loaded it. Results are read from `notices`,
 * `blocked`, the dialog and close counters, and the body of the request the panel received. The
 * scripted answers are wrapped to suit the panel kind, so the same test body serves both.
 */
#include "ui/account/auth/register_page_model.h"

#include "account/features/auth/captcha/captcha.h"
#include "account/features/auth/providers/config_provider.h"
#include "app/ui/views/qml_page.h"
#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

// The registration page against the stand-in panel of both kinds: the form shaped by the guest configuration,
// registration with the e-mail code and an invitation, the fixed invite code, what is remembered afterwards, and
// the captcha-refusal path.
namespace vesk::account {
namespace {

using namespace vesk::account::test;
using namespace std::chrono_literals;

// Signals that open dialogs are recorded apart from the notices, so a test can tell a refusal
// shown in a dialog from one shown as a plain error.
class RegisterPageTest : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        AppLocalizations::load(*Locale::parse(u"en"));
        CaptchaPorts captcha;
        // Counts its runs and returns a fixed token at once, so no challenge is shown and the
        // captcha path can run to its end.
        captcha.solve = [this](QString, CaptchaSpec) -> Task<CaptchaResult> {
            ++solverRuns;
            co_return CaptchaResult{QStringLiteral("tok"), std::nullopt};
        };
        captcha.showError = [this](const QString &text) { notices << QStringLiteral("error: ") + text; };
        captcha.reportIssue = [](const QString &, const QString &) {};
        c.read(captchaPortsProvider.notifier()).setState(captcha);
    }
    std::unique_ptr<RegisterPageModel> makeModel()
    {
        AuthPageSinks sinks;
        sinks.showSuccess = [this](const QString &text) { notices << QStringLiteral("success: ") + text; };
        sinks.showError = [this](const QString &text) { notices << QStringLiteral("error: ") + text; };
        RegisterPageSources sources;
        // Read through the fixture's member, so a test sets `fixedInvite` before it makes the
        // model that should start with it.
        sources.fixedInviteCode = [this] { return fixedInvite; };
        sources.websiteUrl = [] { return QStringLiteral("https://panel.example.com"); };
        auto model = std::make_unique<RegisterPageModel>(&c, sinks, sources);
        QObject::connect(model.get(), &RegisterPageModel::closeRequested, [this] { ++closed; });
        QObject::connect(model.get(), &RegisterPageModel::inviteCodeRequired, [this] { ++inviteDialogs; });
        QObject::connect(model.get(), &RegisterPageModel::captchaBlocked,
                         [this](const QString &body) { blocked << body; });
        // The form is not settled until the configuration has arrived. Waiting here lets tests
        // read suffixes and labels at once, and it means `scriptConfig` has to be called before
        // this method.
        pumpUntil([&] { return !model->configLoading(); }, 10000);
        return model;
    }
    // The last request to the panel whose target contains `part`, with its body.
    std::optional<Json> lastBody(const QString &part)
    {
        // Later matches overwrite earlier ones, so the newest request wins; with no match the
        // result stays nullopt. The value is the whole request record, from which callers take
        // `body`.
        std::optional<Json> found;
        for (const auto &r : panel.requests()) {
            if (QString::fromStdString(r["target"].get<std::string>()).contains(part)) {
                found = r;
            }
        }
        return found;
    }
    // A scripted answer in the envelope of the panel kind under test.
    // The guest configuration: the stand-in's own fields with `changes` over them.
    void scriptConfig(const Json &changes)
    {
        // The base has the mailed code on, and the invitation, the suffix list and the captcha
        // off, so a test names only what it changes.
        Json config = {{"tos_url", "https://panel.example.com/tos"},
                       {"is_email_verify", 1},
                       {"is_invite_force", 0},
                       {"email_whitelist_suffix", 0},
                       {"is_recaptcha", 0},
                       {"recaptcha_site_key", nullptr},
                       {"app_description", "Stand-in panel"},
                       {"app_url", "https://panel.example.com"},
                       {"logo", nullptr}};
        // Replaces fields that exist and adds those that do not, such as `is_captcha`, which the
        // base lacks.
        for (const auto &[key, value] : changes.items()) {
            config[key] = value;
        }
        scriptOk("GET /api/v1/guest/comm/config", config);
    }
    // The vuzuzi kind wraps its data with a status, a message and an error field; the other kind
    // sends `data` alone. The route is the method and the path in one string.
    void scriptOk(const char *route, Json data)
    {
        Json body = vuzuzi() ? Json{{"status", "success"}, {"message", "ok"}, {"data", data}, {"error", nullptr}}
                             : Json{{"data", data}};
        panel.script({{route, {{"status", 200}, {"json", body}}}});
    }
    // The counterpart of `scriptOk`: the same two envelopes, but with HTTP status 400 and the
    // message the panel gives as its reason.
    void scriptFail(const char *route, const char *message)
    {
        Json body = vuzuzi() ? Json{{"status", "fail"}, {"message", message}, {"data", nullptr}, {"error", nullptr}}
                             : Json{{"message", message}};
        panel.script({{route, {{"status", 400}, {"json", body}}}});
    }
    // Follows the test parameter, so the helpers above can be used only inside a parameterised
    // test.
    static bool vuzuzi() { return QString::fromLatin1(GetParam()) == u"vuzuzi"; }

    QStringList notices;
    QStringList blocked;
    QString fixedInvite;
    int closed = 0;
    int inviteDialogs = 0;
    int solverRuns = 0;
};

TEST_P(RegisterPageTest, RegistersWithTheMailedCodeAndAnInvitation)
{
    auto model = makeModel();
    EXPECT_TRUE(model->emailVerify()) << "the stand-in panel asks for an e-mail code";
    // Without suffixes the address is typed whole, through `setEmail`; with them it is put
    // together from a prefix and a suffix.
    EXPECT_TRUE(model->suffixes().isEmpty());
    EXPECT_EQ(model->inviteLabel(), appLocalizations().inviteCodeOptional());

    const QString email = QStringLiteral("new.user@example.com");
    // The spaces must be gone before the address is sent: the login at the end of this test uses
    // the bare address.
    model->setEmail(QStringLiteral(" ") + email + QStringLiteral(" "));
    run(model->sendCode());
    EXPECT_EQ(notices, QStringList{QStringLiteral("success: ") + appLocalizations().verificationCodeSentCheckEmail()});
    EXPECT_FALSE(model->sendingCode());

    notices.clear();
    model->setPassword(QStringLiteral("longpassword"));
    model->setConfirmation(QStringLiteral("longpassword"));
    model->setEmailCode(QStringLiteral("123456"));
    // Typed with spaces on both sides. The checks on the sent body look for the code itself and
    // rule out the two leading spaces.
    model->setInviteCode(QStringLiteral("  INV42 "));
    run(model->submit());
    EXPECT_EQ(notices, QStringList{QStringLiteral("success: ") + appLocalizations().vuzuziRegisterSuccess()});
    const auto body = lastBody(QStringLiteral("/passport/auth/register"));
    ASSERT_TRUE(body);
    const QString sent = QString::fromStdString((*body)["body"].get<std::string>());
    EXPECT_TRUE(sent.contains(QStringLiteral("INV42"))) << sent.toStdString();
    EXPECT_FALSE(sent.contains(QStringLiteral("  INV42"))) << sent.toStdString();
    EXPECT_FALSE(state().isAuthenticated) << "registration never signs in";

    // The page closes a second later.
    EXPECT_EQ(closed, 0);
    // The delay runs on the fixture's clock, so moving that clock on by one second is enough and
    // no real time passes. Draining the events then lets the close request arrive.
    clock.advance(1s);
    vesk::test::drainEvents();
    EXPECT_EQ(closed, 1);
    // Proves that the account exists under the trimmed address with the chosen password.
    EXPECT_TRUE(run(auth().login(email, QStringLiteral("longpassword"))));
}

TEST_P(RegisterPageTest, ThePasswordIsRememberedOnlyWithRememberMeAndOnlyInTheSecureStore)
{
    for (const bool remember : {false, true}) {
        SCOPED_TRACE(remember);
        const std::shared_ptr<BoardStorageService> storage = c.read(storageServiceProvider);
        // Registration takes the flag from storage, so it is set there beforehand, with another
        // address and no password. Both must be replaced by what is registered below.
        run(storage->saveCredentials(kDemoEmail, QString(), remember));
        auto model = makeModel();
        const QString email = QStringLiteral("r%1@example.com").arg(int(remember));
        model->setEmail(email);
        run(model->sendCode());
        model->setPassword(QStringLiteral("password-%1").arg(int(remember)));
        model->setConfirmation(model->password());
        model->setEmailCode(QStringLiteral("123456"));
        run(model->submit());
        EXPECT_EQ(run(storage->getSavedEmail()), std::optional<QString>(email));
        EXPECT_EQ(run(storage->getRememberPassword()), remember);
        // Without the flag, a missing password and an empty one are both accepted as "not kept".
        const std::optional<QString> saved = run(storage->getSavedPassword());
        EXPECT_EQ(saved.value_or(QString()), remember ? model->password() : QString());
        // Never in the preferences file.
        QFile file(vesk::test::testHome() + QStringLiteral("/signin-prefs.json"));
        // The search runs only if the file can be opened; without it there is nothing to look
        // through.
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(model->password().toUtf8()));
        }
    }
}

TEST_P(RegisterPageTest, ValidatesTheFormAfterTheFreshConfiguration)
{
    auto model = makeModel();
    AppLocalizations &l10n = appLocalizations();
    // No address at all: the form shows its messages, nothing is sent.
    run(model->submit());
    EXPECT_EQ(model->emailError(), l10n.pleaseEnterEmailAddress());
    EXPECT_EQ(model->passwordError(), l10n.pleaseEnterPassword());

    model->setEmail(QStringLiteral("a@example.com"));
    // Seven characters against eight: one short of the minimum and also unequal, so a single
    // submit must raise both messages.
    model->setPassword(QStringLiteral("1234567"));
    model->setConfirmation(QStringLiteral("12345678"));
    // An empty code stops before the form is validated.
    run(model->submit());
    EXPECT_EQ(notices, QStringList{QStringLiteral("error: ") + l10n.pleaseEnterVerificationCode()});
    // The text is still the one from the first submit, when the field was empty. A new validation
    // would have changed it to the message about 8 characters.
    EXPECT_EQ(model->passwordError(), l10n.pleaseEnterPassword()) << "not validated again";

    // Five and seven digits, one on each side of the required six. With a code present the form is
    // validated again, so the password messages change now.
    const std::pair<QString, QString> codes[] = {{"12345", l10n.verificationCode6Digits()},
                                                 {"1234567", l10n.verificationCode6Digits()}};
    for (const auto &[code, error] : codes) {
        model->setEmailCode(code);
        run(model->submit());
        EXPECT_EQ(model->codeError(), error);
        EXPECT_EQ(model->passwordError(), l10n.passwordMin8Chars());
        EXPECT_EQ(model->confirmationError(), l10n.passwordsDoNotMatch());
    }
    EXPECT_EQ(panelRequests(QStringLiteral("/passport/auth/register")), 0);
    // The captcha comes after the form checks, so a form that fails them must not start the
    // solver.
    EXPECT_EQ(solverRuns, 0);
}

TEST_P(RegisterPageTest, AForcedInviteWithoutACodeOpensTheDialogAndAFixedCodeIsAlwaysSent)
{
    // Turning the mailed code off leaves the missing invitation as the only thing that can stop
    // the first submit.
    scriptConfig({{"is_email_verify", 0}, {"is_invite_force", 1}, {"email_whitelist_suffix", {"a.com", "b.org"}}});
    auto model = makeModel();
    EXPECT_EQ(model->suffixes(), (QStringList{"a.com", "b.org"}));
    EXPECT_EQ(model->inviteLabel(), appLocalizations().vuzuziInviteCode() + QStringLiteral(" *"));
    model->setPrefix(QStringLiteral("  someone "));
    // The first suffix is chosen without a call to `setSuffixIndex`, and the spaces around the
    // prefix are dropped before the two are joined.
    EXPECT_EQ(model->composeEmail(), QStringLiteral("someone@a.com"));
    model->setSuffixIndex(1);
    EXPECT_EQ(model->composeEmail(), QStringLiteral("someone@b.org"));
    model->setPassword(QStringLiteral("longpassword"));
    model->setConfirmation(QStringLiteral("longpassword"));
    run(model->submit());
    // A missing forced invitation is answered with the dialog, not with a request that the panel
    // would refuse.
    EXPECT_EQ(inviteDialogs, 1);
    EXPECT_EQ(panelRequests(QStringLiteral("/passport/auth/register")), 0);

    // Set before the second model is made, so that model starts with the code filled in and
    // locked.
    fixedInvite = QStringLiteral("FIXED1");
    auto fixed = makeModel();
    EXPECT_EQ(fixed->inviteCode(), fixedInvite);
    EXPECT_TRUE(fixed->inviteLocked());
    // An attempt to replace the locked code; the body sent at the end must still hold `FIXED1`.
    fixed->setInviteCode(QStringLiteral("OTHER"));
    fixed->setPrefix(QStringLiteral("x@y"));
    run(fixed->submit());
    EXPECT_EQ(fixed->emailError(), appLocalizations().pleaseEnterValidEmailAddress());
    fixed->setPrefix(QStringLiteral("fixed"));
    fixed->setPassword(QStringLiteral("longpassword"));
    fixed->setConfirmation(QStringLiteral("longpassword"));
    run(fixed->submit());
    // Still the 1 from the first model: the fixed code meets the forced invitation, so no dialog
    // opens.
    EXPECT_EQ(inviteDialogs, 1);
    const auto body = lastBody(QStringLiteral("/passport/auth/register"));
    ASSERT_TRUE(body);
    EXPECT_TRUE(QString::fromStdString((*body)["body"].get<std::string>()).contains(QStringLiteral("FIXED1")));
}

TEST_P(RegisterPageTest, ACaptchaRefusalOpensTheWebsiteDialogAndTheCaptchaTokenIsSent)
{
    // The configuration asks for a captcha and names its type and site key, so the submit has to
    // pass the solver first.
    scriptConfig(
        {{"is_email_verify", 0}, {"is_captcha", 1}, {"captcha_type", "turnstile"}, {"turnstile_site_key", "site-key"}});
    // The panel refuses although a token was sent, which is the case in which the page sends the
    // user to the website.
    scriptFail("POST /api/v1/passport/auth/register", "Invalid captcha");
    auto model = makeModel();
    model->setEmail(QStringLiteral("c@example.com"));
    model->setPassword(QStringLiteral("longpassword"));
    model->setConfirmation(QStringLiteral("longpassword"));
    run(model->submit());
    EXPECT_EQ(solverRuns, 1);
    const auto body = lastBody(QStringLiteral("/passport/auth/register"));
    ASSERT_TRUE(body);
    // The token travels in a field that belongs to the configured captcha type.
    EXPECT_TRUE(QString::fromStdString((*body)["body"].get<std::string>()).contains(QStringLiteral("turnstile_token")));
    ASSERT_EQ(blocked.size(), 1) << notices.join(u'|').toStdString();
    // The text begins with the fixed explanation; only its start is pinned, since more may follow.
    EXPECT_TRUE(blocked[0].startsWith(appLocalizations().captchaGateBody()));
    EXPECT_TRUE(blocked[0].contains(QStringLiteral("captcha"), Qt::CaseInsensitive));
    // The dialog takes the place of the error notice, so the refusal is not shown twice.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(model->submitting());
}

TEST_P(RegisterPageTest, ThePageLoadsWithoutWarnings)
{
    // Set before the page is created, because the page finds its container through the root and
    // not through a parameter.
    ProviderContainer::setRoot(&c);
    QQmlEngine engine;
    vesk::test::openPageWithoutWarnings(engine, QByteArrayLiteral("import QtQuick\nimport Vesk\nRegisterPage {}\n"),
                                        QSize(480, 760), clock);
    ProviderContainer::setRoot(nullptr);
}

// Runs each test above once for each panel kind; `vuzuzi()` compares the parameter with the first
// of these names to pick the envelope.
INSTANTIATE_TEST_SUITE_P(BothPanels, RegisterPageTest, ::testing::Values("vuzuzi", "v2board"));

} // namespace
} // namespace vesk::account
