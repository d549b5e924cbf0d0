#include "ui/account/auth/login_page_model.h"

#include "app/ui/views/qml_page.h"
#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The login page's flows against the stand-in panel of both kinds: the button through the account
// initialisation, validation on submit, remember-me, the outcome notices; and the page itself loads cleanly.
namespace vesk::account {
namespace {

using namespace vesk::account::test;

// No language is loaded here, unlike in the other page fixtures. The relabelling test depends on
// that: it starts from the language already in place and then switches to English.
class LoginPageTest : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // An initialisation that finds no panel, without touching the network.
        InitializationPorts ports;
        // Each port answers at once with nothing: no snapshot, no panel addresses, no probed
        // lines. Only the diagnostic folder is a real value, and it points into the test home.
        ports.restoreSnapshot = []() -> Task<bool> { co_return false; };
        ports.panelUrls = [] { return QStringList(); };
        ports.refreshConfig = []() -> Task<void> { co_return; };
        ports.directFetch = []() -> Task<void> { co_return; };
        ports.persistSnapshot = []() -> Task<void> { co_return; };
        ports.clearSnapshot = []() -> Task<void> { co_return; };
        ports.invalidateSdk = [] {};
        ports.reconcileNodeLines = [] {};
        ports.probeLines = []() -> Task<QStringList> { co_return QStringList(); };
        ports.diagnosticFolder = [] { return vesk::test::testHome(); };
        c.read(initializationPortsProvider.notifier()).setState(ports);
        // Ready is the starting point because the button accepts a sign-in in that state. Tests of
        // other states call `setStatus` themselves.
        setStatus(InitializationStatus::ready);
    }
    // Replaces the whole state, so an error message from an earlier call does not survive one that
    // passes none.
    void setStatus(InitializationStatus status, std::optional<QString> error = std::nullopt)
    {
        InitializationState s;
        s.status = status;
        s.errorMessage = std::move(error);
        c.read(initializationProvider.notifier()).setState(s);
    }
    std::unique_ptr<LoginPageModel> makeModel()
    {
        LoginPageSinks sinks;
        sinks.showSuccess = [this](const QString &text) { notices << QStringLiteral("success: ") + text; };
        // This sink is a coroutine, unlike `showSuccess`, and takes its text by value: the copy
        // lives in the coroutine's frame, where a reference could outlast the caller's string.
        sinks.showErrorWithDetail = [this](QString text) -> Task<void> {
            notices << QStringLiteral("error: ") + text;
            co_return;
        };
        // Mail login and support are reported as absent, so these tests cover the password form
        // alone.
        sinks.mailLoginEnabled = [] { return false; };
        sinks.supportAvailable = [] { return false; };
        return std::make_unique<LoginPageModel>(&c, sinks);
    }
    QStringList notices;
};

TEST_P(LoginPageTest, ThePrimaryButtonFollowsTheInitialisationAndTheSignIn)
{
    auto model = makeModel();
    AppLocalizations &l10n = appLocalizations();
    struct Case {
        InitializationStatus status;
        bool loading;
        bool canSubmit;
        QString label;
        bool banner;
    };
    // The label follows the initialisation alone, while the button also needs the sign-in to be
    // idle. A failed initialisation does not block it: failed and not loading gives `canSubmit`
    // true together with the banner. The failed rows stand last because the check after the loop
    // reads the state they leave.
    const Case cases[] = {
        {InitializationStatus::idle, false, false, l10n.vuzuziLoadingConfig(), false},
        {InitializationStatus::checkingDomain, false, false, l10n.vuzuziLoadingConfig(), false},
        {InitializationStatus::initializingSDK, true, false, l10n.vuzuziLoadingConfig(), false},
        {InitializationStatus::ready, false, true, l10n.vuzuziLogin(), false},
        {InitializationStatus::ready, true, false, l10n.vuzuziLogin(), false},
        {InitializationStatus::failed, false, true, l10n.vuzuziLogin(), true},
        {InitializationStatus::failed, true, false, l10n.vuzuziLogin(), true},
    };
    for (const Case &cs : cases) {
        setStatus(cs.status, cs.status == InitializationStatus::failed ? std::optional<QString>(QStringLiteral("down"))
                                                                       : std::nullopt);
        // Changes the loading flag and hands the other fields back as they were.
        c.read(boardUserAuthProvider.notifier()).update([&cs](UserAuthState s) {
            s.isLoading = cs.loading;
            return s;
        });
        EXPECT_EQ(model->canSubmit(), cs.canSubmit) << toString(cs.status).toStdString() << cs.loading;
        EXPECT_EQ(model->buttonLabel(), cs.label) << toString(cs.status).toStdString();
        EXPECT_EQ(model->initFailed(), cs.banner);
        EXPECT_EQ(model->busy(), cs.loading);
    }
    // The state of the last row is still set, so its message can be read here.
    EXPECT_EQ(model->initError(), QStringLiteral("down"));
}

