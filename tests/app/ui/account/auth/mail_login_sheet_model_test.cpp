/*
 * Covers the two halves of signing in by mail link: the pure function that pulls a token out of
 * pasted text, and the sheet model that sends the link, fills the link field and redeems the
 * token. The model never touches the system clipboard here; it calls a reader that returns the
 * fixture's `clipboard` string. Both steps report through the sinks into `notices`, including
 * mistakes in the form, so tests compare whole notice lists. The last test puts a model it
 * controls into the QML sheet and measures the laid-out items.
 */
#include "ui/account/auth/mail_login_sheet_model.h"

#include "app/ui/views/qml_page.h"
#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

// The mail-link login sheet against the stand-in panel of both kinds: the token rule, sending the link, taking
// the clipboard over, and signing in with the pasted link.
namespace vesk::account {
namespace {

using namespace vesk::account::test;

// Needs no panel, so it is a plain test that runs once, not once for each panel kind.
TEST(MailLoginTokenTest, FindsTheTokenInALinkOrABareToken)
{
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    // A token follows `verify=` after `?`, `&` or `#`, with the name in lower case. It runs over
    // letters, digits, `-` and `_`: `Ab-_9&redirect=x` stops at `&`, and `tok.rest` at the dot.
    // Text without such a parameter counts only as a bare token of exactly 32 lower-case hex
    // digits, so 31 or 33 digits or capitals give nothing. White space around the text is ignored.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"https://p.example.com/#/login?verify=Ab-_9&redirect=x", QStringLiteral("Ab-_9")},
        {"https://p.example.com/login#verify=tok.rest", QStringLiteral("tok")},
        {"https://p.example.com/?a=1&verify=xyz", QStringLiteral("xyz")},
        {"  \n https://p.example.com/?verify=abc \r\n", QStringLiteral("abc")},
        {"https://p.example.com/?Verify=abc", std::nullopt},
        {"https://p.example.com/?xverify=abc", std::nullopt},
        {"https://p.example.com/?verify=", std::nullopt},
        {hex, hex},
        {QStringLiteral(" ") + hex + QStringLiteral("\n"), hex},
        {hex.toUpper(), std::nullopt},
        {hex.left(31), std::nullopt},
        {hex + u'0', std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto &[text, token] : cases) {
        // Comparing optionals keeps "no token" apart from an empty one: `verify=` must give
        // nullopt, not an empty string.
        EXPECT_EQ(extractMailLoginToken(text), token) << text.toStdString();
    }
}

class MailLoginSheetTest : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        AppLocalizations::load(*Locale::parse(u"en"));
    }
    // The clipboard reader looks at the member when it is called, so a test can change `clipboard`
    // after the model exists.
    std::unique_ptr<MailLoginSheetModel> makeModel()
    {
        AuthPageSinks sinks;
        sinks.showSuccess = [this](const QString &text) { notices << QStringLiteral("success: ") + text; };
        sinks.showError = [this](const QString &text) { notices << QStringLiteral("error: ") + text; };
        auto model = std::make_unique<MailLoginSheetModel>(&c, sinks, [this] { return clipboard; });
        QObject::connect(model.get(), &MailLoginSheetModel::closeRequested, [this] { ++closed; });
        return model;
    }
    QStringList notices;
    QString clipboard;
    int closed = 0;
};

TEST_P(MailLoginSheetTest, SendsTheLinkTakesTheClipboardAndSignsIn)
{
    auto model = makeModel();
    AppLocalizations &l10n = appLocalizations();
    // The address is still empty, which gives a different notice from the malformed one sent next.
    // This model reports both as notices.
    run(model->sendLink());
    model->setEmail(QStringLiteral("no-at-sign"));
    run(model->sendLink());
    EXPECT_EQ(notices, (QStringList{QStringLiteral("error: ") + l10n.pleaseEnterEmailAddress(),
                                    QStringLiteral("error: ") + l10n.pleaseEnterValidEmail()}));
    EXPECT_EQ(panelRequests(QStringLiteral("loginWithMailLink")), 0);

    notices.clear();
    clipboard = QStringLiteral("  https://panel.example.com/#/login?verify=mail-link-verify&redirect=dashboard\n");
    // The leading space must not stop the request: this sheet accepts it, while the reset page
    // refuses such an address.
    model->setEmail(QStringLiteral(" ") + kDemoEmail);
    run(model->sendLink());
    EXPECT_TRUE(model->linkSent());
    EXPECT_FALSE(model->sending());
    // The order counts: the sending is confirmed first, and only then is the clipboard looked at.
    EXPECT_EQ(notices, (QStringList{QStringLiteral("success: ") + l10n.mailLoginSent(),
                                    QStringLiteral("success: ") + l10n.mailLoginPastedFromClipboard()}));
    // The whole link lands in the field without its outer white space; the token is taken out
    // later, on signing in.
    EXPECT_EQ(model->link(), clipboard.trimmed());

    notices.clear();
    run(model->signIn());
    EXPECT_TRUE(state().isAuthenticated);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(notices, QStringList{QStringLiteral("success: ") + l10n.vuzuziLoginSuccess()});
}

