/*
 * Follows a link from the client to the desktop and the answer back. launchExternalSafely hands
 * the address over and returns at once; a failure that arrives later goes to the unopened-link
 * sink together with the address. openOutside instead gives the failure to the coroutine that
 * awaits it, and the sink stays silent. A fake desktop holds the answers back, so the tests can
 * look at the state before and after each one.
 */
#include "common/external_links.h"

#include "common/utils.h"
#include "platform/url_opener.h"
#include "support/virtual_clock.h"

#include <QDesktopServices>

#include <gtest/gtest.h>

// Links the client hands to the desktop: one that no browser opened is reported with its address instead of lost.
namespace vesk {
namespace {

// The desktop: it keeps each request and answers when the test says so.
class Desktop final : public platform::UrlOpener {
public:
    void open(const QUrl &url, Done done) override
    {
        asked << url;
        pending << std::move(done);
    }
    void answer(std::optional<QString> failure)
    {
        // The callback leaves the queue before it runs, so a link opened from inside it can be
        // queued without disturbing this one. Answers go out in the order of the requests.
        const Done done = pending.takeFirst();
        done(std::move(failure));
    }
    QList<QUrl> asked;
    QList<Done> pending;
};

class ExternalLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UrlOpener::setInstance(&desktop);
        setUnopenedLinkSink([this](const QString &link, const QString &why) { reported << link + u'|' + why; });
        ExternalLinkHandler::install();
    }
    void TearDown() override
    {
        // URL handlers belong to the whole process and would outlive the fixture, as would the
        // opener instance, which points at a member of it.
        for (const char *scheme : {"http", "https", "mailto", "tg"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
        setUnopenedLinkSink({});
        platform::UrlOpener::setInstance(nullptr);
    }

    Desktop desktop;
    QStringList reported;
};

TEST_F(ExternalLinks, ALinkNoBrowserOpenedIsReportedWithItsAddressAndOneOpenedIsNot)
{
    struct Case {
        const char *link;
        // nullopt means that the link was opened; a text is the reason why it was not.
        std::optional<QString> failure;
    };
    const Case cases[] = {
        {"https://example.org/site", QStringLiteral("xdg-open ended with status 3")},
        {"https://example.org/opened", std::nullopt},
        {"mailto:help@example.org", QStringLiteral("xdg-open is not installed")},
        {"tg://resolve?domain=example", std::nullopt},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.link);
        reported.clear();
        // True means only that the request was passed on: the failing links return it as well.
        EXPECT_TRUE(launchExternalSafely(QString::fromLatin1(each.link))) << "handed to the desktop";
        test::drainEvents();
        ASSERT_EQ(desktop.pending.size(), 1);
        EXPECT_EQ(desktop.asked.last(), QUrl(QString::fromLatin1(each.link)));
        EXPECT_TRUE(reported.isEmpty()) << "nothing is said before the desktop answered";
        desktop.answer(each.failure);
        test::drainEvents();
        if (each.failure) {
            EXPECT_EQ(reported, QStringList{QString::fromLatin1(each.link) + u'|' + *each.failure});
        } else {
            EXPECT_TRUE(reported.isEmpty());
        }
    }
    EXPECT_FALSE(launchExternalSafely(QStringLiteral("file:///etc/passwd")));
    test::drainEvents();
    EXPECT_TRUE(desktop.pending.isEmpty()) << "an unsafe address never reaches the desktop";
}

TEST_F(ExternalLinks, TheAnswerIsAwaitedByThoseWhoReportItThemselves)
{
    // The outer optional tells whether the coroutine has resumed, the inner one carries the
    // failure, so "no answer yet" and "opened" stay distinct.
    std::optional<std::optional<QString>> answer;
    // The closure needs a name that outlives the task: a coroutine lambda reaches its captures
    // through the closure object, which a temporary would take away at the first suspension.
    const auto opening = [&]() -> Task<void> {
        answer = co_await openOutside(QUrl(QStringLiteral("https://pay.example.com/x")));
    };
    Task<void> running = opening();
    test::drainEvents();
    EXPECT_FALSE(answer.has_value());
    desktop.answer(QStringLiteral("no browser"));
    test::drainEvents();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QStringLiteral("no browser"));
    EXPECT_TRUE(reported.isEmpty()) << "the caller reports it";
}

} // namespace
} // namespace vesk
