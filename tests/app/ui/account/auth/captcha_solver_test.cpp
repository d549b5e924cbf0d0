/*
 * Tests a captcha run from its start to its single result, along with the page and channel it
 * offers and the filter for console messages. The start helper launches solve as a coroutine and
 * leaves it waiting; the test then plays the page, the browser, the user or the clock. When the
 * run completes, the coroutine stores the outcome in the fixture's result, which the test reads.
 * Time is virtual, so the time-out is reached without real waiting.
 */
#include "ui/account/auth/captcha_solver.h"

#include "support/virtual_clock.h"

#include <QVariantMap>

#include <gtest/gtest.h>

// The captcha run: the first of token, failure report, main-frame error, time-out and dismissal decides, and
// whatever comes after changes nothing.
namespace vesk::account {
namespace {

using namespace std::chrono_literals;

class CaptchaSolverTest : public ::testing::Test {
protected:
    // Starts a run and leaves it waiting; `result` is set once it completes.
    void start(CaptchaSpec spec = {CaptchaKind::turnstile, QStringLiteral("key")})
    {
        // The lambda captures nothing and takes all it needs as parameters. Those are kept in the
        // coroutine's frame, whereas captures would belong to the temporary lambda object, which
        // is gone once this statement ends while the run is still suspended.
        pending = [](CaptchaSolver &s, CaptchaSpec sp, std::optional<CaptchaResult> &out) -> Task<void> {
            out = co_await s.solve(QStringLiteral("http://panel.example.com:8443/api"), sp);
        }(solver, spec, result);
        // Lets queued work run, so that the solver is open, or has already refused, when the
        // helper returns.
        test::drainEvents();
    }
    // Builds a success report as the page would post it. An invalid variant leaves the token key
    // out altogether, which is how the case without a token is made.
    static QVariantMap ok(const QVariant &token)
    {
        QVariantMap m{{QStringLiteral("ok"), true}};
        if (token.isValid()) {
            m.insert(QStringLiteral("token"), token);
        }
        return m;
    }

    test::VirtualClock clock;
    CaptchaSolver solver{nullptr};
    std::optional<CaptchaResult> result;
    // Declared last and so destroyed first, while the solver and the result that its coroutine
    // refers to still exist.
    Task<void> pending;
};

TEST_F(CaptchaSolverTest, ATokenDecidesAndLaterReportsAreIgnored)
{
    start();
    ASSERT_TRUE(solver.isOpen());
    // The page's base URL is made from the API address: http becomes https, the path "/api" is
    // dropped and port 8443 is kept.
    EXPECT_EQ(solver.baseUrl(), QUrl(QStringLiteral("https://panel.example.com:8443")));
    EXPECT_EQ(solver.dialogHeight(), 260);
    EXPECT_TRUE(solver.html().contains(QStringLiteral("sitekey:'key'")));
    solver.report(ok(QStringLiteral("tok")));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (CaptchaResult{QStringLiteral("tok"), std::nullopt}));
    EXPECT_FALSE(solver.isOpen());
    // A failure report, a dismissal and two minutes, twice the time-out, all arrive after the
    // token and leave the result as it was.
    solver.report(QVariantMap{{QStringLiteral("ok"), false}});
    solver.dismiss();
    clock.advance(2min);
    EXPECT_EQ(*result, (CaptchaResult{QStringLiteral("tok"), std::nullopt}));
}

TEST_F(CaptchaSolverTest, EachWayOutGivesItsResult)
{
    // Each row starts a run, applies one act and names the result it must give.
    struct Case {
        const char *name;
        std::function<void(CaptchaSolver &, test::VirtualClock &)> act;
        CaptchaResult expected;
    };
    const Case cases[] = {
        {"failure without a reason",
         [](CaptchaSolver &s, auto &) {
             s.report(QVariantMap{{"ok", false}});
         },
         CaptchaResult::failed(CaptchaFailure::rejected)},
        {"ok given as a text is no success",
         [](CaptchaSolver &s, auto &) {
             // A text "true" would convert to a true boolean in QVariant, so the report's type has
             // to be checked and not just its converted value.
             s.report(QVariantMap{{"ok", "true"}});
         },
         CaptchaResult::failed(CaptchaFailure::rejected)},
        {"not a map", [](CaptchaSolver &s, auto &) { s.report(QVariant(QStringLiteral("x"))); },
         CaptchaResult::failed(CaptchaFailure::rejected)},
        {"success without a token", [](CaptchaSolver &s, auto &) { s.report(ok(QVariant())); },
         CaptchaResult{std::nullopt, std::nullopt}},
        {"main frame fails", [](CaptchaSolver &s, auto &) { s.loadFailed(true, QStringLiteral("dns")); },
         CaptchaResult::failed(CaptchaFailure::unreachable)},
        {"user dismisses", [](CaptchaSolver &s, auto &) { s.dismiss(); },
         CaptchaResult::failed(CaptchaFailure::cancelled)},
        {"sixty seconds pass", [](CaptchaSolver &, test::VirtualClock &c) { c.advance(60s); },
         CaptchaResult::failed(CaptchaFailure::unreachable)},
    };
    // The result is emptied before each start; otherwise the value from the row before would
    // satisfy the check that the run completed.
    for (const Case &c : cases) {
        result.reset();
        start();
        c.act(solver, clock);
        // Gives a run that ends through the clock or the event loop the chance to store its result
        // before it is checked.
        test::drainEvents();
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(*result, c.expected) << c.name;
        EXPECT_FALSE(solver.isOpen()) << c.name;
    }
}

TEST_F(CaptchaSolverTest, SubResourceErrorsAndEarlyTimeDoNotDecide)
{
    start({CaptchaKind::recaptchaV2, QStringLiteral("key")});
    EXPECT_EQ(solver.dialogHeight(), 520);
    // The false says that the failure was not in the main frame, so a missing font does not end
    // the run.
    solver.loadFailed(false, QStringLiteral("font"));
    // One second short of the sixty that end a run, so it must still be open and able to accept a
    // token.
    clock.advance(59s);
    EXPECT_FALSE(result);
    EXPECT_TRUE(solver.isOpen());
    solver.report(ok(QStringLiteral("t")));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isOk());
}

