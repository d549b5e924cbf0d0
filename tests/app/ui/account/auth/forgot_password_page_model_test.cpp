#include "ui/account/auth/forgot_password_page_model.h"

#include "account/features/auth/captcha/captcha.h"
#include "app/ui/views/qml_page.h"
#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

// The password-reset page against the stand-in panel of both kinds: validation on submit, the code request
// through the captcha gate, the reset with the mailed code, and a refused reset that keeps the page on step 2.
namespace vesk::account {
namespace {

using namespace vesk::account::test;

// The ports, sinks and signal handlers capture `this`, so the fixture has to outlive the models.
// It does, because each test holds its models in locals that go before the fixture.
class ForgotPasswordPageTest : public SignInFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below write into its container.
        SignInFixture::SetUp();
        AppLocalizations::load(*Locale::parse(u"en"));
        CaptchaPorts captcha;
        // Answers at once with a fixed token and counts the run, so a count of 0 proves that no
        // challenge was put to the user.
        captcha.solve = [this](QString, CaptchaSpec) -> Task<CaptchaResult> {
            ++solverRuns;
            co_return CaptchaResult{QStringLiteral("tok"), std::nullopt};
        };
        captcha.showError = [this](const QString &text) { notices << QStringLiteral("error: ") + text; };
        captcha.reportIssue = [](const QString &, const QString &) {};
        c.read(captchaPortsProvider.notifier()).setState(captcha);
    }
    // Models made in one test share `notices` and `closed`, so the counts add up across them: the
    // second model's close makes `closed` 2, not 1.
    std::unique_ptr<ForgotPasswordPageModel> makeModel()
    {
        AuthPageSinks sinks;
        sinks.showSuccess = [this](const QString &text) { notices << QStringLiteral("success: ") + text; };
        sinks.showError = [this](const QString &text) { notices << QStringLiteral("error: ") + text; };
        auto model = std::make_unique<ForgotPasswordPageModel>(&c, sinks);
        QObject::connect(model.get(), &ForgotPasswordPageModel::closeRequested, [this] { ++closed; });
        return model;
    }
    QStringList notices;
    int closed = 0;
    int solverRuns = 0;
};

TEST_P(ForgotPasswordPageTest, ValidatesEachStepOnSubmitOnly)
{
    auto model = makeModel();
    AppLocalizations &l10n = appLocalizations();
    // The rows run on one model, so each message has to replace the one before. Spaces around the
    // address are refused here, not trimmed, and so are a one-letter last label and a domain
    // outside ASCII.
    const std::pair<QString, QString> emails[] = {
        {"", l10n.pleaseEnterEmail()},
        {"user@example.c", l10n.pleaseEnterValidEmail()},
        {" user@example.com", l10n.pleaseEnterValidEmail()},
        {"user@example.com ", l10n.pleaseEnterValidEmail()},
        {"us er@example.com", l10n.pleaseEnterValidEmail()},
        {"user@例子.com", l10n.pleaseEnterValidEmail()},
    };
    // "x" is no valid address, so an empty error here shows that the setter does not validate.
    model->setEmail(QStringLiteral("x"));
    EXPECT_EQ(model->emailError(), QString()) << "validated before submit";
    for (const auto &[email, error] : emails) {
        model->setEmail(email);
        run(model->sendVerificationCode());
        EXPECT_EQ(model->emailError(), error) << email.toStdString();
    }
    EXPECT_EQ(panelRequests(QStringLiteral("sendEmailVerify")), 0);

    struct Step2 {
        QString code, password, confirmation;
        QString codeError, passwordError, confirmationError;
    };
    // The rows sit on both sides of the limits: a code of 3 characters is refused and one of 4
    // passes, a password of 5 is refused and one of 6 passes.
    const Step2 cases[] = {
        {"", "", "", l10n.pleaseEnterVerificationCode(), l10n.pleaseEnterNewPassword(),
         l10n.pleaseConfirmNewPassword()},
        {"123", "12345", "12346", l10n.pleaseEnterValidVerificationCode(), l10n.passwordMinLength(),
         l10n.passwordMismatch()},
        {"1234", "123456", "123456", "", "", ""},
    };
    // The address is still the refused one from the last e-mail row. The third row reaches the
    // panel all the same, so `submitReset` does not check the address again.
    for (const Step2 &cs : cases) {
        model->setCode(cs.code);
        model->setNewPassword(cs.password);
        model->setConfirmation(cs.confirmation);
        // The valid form reaches the panel, which refuses the unknown code: no field message, a notice instead.
        run(model->submitReset());
        EXPECT_EQ(model->codeError(), cs.codeError);
        EXPECT_EQ(model->newPasswordError(), cs.passwordError);
        EXPECT_EQ(model->confirmationError(), cs.confirmationError);
    }
    // One request for three submits: the first two rows stopped at the form.
    EXPECT_EQ(panelRequests(QStringLiteral("forget")), 1);
}

