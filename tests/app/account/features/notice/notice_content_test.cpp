/*
 * Checks how the parts of a notice become displayable text: the kind of body, the time, the HTML
 * and Markdown documents, the title line and the colours. The body tests pass unwanted markup
 * through the builders and search the finished document for anything that should have gone. One
 * test goes further and hands the output to a real QTextDocument that notes every resource it is
 * asked for. The fixture loads the English texts first, because fallbacks such as "Unknown time"
 * are compared word for word.
 */
#include "account/features/notice/notice_content.h"

#include "account/features/docs/utils/article_html.h"
#include "account/features/docs/utils/html_sanitizer.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"

#include <QDateTime>
#include <QTextDocument>
#include <QTimeZone>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

class NoticeContent : public ::testing::Test {
protected:
    void SetUp() override { AppLocalizations::load(*Locale::parse(u"en")); }
    // The link colour test looks for this same colour as #1189b6 in the finished style sheet.
    const NoticeColours colours = NoticeColours::forTheme(false, QColor(0x1189B6));
};

TEST_F(NoticeContent, OnlyTheListedTagsFollowedByCloseOrBlankMakeABodyHtml)
{
    struct Case {
        const char *body;
        NoticeRenderType expected;
    };
    // A listed tag name counts in either letter case, but only with a closing bracket or white
    // space right after it. So <br> makes the body HTML while <br/> does not, and <article> is not
    // mistaken for <a>. One listed tag anywhere in the text is enough.
    const Case cases[] = {
        {"", NoticeRenderType::markdown},
        {"   \n\t ", NoticeRenderType::markdown},
        {"**bold** and _it_", NoticeRenderType::markdown},
        {"<b>bold</b> only", NoticeRenderType::markdown},
        {"line<br/>break", NoticeRenderType::markdown},
        {"a < b and c > d", NoticeRenderType::markdown},
        {"<p>paragraph</p>", NoticeRenderType::html},
        {"text <DIV class=\"x\">capital</DIV>", NoticeRenderType::html},
        {"<br>", NoticeRenderType::html},
        {"<h3>title</h3>", NoticeRenderType::html},
        {"<h7>no such heading</h7>", NoticeRenderType::markdown},
        {"<a\thref=\"https://x.test\">tab</a>", NoticeRenderType::html},
        {"<article>not listed</article>", NoticeRenderType::markdown},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(detectNoticeContentType(QString::fromUtf8(c.body)), c.expected) << c.body;
    }
}