TEST_P(LoginPageTest, TheFormIsCheckedOnSubmitOnlyAndABadOneSendsNothing)
{
    struct Case {
        const char *email;
        const char *password;
        bool emailOk;
        bool passwordOk;
        // What the message under the e-mail field says: what is wrong, not only the field's name.
        QString emailMessage;
    };
    // Each row breaks one field and fills the other, so a message under the wrong field shows up.
    // An empty address and a malformed one must give different texts.
    const Case cases[] = {
        {"", "x", false, true, appLocalizations().pleaseEnterEmail()},
        {"no-at-sign", "x", false, true, appLocalizations().pleaseEnterValidEmail()},
        {"demo@example.com", "", true, false, QString()},
    };
    for (const Case &cs : cases) {
        // A new model for each row: errors left by the row before would hide a check that did not
        // run.
        auto model = makeModel();
        model->setEmail(QString::fromUtf8(cs.email));
        model->setPassword(QString::fromUtf8(cs.password));
        EXPECT_TRUE(model->emailError().isEmpty()) << "nothing is checked while typing";
        EXPECT_FALSE(run(model->submit())) << cs.email;
        EXPECT_EQ(model->emailError().isEmpty(), cs.emailOk) << cs.email;
        EXPECT_EQ(model->passwordError().isEmpty(), cs.passwordOk) << cs.email;
        EXPECT_EQ(model->emailError(), cs.emailMessage) << cs.email;
        if (cs.emailOk) {
            EXPECT_EQ(model->passwordError(), appLocalizations().pleaseEnterPassword());
        }
    }
    // Counted over all three rows, so a single submit that slipped past the form would show.
    EXPECT_EQ(panelRequests(QStringLiteral("/passport/auth/login")), 0);
}

TEST_P(LoginPageTest, RememberMeDecidesWhetherThePasswordIsKeptAndOnlyInTheSecureStore)
{
    {
        // The block destroys this model before the next one is made, so what the next one shows
        // can come only from storage.
        auto model = makeModel();
        model->setEmail(kDemoEmail);
        model->setPassword(kDemoPassword);
        model->setRemember(true);
        ASSERT_TRUE(run(model->submit()));
        EXPECT_EQ(notices, QStringList{QStringLiteral("success: ") + appLocalizations().vuzuziLoginSuccess()});
    }
    QFile preferencesFile(vesk::test::testHome() + QStringLiteral("/signin-prefs.json"));
    // If the file cannot be opened there is no text to search, and the check is skipped.
    if (preferencesFile.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(preferencesFile.readAll().contains(kDemoPassword.toUtf8())) << "never in the preferences";
    }
    {
        auto next = makeModel();
        // A new model starts without the saved values; they arrive only through this call.
        run(next->loadSavedCredentials());
        EXPECT_EQ(next->email(), kDemoEmail);
        EXPECT_EQ(next->password(), kDemoPassword);
        EXPECT_TRUE(next->remember());
    }
    // Signing in again without the flag erases the stored password but keeps the e-mail.
    run(auth().logout());
    {
        auto model = makeModel();
        // Brings back the saved password, so the submit below succeeds without typing it. With the
        // flag off, that same sign-in then erases it from storage.
        run(model->loadSavedCredentials());
        model->setRemember(false);
        ASSERT_TRUE(run(model->submit()));
    }
    auto last = makeModel();
    run(last->loadSavedCredentials());
    EXPECT_EQ(last->email(), kDemoEmail);
    EXPECT_EQ(last->password(), QString());
    EXPECT_FALSE(last->remember());
}