TEST_F(CaptchaSolverTest, AMissingSiteKeyNeverOpensTheDialog)
{
    // The run completes during start with its own failure, before any report or passing of time.
    start({CaptchaKind::turnstile, QString()});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, CaptchaResult::failed(CaptchaFailure::missingSiteKey));
    EXPECT_FALSE(solver.isOpen());
}

TEST_F(CaptchaSolverTest, ThePageReachesTheClientOnlyThroughTheOneHandler)
{
    // Only "captcha" is published, and it offers one call beyond what every object has.
    const QHash<QString, QObject *> published = solver.publishedObjects();
    ASSERT_EQ(published.keys(), QStringList{QStringLiteral("captcha")});
    EXPECT_TRUE(solver.channel()->inherits("QWebChannel"));
    QObject *handler = published.value(QStringLiteral("captcha"));
    ASSERT_TRUE(handler);
    const QMetaObject *meta = handler->metaObject();
    // methodCount includes inherited methods, signals and slots, so QObject's own are subtracted.
    // Any further signal, slot or invokable method on the handler would be callable by the page
    // and raises this number; the next line does the same for properties.
    EXPECT_EQ(meta->methodCount() - QObject::staticMetaObject.methodCount(), 1);
    EXPECT_EQ(meta->propertyCount(), QObject::staticMetaObject.propertyCount());

    // The handler was fetched before the first run and is used for all three kinds, so the
    // published object must stay the same from run to run.
    for (const CaptchaKind kind : {CaptchaKind::turnstile, CaptchaKind::recaptchaV3, CaptchaKind::recaptchaV2}) {
        result.reset();
        start({kind, QStringLiteral("key")});
        const QString html = solver.html();
        // The channel's client script is part of the page: a page on the panel's https origin may not load the
        // client's own resources, and nothing else local is referenced.
        EXPECT_TRUE(html.contains(QStringLiteral("QWebChannel = function"))) << int(kind);
        // Scripts run in document order, so the channel's client has to stand before the page's
        // own script, which begins with "var sent".
        EXPECT_LT(html.indexOf(QStringLiteral("QWebChannel = function")), html.indexOf(QStringLiteral("var sent")));
        EXPECT_FALSE(html.contains(QStringLiteral("qrc:"))) << int(kind);
        EXPECT_FALSE(html.contains(QStringLiteral("file:"))) << int(kind);
        EXPECT_FALSE(html.contains(QStringLiteral("http:"))) << "no insecure script on the secure page";
        // What the page posts arrives as the report.
        QMetaObject::invokeMethod(handler, "post", Q_ARG(QVariant, QVariant(ok(QStringLiteral("t")))));
        // The handler is called by name, as the channel would do, and the result is there at once
        // without draining events.
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->isOk());
    }
}

TEST(CaptchaConsoleTest, OnlyWarningsAndErrorsThatMatterReachTheLog)
{
    // The first argument is the level: 0 is dropped as information, 1 is logged as a warning and 2
    // as an error. A dropped message gives an empty string.
    EXPECT_EQ(CaptchaSolver::consoleLogLine(0, QStringLiteral("info")), QString());
    EXPECT_EQ(CaptchaSolver::consoleLogLine(1, QStringLiteral("careful")), "[captcha-console] WARNING: careful");
    // A message with the "%c" styling mark is dropped even as an error, unless it speaks of
    // Turnstile, as the next one does.
    EXPECT_EQ(CaptchaSolver::consoleLogLine(2, QStringLiteral("%c styled")), QString());
    EXPECT_EQ(CaptchaSolver::consoleLogLine(2, QStringLiteral("%c Turnstile broke")),
              "[captcha-console] ERROR: %c Turnstile broke");
    EXPECT_EQ(CaptchaSolver::consoleLogLine(2, QStringLiteral("OTS parsing error")), QString());
    EXPECT_EQ(CaptchaSolver::consoleLogLine(1, QStringLiteral("Unrecognized feature: x")), QString());
    // The message is cut to 200 characters and the prefix is not counted, so 300 letters give the
    // prefix plus 200.
    EXPECT_EQ(CaptchaSolver::consoleLogLine(2, QString(300, u'a')).size(),
              QStringLiteral("[captcha-console] ERROR: ").size() + 200);
}

} // namespace
} // namespace vesk::account
