/*
 * Pins the exact English texts and the message splitting behind the ticket pages. The functions
 * are called directly with fixed dates, numbers and strings, so no window, network or running
 * clock is involved. One group turns times, priorities and states into short labels; another joins
 * pictures to a message as Markdown image lines and splits such a message back into text and image
 * parts. The last test covers how a caught exception becomes a line for the user.
 */
#include "ui/account/ticket/ticket_texts.h"

#include "common/app_localizations.h"
#include "l10n/locale_name.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk::account {
namespace {

class TicketTextsTest : public ::testing::Test {
protected:
    void SetUp() override { AppLocalizations::load(*Locale::parse(u"en")); }
};

TEST_F(TicketTextsTest, RelativeTimeOfTheCard)
{
    // Noon leaves room for a one-hour daylight saving shift, which could otherwise move a result
    // counted in seconds to the neighbouring date.
    const QDateTime now(QDate(2026, 3, 31), QTime(12, 0, 0));
    struct Case {
        qint64 secondsAgo;
        const char *text;
    };
    // Units are rounded down and change exactly at their limit: 59 s is still "Just now", 60 s is
    // a minute, and 23 h 59 min reads "23 h ago". From 30 days on the date is shown: 30 days
    // before 31 March is 1 March, while 29 days still counts in days.
    const Case cases[] = {
        {0, "Just now"},    {59, "Just now"},         {-3600, "Just now"}, // a clock ahead of ours
        {60, "1 min ago"},  {59 * 60, "59 min ago"},  {3600, "1 h ago"},          {23 * 3600 + 59 * 60, "23 h ago"},
        {86400, "1 d ago"}, {29 * 86400, "29 d ago"}, {30 * 86400, "2026-03-01"}, {400 * 86400, "2025-02-24"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ticketRelativeTime(now, now.addSecs(-c.secondsAgo)), QString::fromLatin1(c.text)) << c.secondsAgo;
    }
}

TEST_F(TicketTextsTest, MessageTimeShowsTheDayOnlyBeyondADay)
{
    // The distance in time decides, not the calendar day. The last case is exactly 86400 s ahead,
    // so a full day is already enough to show the date, in either direction.
    const QDateTime now(QDate(2026, 3, 6), QTime(0, 1));
    // Two minutes ago, before midnight: still only the time.
    EXPECT_EQ(ticketMessageTime(now, QDateTime(QDate(2026, 3, 5), QTime(23, 59))), QStringLiteral("23:59"));
    // Twenty-five hours ago: month and day unpadded, the time padded.
    EXPECT_EQ(ticketMessageTime(QDateTime(QDate(2026, 3, 6), QTime(10, 7)), QDateTime(QDate(2026, 3, 5), QTime(9, 7))),
              QStringLiteral("3/5 09:07"));
    // A day ahead counts as well.
    EXPECT_EQ(ticketMessageTime(now, now.addSecs(86400)), QStringLiteral("3/7 00:01"));
    // Month and day are padded to two digits, the year is not padded to four.
    EXPECT_EQ(ticketDate(QDateTime(QDate(987, 1, 2), QTime(1, 2))), QStringLiteral("987-01-02"));
}

TEST_F(TicketTextsTest, BadgesOfPriorityAndState)
{
    // Values outside 0 to 2, on either side, fall back to the grey "Normal" badge instead of
    // failing.
    const std::pair<qint64, TicketBadge> levels[] = {
        {0, {QStringLiteral("Low"), QStringLiteral("teal")}},
        {1, {QStringLiteral("Medium"), QStringLiteral("orange")}},
        {2, {QStringLiteral("High"), QStringLiteral("red")}},
        {3, {QStringLiteral("Normal"), QStringLiteral("grey")}},
        {-1, {QStringLiteral("Normal"), QStringLiteral("grey")}},
    };
    for (const auto &[level, badge] : levels) {
        EXPECT_EQ(ticketPriorityBadge(level), badge) << level;
    }
    // The first argument wins: with 1 there the ticket reads "Closed", although the second
    // argument is the same 1 that gives "Replied" in the next case.
    EXPECT_EQ(ticketStateBadge(1, 1), (TicketBadge{QStringLiteral("Closed"), QStringLiteral("grey")}));
    EXPECT_EQ(ticketStateBadge(0, 1), (TicketBadge{QStringLiteral("Replied"), QStringLiteral("green")}));
    EXPECT_EQ(ticketStateBadge(0, 0), (TicketBadge{QStringLiteral("Awaiting reply"), QStringLiteral("orange")}));
}

TEST_F(TicketTextsTest, PicturesJoinTheTextAsImageLines)
{
    const QString a = QStringLiteral("https://i.example/a.png");
    const QString b = QStringLiteral("https://i.example/b.png");
    // The newline is a separator between entries, so a message without text starts directly with
    // its picture and one without pictures stays as it was.
    EXPECT_EQ(composeTicketMessage(QString(), {a}), QStringLiteral("![image](https://i.example/a.png)"));
    EXPECT_EQ(composeTicketMessage(QStringLiteral("D"), {a, b}),
              QStringLiteral("D\n![image](https://i.example/a.png)\n![image](https://i.example/b.png)"));
    EXPECT_EQ(composeTicketMessage(QStringLiteral("D"), {}), QStringLiteral("D"));
    EXPECT_EQ(appendTicketImage(QString(), a), QStringLiteral("![image](https://i.example/a.png)"));
    EXPECT_EQ(appendTicketImage(QStringLiteral("look"), a), QStringLiteral("look\n![image](https://i.example/a.png)"));
}

TEST_F(TicketTextsTest, OnlyMessagesWithAPictureAreMarkdown)
{
    // Flattens each part to "kind:value", so that the order, the kinds and the contents are
    // compared in one step.
    const auto parts = [](const QString &message) {
        QStringList out;
        for (const QVariant &part : ticketMessageParts(message)) {
            const QVariantMap map = part.toMap();
            out << map[QStringLiteral("kind")].toString() + u':' + map[QStringLiteral("value")].toString();
        }
        return out;
    };
    const QString link = QStringLiteral("see [docs](https://docs.example)");
    EXPECT_FALSE(ticketMessageIsMarkdown(link));
    EXPECT_EQ(parts(link), QStringList{QStringLiteral("text:") + link});

    // Line breaks and spaces beside a picture are dropped from the text parts, and the optional
    // title "t" does not become part of the address. The second picture stands in the middle of a
    // line and still splits it.
    const QString mixed =
        QStringLiteral("before\n![image](https://i.example/a.png)\nafter ![x](http://i.example/b.png \"t\")");
    EXPECT_TRUE(ticketMessageIsMarkdown(mixed));
    EXPECT_EQ(parts(mixed),
              (QStringList{QStringLiteral("text:before"), QStringLiteral("image:https://i.example/a.png"),
                           QStringLiteral("text:after"), QStringLiteral("image:http://i.example/b.png")}));
    // A picture of another scheme is never fetched: it stays in the text.
    const QString local = QStringLiteral("![x](file:///etc/passwd)");
    EXPECT_EQ(parts(local), QStringList{QStringLiteral("text:") + local});
    // A broken image syntax is text as well.
    EXPECT_EQ(parts(QStringLiteral("![x](")), QStringList{QStringLiteral("text:![x](")});
}

TEST_F(TicketTextsTest, MarkdownTextBetweenPicturesNamesNothingToLoad)
{
    for (const char *message :
         {"![l](file:///dev/zero) **hi**", "![x](https://i.example/a.png) <img src=\"http://127.0.0.1:9/c\">",
          "![x](data:image/png;base64,AAAA) <p style=\"background:url(http://127.0.0.1:9/s)\">s</p>",
          "![x](/etc/passwd) [ok](https://ok.example)"}) {
        for (const QVariant &part : ticketMessageParts(QString::fromUtf8(message))) {
            const QVariantMap map = part.toMap();
            // An image part carries its address on purpose; the search below is for the rich text
            // that is shown between pictures.
            if (map[QStringLiteral("kind")] != QStringLiteral("text")) {
                continue;
            }
            const QString rich = map[QStringLiteral("rich")].toString();
            for (const char *loads : {"<img", "src=", "url(", "file:", "/etc/passwd", "data:"}) {
                EXPECT_FALSE(rich.contains(QLatin1String(loads))) << message << " -> " << rich.toStdString();
            }
        }
    }
    // What is left is the message's Markdown: emphasis and links stay.
    const QVariantMap first =
        ticketMessageParts(QStringLiteral("![l](file:///dev/zero) **hi** [ok](https://ok.example)")).first().toMap();
    // A missing rich text would read as an empty string and pass the loop above, so these two
    // checks also show that there is text left.
    EXPECT_TRUE(first[QStringLiteral("rich")].toString().contains(QStringLiteral("<strong>hi</strong>")));
    EXPECT_TRUE(first[QStringLiteral("rich")].toString().contains(QStringLiteral("href=\"https://ok.example\"")));
}

TEST_F(TicketTextsTest, FailuresReadWithoutExceptionPrefixOrAddresses)
{
    const auto failure = [](const char *what) { return std::make_exception_ptr(std::runtime_error(what)); };
    EXPECT_EQ(ticketFailureText(QStringLiteral("Image upload failed"), failure("Exception: 图片不能超过 5MB")),
              QStringLiteral("Image upload failed: 图片不能超过 5MB"));
    // The wording that replaces the addresses is left open here: the test asks for the action in
    // front and for both the host name and the IP address to be gone.
    const QString scrubbed =
        ticketFailureText(QStringLiteral("Submission failed"),
                          failure("Exception: https://panel.secret-host.example/api at 192.168.10.20"));
    EXPECT_TRUE(scrubbed.startsWith(QLatin1String("Submission failed: "))) << scrubbed.toStdString();
    EXPECT_FALSE(scrubbed.contains(QStringLiteral("secret-host"))) << scrubbed.toStdString();
    EXPECT_FALSE(scrubbed.contains(QStringLiteral("192.168.10.20"))) << scrubbed.toStdString();
}

} // namespace
} // namespace vesk::account
