/*
 * Pins down what the HTML sanitizer lets through by comparing its serialised output with exact
 * strings. Most tests are tables of input and expected output that expectCases runs through clean,
 * which uses the sanitizer's default settings; tests that need a style callback, a resource mode
 * or the markdown entry point call the functions directly. Where the output is too large or too
 * random to spell out, the tests check properties instead: tag counts, names that must be absent,
 * and expectInert. Because the tables compare whole strings, a change in attribute order, quoting
 * or entity spelling fails them as much as a change in filtering.
 */
#include "account/features/docs/utils/html_sanitizer.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

// The cleaning of panel HTML before anything renders it, probed as an attacker would.
namespace vesk::account {
namespace html_sanitizer_test {

// Decodes the literal as UTF-8, so byte escapes such as \xc3\xa9 arrive as one character. The
// length comes from the terminating zero, so a table row cannot carry an embedded NUL.
QString clean(const char *html)
{
    return sanitizeUntrustedHtml(QString::fromUtf8(html));
}

// Holds bare pointers and copies nothing. That works for string literals, which live as long as
// the program; a pointer into a temporary buffer would dangle by the time the loop reads it.
struct Case {
    const char *in;
    const char *out;
};

// Uses EXPECT rather than ASSERT, so one failing row does not hide the rows after it. The input is
// streamed into the message because the line number is the same for every row.
void expectCases(std::initializer_list<Case> cases)
{
    for (const Case &c : cases) {
        EXPECT_EQ(clean(c.in), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(HtmlSanitizer, PlainTextAndEmpty)
{
    // Text is decoded and then escaped anew on output, which is why a bare "<" becomes &lt; and
    // the bytes c2 a0 (a no-break space) become &nbsp;. The html, head and body wrappers disappear
    // while their children stay. The "<?php" piece goes like a comment, since HTML parsing treats
    // "<?" as the start of one that runs to the next ">".
    expectCases({
        {"", ""},
        {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d"},
        {"caf\xc3\xa9\xc2\xa0ok", "caf\xc3\xa9&nbsp;ok"},
        {"x<!-- hidden -->y<?php evil ?>z", "xyz"},
        {"<html><head><title>t</title></head><body><p>b</p></body></html>", "<title>t</title><p>b</p>"},
    });
}

// Only the URL attribute is lost; the element and its text stay, so a link with a refused address
// still reads as words.
TEST(HtmlSanitizer, ForeignSchemesLoseTheirUrl)
{
    // The scheme has to be judged on what a reader of the URL would finally see. Tabs, line feeds
    // and leading blanks are ignored, and references are decoded more than once:
    // "&amp;#106;avascript:" leaves the parser as "&#106;avascript:", and only a second decoding
    // (106 is "j") shows the scheme. "example.com:8080/path" is refused too, because everything
    // before its first colon reads as a scheme name.
    expectCases({
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"java\tscript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"java&#10;script:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\" \t\n javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#x6A;avascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#x6a&#x61vascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"javascript&colon;alert(1)\">x</a>", "<a>x</a>"},
        // References encoded once and twice more over the parser's own level.
        {"<a href=\"&amp;#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"javascript&amp;amp;colon;alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"vbscript:msgbox\">x</a>", "<a>x</a>"},
        {"<a href=\"data:text/html,<script>alert(1)</script>\">x</a>", "<a>x</a>"},
        {"<img src=\"data:image/png;base64,AAAA\" onerror=\"alert(1)\" alt=\"pic\">", "<img alt=\"pic\">"},
        {"<a href=\"example.com:8080/path\">x</a>", "<a>x</a>"},
        {"<a href=\"file:///etc/passwd\">x</a>", "<a>x</a>"},
    });
}

TEST(HtmlSanitizer, SafeUrlsStayAsWritten)
{
    // Kept addresses come out unchanged, so "HTTP:" matches without regard to case but is not
    // rewritten to lower case. "?q=a:b" has no scheme, as the "?" comes before the colon, and
    // "//cdn.example/x" has none either. In the first row target and rel are dropped while the
    // href stays. An href without a value is an empty string, not a missing attribute.
    expectCases({
        {"<a href=\"https://a.example/x?y=1&amp;z=2\" target=\"_blank\" rel=\"noopener\">x</a>",
         "<a href=\"https://a.example/x?y=1&amp;z=2\">x</a>"},
        {"<a href=\"HTTP://a.example\">x</a>", "<a href=\"HTTP://a.example\">x</a>"},
        {"<a href=\"mailto:a@b.example\">m</a>", "<a href=\"mailto:a@b.example\">m</a>"},
        {"<a href=\"tg://resolve?domain=x\">t</a>", "<a href=\"tg://resolve?domain=x\">t</a>"},
        {"<a href=\"/docs/1\">r</a>", "<a href=\"/docs/1\">r</a>"},
        {"<a href=\"#top\">f</a>", "<a href=\"#top\">f</a>"},
        {"<a href=\"//cdn.example/x\">p</a>", "<a href=\"//cdn.example/x\">p</a>"},
        {"<a href=\"?q=a:b\">q</a>", "<a href=\"?q=a:b\">q</a>"},
        {"<a href>e</a>", "<a href=\"\">e</a>"},
        // A numeric reference past the last code point stays as written (and so reads as no scheme).
        {"<a href=\"&amp;#x110000;x\">n</a>", "<a href=\"&amp;#x110000;x\">n</a>"},
    });
}

// Attributes are kept by an allow list, whereas unknown elements such as my-widget are kept with
// whatever listed attributes they carry. Names are compared after the parser has lowered their
// case, so TITLE survives as title and ONMOUSEOVER is dropped.
TEST(HtmlSanitizer, AttributesOutsideTheListGo)
{
    // "xlink:href" is a different name from "href", so it goes without taking the real href after
    // it along. The tbody in the table row is not in the input: HTML parsing inserts it, and the
    // expected string has to contain it.
    expectCases({
        {"<p onclick=\"x()\" id=\"i\" class=\"c\" data-x=\"1\" name=\"n\">t</p>", "<p class=\"c\">t</p>"},
        {"<p ONMOUSEOVER=\"x()\" TITLE=\"a&quot;b\">t</p>", "<p title=\"a&quot;b\">t</p>"},
        {"<a xlink:href=\"javascript:x\" href=\"https://a\">t</a>", "<a href=\"https://a\">t</a>"},
        {"<img srcset=\"javascript:x 1x\" src=\"a.png\" width=\"10\" height=\"20\" formaction=\"x\">",
         "<img src=\"a.png\" width=\"10\" height=\"20\">"},
        {"<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\"><tr><td colspan=\"2\" "
         "rowspan=\"1\">c</td></tr></table>",
         "<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\"><tbody><tr><td colspan=\"2\" "
         "rowspan=\"1\">c</td></tr>"
         "</tbody></table>"},
        {"<ol start=\"3\" type=\"a\" dir=\"rtl\" lang=\"en\"><li>i</li></ol>",
         "<ol start=\"3\" type=\"a\" dir=\"rtl\" lang=\"en\"><li>i</li></ol>"},
        {"<my-widget foo=\"1\" class=\"k\">w</my-widget><font align=\"center\">f</font>",
         "<my-widget class=\"k\">w</my-widget><font align=\"center\">f</font>"},
    });
}

// One refused construct removes the whole style attribute, not just its declaration, so no attempt
// is made to cut CSS apart and keep the rest.
TEST(HtmlSanitizer, UnsafeStylesGoWhole)
{
    // The check sees the value after the parser has decoded it, so "@im&#112;ort" is already
    // "@import" (112 is "p"). Blanks do not break a match either: "expression (" and "java script
    // :" are refused like their compact forms.
    expectCases({
        {"<p style=\"color:red;margin:0\">t</p>", "<p style=\"color:red;margin:0\">t</p>"},
        {"<p style=\"width:expression(alert(1))\">t</p>", "<p>t</p>"},
        {"<p style=\"width: expression (alert(1))\">t</p>", "<p>t</p>"},
        {"<p style=\"@import 'https://evil.example/x.css'\">t</p>", "<p>t</p>"},
        {"<p style=\"@im&#112;ort 'x'\">t</p>", "<p>t</p>"},
        {"<p style=\"background:url(javascript:alert(1))\">t</p>", "<p>t</p>"},
        {"<p style=\"background:url( java script : x)\">t</p>", "<p>t</p>"},
        {"<p style=\"background:url(data:text/html;base64,PHNjcmlwdD4=)\">t</p>", "<p>t</p>"},
        {"<p style=\"background:url(&quot;javascript&colon;x&quot;)\">t</p>", "<p>t</p>"},
    });
}

// Blocked elements take their whole subtree with them, text included, unlike a refused attribute,
// which leaves its element in place. Matching ignores the case of the tag name.
TEST(HtmlSanitizer, BlockedElementsGoWithTheirContent)
{
    // By default a style element stays with its raw text. Inside xmp and plaintext the parser
    // reads markup as plain text, so a script tag there comes out escaped. In "<scr<script>ipt>"
    // the tag name runs up to the first ">", giving an element called "scr<script"; it is
    // unwrapped and the rest, "ipt>alert(1)", remains as text. The same rule reduces the "<x<y"
    // row to "t". A tag still open at the end of input, like the img ending in "//", yields
    // nothing.
    expectCases({
        {"<p>a<script>alert(1)</script>b</p>", "<p>ab</p>"},
        {"<form action=\"x\"><p>in form</p><input value=\"v\"></form>after", "after"},
        {"<svg><a href=\"x\"><text>s</text></a><script>x</script></svg>ok", "ok"},
        {"<math><mi xlink:href=\"javascript:x\">m</mi></math>ok", "ok"},
        {"<iframe src=\"https://a\">inside</iframe><noscript><p>n</p></noscript><template><p>t</p></template>ok", "ok"},
        {"<object data=\"x\"><embed src=\"y\"></object><applet>a</applet><portal src=\"p\"></portal>ok", "ok"},
        {"<SCRIPT>x</SCRIPT><ScRiPt src=\"x\"></sCrIpT>ok", "ok"},
        {"<select><option>o</option></select><button>b</button><textarea><b>t</b></textarea>ok", "ok"},
        {"<link rel=\"stylesheet\" href=\"x\"><meta http-equiv=\"refresh\" content=\"0;url=x\"><base href=\"x\">ok",
         "ok"},
        {"<style>p{color:red}</style><p>s</p>", "<style>p{color:red}</style><p>s</p>"},
        {"<xmp><script>x</script></xmp><plaintext><img src=x onerror=y>",
         "<xmp>&lt;script&gt;x&lt;/script&gt;</xmp><plaintext>&lt;img src=x onerror=y&gt;</plaintext>"},
        // Misnesting repaired by the parser, tricks that close an element early or hide a tag in text.
        {"<b><i>x</b>y</i>", "<b><i>x</i></b><i>y</i>"},
        {"<p>a</p></p>", "<p>a</p><p></p>"},
        {"<scr<script>ipt>alert(1)</script>", "ipt&gt;alert(1)"},
        {"<img src=x onerror=alert(1)//", ""},
        {"<a href=\"https://a\"<script>x</script>", "<a href=\"https://a\">x</a>"},
        {"<div title=\"</div><script>x</script>\">d</div>",
         "<div title=\"&lt;/div&gt;&lt;script&gt;x&lt;/script&gt;\">d</div>"},
        {"<x<y class=\"c\">t</x<y>", "t"},
    });
}

// The input reads in two ways. If noscript holds raw text, it ends at the first "</noscript>",
// inside the title value, and a real img follows; if it holds elements, the img is only part of an
// attribute value. The checks ask for absence, so nothing from either reading may be left in the
// output.
TEST(HtmlSanitizer, NoscriptTricksStayInert)
{
    const QString out = clean("<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>ok");
    EXPECT_FALSE(out.contains(QStringLiteral("onerror")));
    EXPECT_FALSE(out.contains(QStringLiteral("<noscript")));
    EXPECT_FALSE(out.contains(QStringLiteral("<img")));
}

// The callback gets the element name and the style value, and what it returns becomes the new
// value. Refused styles are dropped before it is asked, so a rewriter cannot bring one back: the p
// with "expression(x)" is never seen.
TEST(HtmlSanitizer, StyleRewriteSeesOnlyKeptStyles)
{
    QStringList seen;
    const QString out = sanitizeUntrustedHtml(
        QStringLiteral("<a style=\"color:red\">a</a><p style=\"expression(x)\">p</p><span style=\"x\">s</span>"),
        [&seen](const QString &element, const QString &style) {
            // Joining name and value into one entry lets a single list comparison check which
            // elements were visited, with what style, and in document order.
            seen << element + u'|' + style;
            return style + QStringLiteral(";y");
        });
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a|color:red"), QStringLiteral("span|x")}));
    EXPECT_EQ(out, QStringLiteral("<a style=\"color:red;y\">a</a><p>p</p><span style=\"x;y\">s</span>"));
}

// With HtmlResources::none, whatever would load something on display goes: images, media with
// their fallback text, style elements, and inline styles that contain url(. Links stay, because
// they load only when followed, and so do styles without a URL.
TEST(HtmlSanitizer, WithoutResourcesNothingIsLeftToFetch)
{
    // The "~" delimiter is needed because several inputs contain a closing parenthesis followed by
    // a quote, which would end a plain raw string. Two rows spell url( indirectly: "&#114;" is
    // decoded to "r" by the parser, while "\72" is a CSS escape for "r" that the parser leaves
    // alone, so the style check must resolve it itself.
    const Case cases[] = {
        {R"~(<p>a<img src="https://cdn.example.com/x.png" alt="x">b</p>)~", "<p>ab</p>"},
        {R"~(<picture><source srcset="https://e/x"><img src="https://e/y"></picture>t)~", "t"},
        {R"~(<video src="https://e/v"><track src="https://e/t">v</video><audio src="https://e/a">a</audio>k)~", "k"},
        {R"~(<style>p{background:url(https://e/s)}</style><p>s</p>)~", "<p>s</p>"},
        {R"~(<p style="color:red">c</p>)~", R"~(<p style="color:red">c</p>)~"},
        {R"~(<p style="background:URL( https://e/u )">u</p>)~", "<p>u</p>"},
        {R"~(<p style="background:u&#114;l(https://e/r)">r</p>)~", "<p>r</p>"},
        {R"~(<p style="list-style-image:u\72l(https://e/e)">e</p>)~", "<p>e</p>"},
        {R"~(<a href="https://example.com/">link</a>)~", R"~(<a href="https://example.com/">link</a>)~"},
        {R"~(<table><tr><td src="https://e/td">cell</td></tr></table>)~",
         "<table><tbody><tr><td>cell</td></tr></tbody></table>"},
    };
    // Repeats the loop of expectCases, because clean offers no way to pass the resource mode.
    for (const Case &c : cases) {
        EXPECT_EQ(sanitizeUntrustedHtml(QString::fromUtf8(c.in), HtmlResources::none), QString::fromUtf8(c.out))
            << c.in;
    }
    // Kept, the same image stays for a renderer with its own policy.
    EXPECT_EQ(sanitizeUntrustedHtml(QStringLiteral("<img src=\"https://e/x\">"), HtmlResources::kept),
              QStringLiteral("<img src=\"https://e/x\">"));
    // Markdown is held to the same rule for its own image syntax and for raw HTML inside it. The
    // two spaces before "</p>" are those that stood on either side of the first image.
    EXPECT_EQ(sanitizeUntrustedMarkdown(QStringLiteral("**b** ![i](file:///dev/zero) <img src=\"https://e/r\">"),
                                        HtmlResources::none),
              QStringLiteral("<p><strong>b</strong>  </p>\n"));
}

TEST(HtmlSanitizer, DeepNestingIsFlattenedAndKeepsItsText)
{
    // Deep enough that code using one stack frame per level would risk exhausting the stack, so
    // simply returning is part of what is tested.
    const int depth = 100000;
    QString open, close;
    for (int i = 0; i < depth; ++i) {
        open += QStringLiteral("<div>");
        close += QStringLiteral("</div>");
    }
    // The script sits at the innermost level, far below the nesting limit, to show that flattening
    // does not skip the removal of blocked elements there.
    const QString out = sanitizeUntrustedHtml(open + QStringLiteral("deep<script>x</script>") + close);
    EXPECT_TRUE(out.contains(QStringLiteral("deep")));
    EXPECT_FALSE(out.contains(QStringLiteral("script")));
    // An upper bound rather than an exact count: the limit is the rule, not how much of it is
    // used. The comparison of start and end tags that follows shows that flattening drops them in
    // pairs.
    EXPECT_LE(out.count(QStringLiteral("<div>")), maxSanitizedNesting);
    EXPECT_EQ(out.count(QStringLiteral("<div>")), out.count(QStringLiteral("</div>")));

    // Stray end tags of other names do not hide the depth.
    QString stray;
    // Each "</x>" matches no open element, so all 20000 divs remain open. A depth count that went
    // down on every end tag would stay near zero here and let the whole nesting through.
    for (int i = 0; i < 20000; ++i) {
        stray += QStringLiteral("<div></x>");
    }
    EXPECT_LE(sanitizeUntrustedHtml(stray).count(QStringLiteral("<div>")), maxSanitizedNesting);

    // Shallow documents with many siblings are left whole.
    QString flat;
    // The tree holds 4000 elements but is only two levels deep, so a limit applied to the number
    // of elements instead of their depth would show up as changed output.
    for (int i = 0; i < 2000; ++i) {
        flat += QStringLiteral("<p><b>x</b></p>");
    }
    EXPECT_EQ(sanitizeUntrustedHtml(flat), flat);
}

TEST(HtmlSanitizer, HugeAndMalformedInput)
{
    // Unterminated constructs of every kind end the text cleanly.
    for (const char *text : {"<", "<a", "<a href=\"", "<!--", "<![CDATA[", "</", "<p>&#", "&#x", "<style>",
                             "<div title='x", "<a href=\"&#x6a;\" <<<>>>", "\xff\xfe<p>\xc3</p>"}) {
        // Returning at all is the main result here. The assertion adds that the reference "&#x6a;"
        // (the letter "j") does not come out undecoded in an href.
        const QString out = clean(text);
        EXPECT_FALSE(out.contains(QStringLiteral("<a href=\"&#x6a;"))) << text;
    }
    QString huge;
    for (int i = 0; i < 20000; ++i) {
        huge += QStringLiteral("<p class=\"c\" onclick=\"x\">para %1 <a href=\"javascript:x\">l</a></p>").arg(i);
    }
    const QString out = sanitizeUntrustedHtml(huge);
    // The exact count proves that no paragraph was lost or cut off in a large document, while the
    // two checks after it cover all 20000 copies of the handler and the link.
    EXPECT_EQ(out.count(QStringLiteral("<p class=\"c\">")), 20000);
    EXPECT_FALSE(out.contains(QStringLiteral("javascript")));
    EXPECT_FALSE(out.contains(QStringLiteral("onclick")));
}

// No active element, event handler, foreign scheme or comment: outside the raw text of style elements, every "<"
// that is left opens a tag (text escapes it), and attribute values cannot hide one (they escape it too).
void expectInert(const QString &html)
{
    // The lazy match keeps two style elements from being taken as one along with the markup
    // between them. The dot must match line breaks because the soup contains "\n".
    static const QRegularExpression styleText(QStringLiteral("<style>.*?</style>"),
                                              QRegularExpression::DotMatchesEverythingOption);
    // Relies on the serialiser writing every value in double quotes and escaping quotes inside it;
    // otherwise a value would end early and its remainder would be read as tag text.
    static const QRegularExpression values(QStringLiteral("=\"[^\"]*\""));
    static const QRegularExpression handler(QStringLiteral("<[^>]*\\son[a-z]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString outside = html;
    outside.remove(styleText);
    // Has to run before the values are removed, since it looks inside one. The checks below need
    // the opposite: with values gone, a title that merely mentions "onload" cannot be mistaken for
    // a handler.
    EXPECT_FALSE(outside.contains(QStringLiteral("href=\"javascript"), Qt::CaseInsensitive)) << html.toStdString();
    QString tags = outside;
    tags.remove(values);
    for (const char *bad :
         {"<script", "<svg", "<iframe", "<math", "<object", "<form", "<template", "<noscript", "<!--"}) {
        EXPECT_FALSE(tags.contains(QLatin1String(bad), Qt::CaseInsensitive)) << bad << " in " << html.toStdString();
    }
    EXPECT_FALSE(tags.contains(handler)) << html.toStdString();
}

// Random soup of hostile pieces, a bounded randomised probe.
TEST(HtmlSanitizer, RandomHostileSoup)
{
    // The pieces include halves of tags, lone quotes and comment marks, so that joining them
    // yields unclosed and overlapping constructs the tables do not list.
    const char *pieces[] = {"<script>",
                            "</script>",
                            "<svg>",
                            "<img src=x onerror=alert(1)>",
                            "<a href=\"",
                            "javascript:",
                            "&#106;",
                            "\"",
                            ">",
                            "<",
                            "</a>",
                            "<p style=\"",
                            "expression(",
                            "<!--",
                            "-->",
                            "<iframe>",
                            "<b>",
                            "</b>",
                            "<table><tr><td>",
                            "text",
                            "&amp;",
                            "<math>",
                            "<style>",
                            "</style>",
                            "<noscript>",
                            "</noscript>",
                            "\n",
                            " ",
                            "'",
                            "=",
                            "<template>",
                            "<div onload=x>",
                            "<object>",
                            "<form>",
                            "</p>",
                            "java\tscript:"};
    // The fixed seed gives the same sequence on every run, so a failing round can be reproduced.
    // Changing the pieces or their order changes every input.
    QRandomGenerator random(20261216);
    for (int round = 0; round < 400; ++round) {
        QString input;
        // The upper bound is exclusive, so a round joins between 1 and 59 pieces and the input is
        // never empty.
        const int length = int(random.bounded(1, 60));
        for (int i = 0; i < length; ++i) {
            input += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
        }
        const QString out = sanitizeUntrustedHtml(input);
        expectInert(out);
        // Whatever a renderer makes of the text when it parses it again is as inert.
        expectInert(sanitizeUntrustedHtml(out));
    }
}

} // namespace html_sanitizer_test
} // namespace vesk::account