TEST_P(ForgotPasswordPageTest, ResetsWithTheMailedCodeAndTheNewPasswordSignsIn)
{
    auto model = makeModel();
    model->setEmail(kDemoEmail);
    run(model->sendVerificationCode());
    EXPECT_TRUE(model->resetStep());
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(notices, QStringList{QStringLiteral("success: ") + appLocalizations().verificationCodeSent()});
    EXPECT_EQ(solverRuns, 0) << "the stand-in panel asks for no captcha";
    EXPECT_EQ(model->title(), appLocalizations().setNewPassword());

    // The resend link: back to step 1 with the address kept, nothing sent.
    model->setCode(QStringLiteral("999999"));
    model->setNewPassword(QStringLiteral("secret"));
    // Going back clears the code and the password but keeps the address, so a new code can be
    // asked for without typing it again.
    model->goBackToSendCode();
    EXPECT_FALSE(model->resetStep());
    EXPECT_EQ(model->email(), kDemoEmail);
    EXPECT_EQ(model->code(), QString());
    EXPECT_EQ(model->newPassword(), QString());
    EXPECT_EQ(panelRequests(QStringLiteral("sendEmailVerify")), 1);
    // On step 1 there is no earlier step to return to, so `back` asks for the page to be closed.
    model->back();
    EXPECT_EQ(closed, 1);

    // Step 2 with a wrong code: the page stays; then the mailed code.
    auto second = makeModel();
    // This model never asks for a code. `submitReset` works from the fields alone, so the test can
    // go straight to the reset, and the request count above is not disturbed.
    second->setEmail(kDemoEmail);
    notices.clear();
    second->setCode(QStringLiteral("000000"));
    second->setNewPassword(QStringLiteral("new-password"));
    second->setConfirmation(QStringLiteral("new-password"));
    run(second->submitReset());
    ASSERT_EQ(notices.size(), 1);
    // Only the start is compared; the reason that follows the prefix is left open.
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("error: ") + appLocalizations().passwordResetFailed() +
                                      QStringLiteral(": Exception: ")))
        << notices[0].toStdString();
    // Still the 1 from the first model: a refused reset does not close the page.
    EXPECT_EQ(closed, 1);

    notices.clear();
    second->setCode(QStringLiteral("123456"));
    run(second->submitReset());
    EXPECT_EQ(notices, QStringList{QStringLiteral("success: ") + appLocalizations().passwordResetSuccessful()});
    EXPECT_EQ(closed, 2);
    // Signing in proves that the panel took the new password, which the success notice alone would
    // not.
    EXPECT_TRUE(run(auth().login(kDemoEmail, QStringLiteral("new-password"))));
}

TEST_P(ForgotPasswordPageTest, AClosedPageShowsNothing)
{
    auto model = makeModel();
    model->setEmail(kDemoEmail);
    // The task is kept instead of run at once, so that the model can be destroyed before the task
    // is driven to its end. The task must cope with a model that is gone.
    Task<void> sending = model->sendVerificationCode();
    model.reset();
    run(std::move(sending));
    // Unlike the login page, which still reports its success after it is gone, this page drops the
    // notice.
    EXPECT_TRUE(notices.isEmpty());
}

TEST_P(ForgotPasswordPageTest, ThePageLoadsWithoutWarnings)
{
    // QML creates the page, so the container cannot be passed to a constructor as in `makeModel`;
    // it is published as the root instead. It is withdrawn at the end because `c` belongs to this
    // fixture.
    ProviderContainer::setRoot(&c);
    QQmlEngine engine;
    vesk::test::openPageWithoutWarnings(
        engine, QByteArrayLiteral("import QtQuick\nimport Vesk\nForgotPasswordPage {}\n"), QSize(480, 760), clock);
    ProviderContainer::setRoot(nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothPanels, ForgotPasswordPageTest, ::testing::Values("vuzuzi", "v2board"));

} // namespace
} // namespace vesk::account