TEST_P(MailLoginSheetTest, TheClipboardIsTakenOnlyWhenItHoldsATokenAndTheFieldIsBlank)
{
    auto model = makeModel();
    model->setEmail(kDemoEmail);
    // Text without a token is ignored, so sending a link does not fill the field with something
    // unrelated.
    clipboard = QStringLiteral("some text");
    run(model->sendLink());
    EXPECT_EQ(model->link(), QString());

    // Returns the sheet to the state before sending, so that a second `sendLink` can be observed
    // through `linkSent`.
    model->sendAgain();
    EXPECT_FALSE(model->linkSent());
    model->setLink(QStringLiteral("typed"));
    // This clipboard does hold a token, so the text already in the field is the one reason it is
    // not taken.
    clipboard = QStringLiteral("https://p/?verify=abc");
    run(model->sendLink());
    EXPECT_TRUE(model->linkSent());
    EXPECT_EQ(model->link(), QStringLiteral("typed"));

    // The paste button takes whatever text there is, untested.
    clipboard = QStringLiteral("  not a link  ");
    // An explicit paste replaces "typed" and skips the token rule, but still trims the text.
    model->pasteFromClipboard();
    EXPECT_EQ(model->link(), QStringLiteral("not a link"));
}

TEST_P(MailLoginSheetTest, ABadOrRefusedLinkKeepsTheSheetOpen)
{
    auto model = makeModel();
    model->setEmail(kDemoEmail);
    // Without a token the model stops by itself, hence the count of 0 requests below.
    model->setLink(QStringLiteral("no token here"));
    run(model->signIn());
    EXPECT_EQ(notices, QStringList{QStringLiteral("error: ") + appLocalizations().mailLoginBadLink()});
    EXPECT_EQ(panelRequests(QStringLiteral("token2Login")), 0);

    notices.clear();
    // This token has a valid form, so the refusal has to come from the panel, and the sheet must
    // stay open for another try.
    model->setLink(QStringLiteral("https://p/?verify=wrong-token"));
    run(model->signIn());
    EXPECT_FALSE(state().isAuthenticated);
    EXPECT_EQ(closed, 0);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("error: "))) << notices[0].toStdString();
    // The flag must fall after a refusal too, or the sheet would stay busy.
    EXPECT_FALSE(model->submitting());
}

TEST_P(MailLoginSheetTest, TheSheetLoadsWithoutWarnings)
{
    ProviderContainer::setRoot(&c);
    QQmlEngine engine;
    vesk::test::openPageWithoutWarnings(
        engine, QByteArrayLiteral("import QtQuick\nimport Vesk\nMailLoginSheet { prefillEmail: \"a@b.c\" }\n"),
        QSize(480, 760), clock);
    ProviderContainer::setRoot(nullptr);
}

// The link field shows one or two lines whatever is pasted into it; the rest scrolls inside the field, so the
// buttons below stay where they are.
TEST_P(MailLoginSheetTest, TheLinkFieldShowsTwoLinesAtMost)
{
    ProviderContainer::setRoot(&c);
    // The test makes its own model and hands it to the sheet, so that it can set the link text
    // from outside while the sheet is shown.
    auto model = makeModel();
    model->setEmail(kDemoEmail);
    QQmlEngine engine;
    vesk::test::openPageInWindowWithoutWarnings(
        engine, QByteArrayLiteral("import QtQuick\nimport Vesk\nMailLoginSheet {}\n"), QSize(480, 760), clock,
        [&](QQuickWindow &window, QObject &root) {
            // The items are measured in a window that is really shown, so the test waits for its
            // exposure first. A failed ASSERT leaves only this lambda, and the root container is
            // still cleared after the call.
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            root.setProperty("model", QVariant::fromValue<QObject *>(model.get()));
            // The link field is measured in the state after sending. The clipboard is empty here,
            // so the field starts blank.
            run(model->sendLink());
            ASSERT_TRUE(model->linkSent());
            auto *field = root.findChild<QQuickItem *>(QStringLiteral("linkField"));
            auto *scroll = root.findChild<QQuickItem *>(QStringLiteral("linkScroll"));
            ASSERT_TRUE(field && scroll);
            // The height the sheet gives the field, and the height its text would take.
            const auto shown = [&](const QString &text) {
                model->setLink(text);
                // A new text can set off further rounds of deferred work, so timers and events get
                // several short turns before anything is measured.
                for (int i = 0; i < 5; ++i) {
                    clock.settle();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
                // The layouts place their items when the window next polishes them; do it now, outermost first.
                QList<QQuickItem *> chain;
                // Walks from the scroll item up to the outermost parent. Prepending puts the
                // outermost first, because an outer layout sets the size its inner ones then work
                // with.
                for (QQuickItem *item = scroll; item; item = item->parentItem())
                    chain.prepend(item);
                for (QQuickItem *item : chain)
                    item->ensurePolished();
                // The first height is what the sheet grants, the second what the text asks for.
                // Equal values mean that nothing is cut off.
                return std::pair{scroll->height(), field->implicitHeight()};
            };
            const auto [oneLine, oneLineText] = shown(QStringLiteral("https://p.example.com/?verify=abc"));
            EXPECT_GT(oneLine, 0.0);
            EXPECT_DOUBLE_EQ(oneLine, oneLineText) << "one line shows whole";
            const auto [twoLines, twoLinesText] = shown(QStringLiteral("a\nb"));
            EXPECT_GT(twoLines, oneLine);
            EXPECT_DOUBLE_EQ(twoLines, twoLinesText) << "two lines show whole";
            // Eight links with a line break after each need far more than two lines, so the
            // granted height must stop at that of "a\nb" while the wanted height keeps growing.
            const auto [many, manyText] = shown(QStringLiteral("https://p.example.com/?verify=abc\n").repeated(8));
            EXPECT_DOUBLE_EQ(many, twoLines) << "no more than two lines show";
            EXPECT_GT(manyText, many) << "the rest scrolls";
        });
    ProviderContainer::setRoot(nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothPanels, MailLoginSheetTest, ::testing::Values("vuzuzi", "v2board"));

} // namespace
} // namespace vesk::account