TEST_F(NoticeContent, TimesFromSecondsMillisecondsAndTextsMeetOnTheSameMinute)
{
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(1709629620, Qt::UTC); // 2024-03-05 09:07 UTC
    // Built in the local time zone, as the formatted times are, so the test does not depend on the
    // zone of the machine.
    const QString expected = instant.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(formatNoticeTime(QVariant::fromValue<qint64>(1709629620)), expected);
    // The same instant in milliseconds, told apart from seconds by its size alone. The extra 123
    // ms disappear because the format stops at the minute.
    EXPECT_EQ(formatNoticeTime(QVariant::fromValue<qint64>(1709629620123)), expected);
    EXPECT_EQ(formatNoticeTime(QVariant(1709629620)), expected) << "a plain int is seconds too";
    // 17:07 at +08:00 is 09:07 UTC, so the offset in the text has to be honoured.
    EXPECT_EQ(formatNoticeTime(QStringLiteral("2024-03-05T17:07:00+08:00")), expected);
    EXPECT_EQ(formatNoticeTime(QStringLiteral("2024-03-05 09:07:00Z")), expected) << "a blank separator is ISO too";
    EXPECT_EQ(formatNoticeTime(instant), expected);

    // A text that is no date is shown as it came, while a missing value gets the localized
    // fallback.
    EXPECT_EQ(formatNoticeTime(QStringLiteral("yesterday evening")), QStringLiteral("yesterday evening"));
    EXPECT_EQ(formatNoticeTime(QVariant()), QStringLiteral("Unknown time"));
    // Beyond the range of date-times the number stands as written.
    EXPECT_EQ(formatNoticeTime(QVariant::fromValue<qint64>(9'000'000'000'000'000'000)),
              QStringLiteral("9000000000000000000"));
    // The range check has to cover large negative numbers as well.
    EXPECT_EQ(formatNoticeTime(QVariant::fromValue<qint64>(-9'000'000'000'000'000)),
              QStringLiteral("-9000000000000000"));
}

TEST_F(NoticeContent, HtmlBodiesAreCleanedStyledAndCarryTheContentPolicy)
{
    const QString doc = buildNoticeHtml(
        QStringLiteral("  <p onclick=\"steal()\">Hi <a href=\"javascript:alert(1)\">x</a> <a href=\"https://ok.test\">"
                       "ok</a></p><script>alert(2)</script>"
                       "<iframe src=\"https://evil.test\"></iframe><img src=\"x\" onerror=\"alert(3)\">"),
        colours);
    EXPECT_TRUE(doc.contains(QLatin1String(noticeContentSecurityPolicy)));
    // The ordinary https link has to survive, so emptying the whole body would not pass.
    EXPECT_TRUE(doc.contains(QStringLiteral("href=\"https://ok.test\"")));
    // "alert(2)" stands only inside the script element, so its absence shows that the element's
    // content went along with its tags. "evil.test" does the same for the iframe's address.
    for (const char *gone : {"onclick", "javascript:", "<script", "alert(2)", "evil.test", "<iframe", "onerror"}) {
        EXPECT_FALSE(doc.contains(QLatin1String(gone))) << gone;
    }
    EXPECT_TRUE(doc.contains(QStringLiteral("a{color:#1189b6;text-decoration:underline}")))
        << "the link colour is the theme's, as lower-case hex";
    EXPECT_EQ(doc.count(QStringLiteral("<style>")), 1) << "only the notice's own style element";
}

TEST_F(NoticeContent, BodiesNameNothingTheRendererWouldLoad)
{
    // The rich-text renderer reads every image and style URL it meets, local files included, and keeps no policy.
    const QString hostile =
        QStringLiteral("<p style=\"background:url(http://127.0.0.1:9/css)\">a<img src=\"http://127.0.0.1:9/img\"></p>"
                       "<img src=\"file:///dev/zero\"><style>p{background:url(http://127.0.0.1:9/sheet)}</style>");
    // Covers both ways to place an image in Markdown, its own syntax and a raw HTML tag.
    const QString markdown =
        QStringLiteral("![l](file:///dev/zero) ![w](https://127.0.0.1:9/md) <img src=\"http://127.0.0.1:9/raw\">");
    for (const QString &doc : {buildNoticeHtml(hostile, colours), buildNoticeMarkdown(markdown, colours)}) {
        // The search runs over the whole document, so the style sheet the builders add must not
        // contain url( either.
        for (const char *loads : {"<img", "127.0.0.1", "file:", "url("}) {
            EXPECT_FALSE(doc.contains(QLatin1String(loads))) << loads << " in " << doc.toStdString();
        }
    }
}

// Qt's rich-text renderer, as the screens use it: it asks its document for every image and style sheet it meets.
class RecordingDocument : public QTextDocument {
public:
    QStringList asked;

protected:
    // Notes the address and returns an empty value without calling the base class, which would
    // read local files. The test therefore touches neither disk nor network.
    QVariant loadResource(int, const QUrl &name) override
    {
        asked << name.toString();
        return {};
    }
};

TEST_F(NoticeContent, TheRichTextRendererIsAskedForNothingByAnyPanelField)
{
    // The ~ in the raw string delimiter is needed because the bodies contain )" themselves, which
    // would end a plain R"( literal. In the list-style body, \72 is the CSS escape for r, so u\72l
    // means url and a plain text search for url( would miss it.
    const char *bodies[] = {
        R"~(<p style="background:url(http://127.0.0.1:9/css)">a<img src="http://127.0.0.1:9/img"></p>)~",
        R"~(<img src="file:///dev/zero"><img src="/etc/passwd" width="9"><img src="x.png">)~",
        R"~(![l](file:///dev/zero) **b** ![w](https://127.0.0.1:9/w.png) <img src="/etc/passwd">)~",
        R"~(<style>p{background:url(http://127.0.0.1:9/s)}</style><table background="x.png"><tr>)~"
        R"~(<td background="y.png">c</td></tr></table>)~",
        R"~(<p style="list-style-image:u\72l(x.png)">e</p><ul style="list-style-image:url(x.png)"><li>i</li></ul>)~",
        R"~(<picture><source srcset="x.png"><img srcset="y.png 2x"></picture><link rel="stylesheet" href="s.css">)~",
    };
    for (const char *body : bodies) {
        const QString text = QString::fromUtf8(body);
        // A plan description with tags and one without (a ticket message's text is cleaned as the latter), a
        // notice body, an article body.
        for (const QString &html :
             {sanitizeUntrustedHtml(text, HtmlResources::none), sanitizeUntrustedMarkdown(text, HtmlResources::none),
              noticeBodyDocument(text, colours), articleToHtmlFragment(text, HtmlResources::none)}) {
            RecordingDocument document;
            document.setHtml(html);
            // Setting a width and asking for the size forces a layout. Qt requests images while
            // laying out, so parsing alone could leave some requests unseen.
            document.setTextWidth(320);
            (void)document.size();
            EXPECT_TRUE(document.asked.isEmpty()) << body << " asked for " << document.asked.join(u' ').toStdString();
        }
    }
    // The recorder hears what an uncleaned body asks for.
    RecordingDocument raw;
    // The control for the loop above: an empty list there means something only if the same
    // recorder does report requests for an untreated body.
    raw.setHtml(QString::fromUtf8(bodies[0]));
    raw.setTextWidth(320);
    (void)raw.size();
    EXPECT_FALSE(raw.asked.isEmpty());
}

TEST_F(NoticeContent, MarkdownBodiesGetGithubExtensionsAndTheirRawHtmlIsCleaned)
{
    // The table, the strikethrough and the bare address that becomes a link are GitHub extensions
    // to Markdown. The script block and the javascript: link check that the generated HTML is
    // filtered too.
    const QString doc = buildNoticeMarkdown(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n~~old~~ **new** "
                                                           "https://auto.test\n\n- [x] done\n\n"
                                                           "<script>alert(1)</script>\n\n[bad](javascript:alert(2))"),
                                            colours);
    EXPECT_TRUE(doc.contains(QStringLiteral("<table>")));
    EXPECT_TRUE(doc.contains(QStringLiteral("<del>old</del>")));
    EXPECT_TRUE(doc.contains(QStringLiteral("href=\"https://auto.test\"")));
    EXPECT_TRUE(doc.contains(QStringLiteral("<strong>new</strong>")));
    EXPECT_FALSE(doc.contains(QStringLiteral("<script")));
    EXPECT_FALSE(doc.contains(QStringLiteral("javascript:")));
    EXPECT_TRUE(doc.contains(QLatin1String(noticeContentSecurityPolicy)));

    // A missing body and a blank one differ: only nullopt brings up the placeholder text.
    EXPECT_TRUE(noticeBodyDocument(std::nullopt, colours).contains(QStringLiteral("No content")));
    EXPECT_FALSE(noticeBodyDocument(QStringLiteral("   "), colours).contains(QStringLiteral("No content")))
        << "a blank body shows nothing";
}

TEST_F(NoticeContent, TitleLinesKeepEmphasisAndEscapeEverythingElse)
{
    // The result is itself rich text, in which the emphasis marks become b, i and s elements.
    EXPECT_EQ(noticeTitleLine(QStringLiteral("**Sale** _now_ ~~gone~~")),
              QStringLiteral("<b>Sale</b> <i>now</i> <s>gone</s>"));
    // Each character is escaped exactly once. Replacing & after the angle brackets would turn &lt;
    // into &amp;lt;.
    EXPECT_EQ(noticeTitleLine(QStringLiteral("<img src=x onerror=alert(1)> & <b>")),
              QStringLiteral("&lt;img src=x onerror=alert(1)&gt; &amp; &lt;b&gt;"));
    // The heading mark is dropped and the line break becomes a blank, so the title stays on one
    // line.
    EXPECT_EQ(noticeTitleLine(QStringLiteral("# Heading\nsecond line")), QStringLiteral("Heading second line"));
    EXPECT_EQ(noticeTitleLine(QString()), QString());
}

TEST_F(NoticeContent, ColoursAreWrittenAsSixLowerCaseHexDigitsWithoutAlpha)
{
    // The leading 0x80 is the alpha part of the ARGB value and is left out.
    EXPECT_EQ(noticeColourHex(QColor::fromRgba(0x80ABCDEF)), QStringLiteral("#abcdef"));
    // Every channel is padded to two digits; without that, 00 0A 0B would shrink to fewer than
    // six.
    EXPECT_EQ(noticeColourHex(QColor(0x000A0B)), QStringLiteral("#000a0b"));
}

} // namespace
} // namespace vesk::account