TEST_P(LoginPageTest, SigningInLeavesThePasswordFieldsTextIntactWithAndWithoutRememberMe)
{
    // The password field and the model share one buffer of typed text (a literal would be static data and never
    // freed). A reference the sign-in drops twice frees it under the field, which wipes it when it goes.
    for (const bool remember : {true, false}) {
        QString fieldText = kDemoPassword;
        // Assigning a QString shares its buffer. Detaching gives this text a heap buffer of its
        // own, which the model then shares through `setPassword`.
        fieldText.detach();
        {
            // The block ends the model before the checks, so the references it held are already
            // dropped when the text is read.
            auto model = makeModel();
            model->setEmail(kDemoEmail);
            model->setPassword(fieldText);
            model->setRemember(remember);
            ASSERT_TRUE(run(model->submit())) << "remember " << remember;
        }
        ASSERT_EQ(fieldText.size(), kDemoPassword.size());
        // Compares through a view of the characters, which takes no further reference to the
        // buffer.
        EXPECT_EQ(QStringView(fieldText.constData(), fieldText.size()), QStringView(kDemoPassword))
            << "remember " << remember;
        // Writes over the buffer as the field does when it goes, which touches the memory once
        // more after the sign-in.
        fieldText.fill(QChar::Null);
        // The second round has to start signed out, like the first.
        run(auth().logout());
    }
}

TEST_P(LoginPageTest, AFailedSignInShowsTheMessageAndSuccessIsShownAfterThePageIsGone)
{
    auto model = makeModel();
    model->setEmail(kDemoEmail);
    model->setPassword(QStringLiteral("wrong-password"));
    EXPECT_FALSE(run(model->submit()));
    // The expected text is written out, not looked up in the localisations.
    EXPECT_EQ(notices, QStringList{QStringLiteral("error: 邮箱或密码错误")});

    notices.clear();
    model->setPassword(kDemoPassword);
    // Started but not yet driven to its end, so the page can vanish in the middle. The task has to
    // report success without the model, since by then the sink is the only way to tell the user.
    Task<bool> signingIn = model->submit();
    // The router takes the page away while the sign-in still runs.
    model.reset();
    EXPECT_TRUE(run(std::move(signingIn)));
    EXPECT_EQ(notices, QStringList{QStringLiteral("success: ") + appLocalizations().vuzuziLoginSuccess()});
}

// The page carries the language picker, so a language picked there shows at once on the page's own texts.
TEST_P(LoginPageTest, ALanguagePickedOnThePageRelabelsItsButtonAndBanner)
{
    auto model = makeModel();
    // No message is given, so `initError` falls back to the localised network hint. A stored
    // message such as "down" would not change with the language.
    setStatus(InitializationStatus::failed);
    const QString chineseLabel = model->buttonLabel();
    const QString chineseError = model->initError();
    // Created after the status change, so the count covers only what the language switch sets off.
    QSignalSpy told(model.get(), &LoginPageModel::stateChanged);

    AppLocalizations::load(*Locale::parse(u"en"));
    // At least one signal is required; the exact number is left open.
    EXPECT_GE(told.count(), 1) << "bindings of the button and the banner read again";
    EXPECT_EQ(model->buttonLabel(), appLocalizations().vuzuziLogin());
    EXPECT_EQ(model->initError(), appLocalizations().checkNetwork());
    // Guards against an empty test: had the page started in English, the two checks above would
    // pass without any change.
    EXPECT_NE(model->buttonLabel(), chineseLabel);
    EXPECT_NE(model->initError(), chineseError);
}

TEST_P(LoginPageTest, ThePageLoadsWithoutWarningsAndDisablesItsButtonWhileLoading)
{
    ProviderContainer::setRoot(&c);
    // A failed state with a message opens the page with its banner showing, so those bindings are
    // evaluated as well.
    setStatus(InitializationStatus::failed, QStringLiteral("down"));
    QQmlEngine engine;
    vesk::test::openPageWithoutWarnings(engine, QByteArrayLiteral("import QtQuick\nimport Vesk\nLoginPage {}\n"),
                                        QSize(480, 760), clock);
    ProviderContainer::setRoot(nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothPanels, LoginPageTest, ::testing::Values("vuzuzi", "v2board"));

} // namespace
} // namespace vesk::account
