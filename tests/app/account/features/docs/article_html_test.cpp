/*
 * Feeds small article bodies to the two converters and compares the HTML they return, mostly
 * character by character. Document tests go through documentBody, which cuts away the page around
 * the body, so their tables hold only the converted text; the page's head, policy and colours have
 * a test of their own. Fragment tests compare the whole result, because there the styles sit on
 * the elements themselves. The expected strings include what cleaning and tag balancing leave
 * behind, so a change in either step shows up here too.
 */
#include "account/features/docs/utils/article_html.h"

#include <gtest/gtest.h>

// The article dialect: Markdown-like text mixed with raw HTML, converted for the web view (a document) and for the
// rich-text renderer (a styled fragment).
namespace vesk::account {
namespace article_html_test {

QString documentBody(const char *body)
{
    const QString document = articleToHtmlDocument(QString::fromUtf8(body), false);
    // The 6 is the length of "<body>". The newline before the closing tags belongs to the page,
    // not to the article, so it is cut off with them.
    const qsizetype start = document.indexOf(QStringLiteral("<body>")) + 6;
    const qsizetype end = document.lastIndexOf(QStringLiteral("\n</body></html>"));
    return document.mid(start, end - start);
}

struct Case {
    const char *body;
    const char *html;
};

TEST(ArticleHtml, DocumentDialect)
{
    // Some results are less obvious than the markup suggests. A heading takes one to six "#" and a
    // space, so seven stay text. Inside a code fence the language word is dropped, but emphasis
    // and headings still apply. An empty table cell vanishes, so "| 1 |  | 2 |" gives two cells. A
    // numbered item gets no list around it. A container without a title takes its first content
    // line as one, or its kind in capitals when there is no content; the kind is matched without
    // regard to case, and an unknown one is grey.
    const Case cases[] = {
        {"", ""},
        {"Hello\n\nWorld", "Hello\n<p></p><p><br>\nWorld</p>"},
        {"# Title\nText", "<h1>Title</h1><br>\nText"},
        {"###### six\n####### seven\n#nospace", "<h6>six</h6><br>\n####### seven<br>\n#nospace"},
        {"a\n---\nb", "a\n<hr><br>\nb"},
        {"***x*** **y** *z* **", "<strong><em>x</em></strong> <strong>y</strong> <em>z</em> <em></em>"},
        {"`a*b*c`", "<code>a<em>b</em>c</code>"},
        {"```js\nif (a < b && *c*) {}\n# head\nend\n```",
         "<pre><code>if (a &lt; b &amp;&amp; <em>c</em>) {}\n<h1>head</h1><br>\nend</code></pre>"},
        {"```html\n<b>bold</b>\n```", "<pre><code><b>bold</b></code></pre>"},
        {"- a\n- b\n\n1. one", "<ul><li>a</li>\n<li>b</li>\n</ul>\n<li>one</li>"},
        {"> a\n> b\n>c", "<blockquote>a<br>b</blockquote><br>\n&gt;c"},
        {"| A | B |\n|---|:-:|\n| 1 |  | 2 |\n| 3 | 4 |\n\nAfter",
         "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr><tr><td>3</td>"
         "<td>4</td></tr></tbody></table><br>\nAfter"},
        {"<p>a</p>\n<p>b</p>", "<p>a</p><br>\n<p>b</p>"},
        {"![pic](https://a.example/x.png) [site](https://a.example)",
         "<img alt=\"pic\" src=\"https://a.example/x.png\"> <a href=\"https://a.example\">site</a>"},
        // A "<" and a letter start a tag whenever a ">" follows, lines later included.
        {"if a <b then\nc > d", "if a <b></b> d"},
        {":::tip\nFirst line\nrest\n:::",
         "<div style=\"background:#e8f5e9;border-left:4px solid #2e7d32;border-radius:6px;padding:12px 16px;"
         "margin:12px 0\"><strong style=\"color:#2e7d32\">First line</strong><br>rest</div>"},
        {":::WARNING Careful\nDo this\nand that\n:::",
         "<div style=\"background:#fff8e1;border-left:4px solid #f57f17;border-radius:6px;padding:12px 16px;"
         "margin:12px 0\"><strong style=\"color:#f57f17\">Careful</strong><br>Do this<br>and that</div>"},
        {":::custom\n:::",
         "<div style=\"background:#f5f5f5;border-left:4px solid #333;border-radius:6px;padding:12px 16px;"
         "margin:12px 0\"><strong style=\"color:#333\">CUSTOM</strong><br></div>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(documentBody(c.body), QString::fromUtf8(c.html)) << c.body;
    }
}

TEST(ArticleHtml, HostileBodiesComeOutInert)
{
    // Elements and link texts survive where only an attribute is refused: a javascript: target
    // leaves a bare <a>. A link target ends at the first ")", so the target of the first case is
    // "javascript:alert(1" and the last ")" remains as text. The scheme is recognised in mixed
    // case and with an encoded tab inside it. A script goes together with its text, even within a
    // code fence. Markdown inside a raw <div> is not converted, hence the literal **bold**.
    const Case cases[] = {
        {"[x](javascript:alert(1))", "<a>x</a>)"},
        {"[x](https://a\" onmouseover=\"alert(1))", "<a href=\"https://a\">x</a>)"},
        {"![p](data:text/html;base64,AAAA)", "<img alt=\"p\">"},
        {"<img src=x onerror=alert(1)>", "<img src=\"x\">"},
        {"text<script>alert(1)</script>more", "textmore"},
        {"<p style=\"background:url(javascript:x)\" onclick=\"x\">p</p>", "<p>p</p>"},
        {"```\n<script>alert(1)</script>\n```", "<pre><code></code></pre>"},
        {"<a href=\"JaVa&#x09;ScRiPt:x\">l</a>", "<a>l</a>"},
        {"<div><iframe src=\"https://evil.example\"></iframe>**bold**</div>", "<div>**bold**</div>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(documentBody(c.body), QString::fromUtf8(c.html)) << c.body;
    }
}

TEST(ArticleHtml, FragmentForTheRichTextRendererLoadsNothing)
{
    // Offers three things to load, a web image, a local file and a background in a style, so that
    // each has to be dropped separately.
    const QString body = QStringLiteral("![p](http://127.0.0.1:9/md) ![l](file:///dev/zero)\n\n"
                                        "<p style=\"background:url(http://127.0.0.1:9/css)\">s</p>**b**");
    const QString fragment = articleToHtmlFragment(body, HtmlResources::none);
    for (const char *loads : {"<img", "127.0.0.1", "file:", "url("}) {
        EXPECT_FALSE(fragment.contains(QLatin1String(loads))) << loads << " in " << fragment.toStdString();
    }
    EXPECT_TRUE(fragment.contains(QStringLiteral("<strong>b</strong>")));
    // The converter itself keeps them, for a renderer with a policy of its own.
    EXPECT_TRUE(articleToHtmlFragment(body).contains(QStringLiteral("<img")));
}

TEST(ArticleHtml, DocumentCarriesPolicyAndTheme)
{
    const QString light = articleToHtmlDocument(QStringLiteral("x"), false);
    const QString dark = articleToHtmlDocument(QStringLiteral("x"), true);
    EXPECT_TRUE(light.startsWith(QStringLiteral("<!DOCTYPE html><html><head>\n")));
    // Allows images over https or as data, and inline styles, which the containers depend on;
    // everything else is refused by default.
    EXPECT_TRUE(light.contains(QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                                              "'none'; img-src https: data:; style-src 'unsafe-inline'\">")));
    EXPECT_TRUE(
        light.contains(QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">")));
    EXPECT_TRUE(light.contains(QStringLiteral("color:#1a1a1a;background:#ffffff")));
    EXPECT_TRUE(dark.contains(QStringLiteral("color:#e0e0e0;background:#1e1e1e")));
    EXPECT_TRUE(dark.contains(QStringLiteral("hr{border:none;border-top:1px solid #444;margin:10px 0}")));
    EXPECT_TRUE(light.endsWith(QStringLiteral("</style></head><body>x\n</body></html>")));
    // A container's pale background keeps dark text on the dark page, and the light page is left as it is.
    const QString container = QStringLiteral("div[style*=\"border-left:4px solid\"]{color:#1a1a1a}");
    EXPECT_TRUE(dark.contains(container));
    EXPECT_FALSE(light.contains(container));
    EXPECT_TRUE(articleToHtmlDocument(QStringLiteral(":::tip Note\nRead this\n:::"), true)
                    .contains(QStringLiteral("<div style=\"background:#e8f5e9;border-left:4px solid #2e7d32;")));
}

TEST(ArticleHtml, FragmentStylesAndRewrites)
{
    // The whole body is wrapped in one <p>, and each styled tag carries its own style. The
    // gradient cases differ by kind: the radial one, with named colours only, becomes the fixed
    // #6c63ff, while the conic one keeps its #abc. A link with a rewritten background also gains
    // display:inline-block, the spans do not, and a link that already sets a display stays as
    // written.
    const Case cases[] = {
        {"Hello\n\nWorld", "<p>Hello\n<p></p><p><br>\nWorld</p></p>"},
        {"## Two", "<p><h2 style=\"margin:12px 0 4px;font-size:1.2em\">Two</h2></p>"},
        {"- a", "<p><ul style=\"padding-left:22px;margin:4px 0\"><li style=\"margin:2px 0\">a</li></ul></p>"},
        {"[s](https://a)", "<p><a href=\"https://a\" style=\"color:#1976D2\">s</a></p>"},
        {"`c`", "<p><code style=\"background:#f4f4f4;padding:2px 4px;border-radius:3px;font-size:0.9em\">c</code></p>"},
        {"| A |\n|---|\n| 1 |",
         "<p><table style=\"border-collapse:collapse;width:100%\"><thead><tr><th style=\"border:1px solid #ddd;"
         "padding:8px;text-align:left;background:#f4f4f4\">A</th></tr></thead><tbody><tr><td style=\"border:1px "
         "solid #ddd;padding:8px;text-align:left\">1</td></tr></tbody></table></p>"},
        // Gradients become their first colour after the first comma, the rest of the gradient staying behind it.
        {"<a style=\"background: linear-gradient(90deg, #ff0000, #00ff00)\" href=\"https://a\">Go</a>",
         "<p><a style=\"background-color:#ff0000, #00ff00);display:inline-block\" href=\"https://a\">Go</a></p>"},
        {"<span style=\"background:radial-gradient(circle, red, blue)\">s</span>",
         "<p><span style=\"background-color:#6c63ff\">s</span></p>"},
        {"<span style=\"BACKGROUND:Conic-Gradient(#abc 10%)\">s</span>",
         "<p><span style=\"background-color:#abc\">s</span></p>"},
        {"<a style=\"background-color:red;display:block\">k</a>",
         "<p><a style=\"background-color:red;display:block\">k</a></p>"},
        // Only styles are rewritten: a gradient shown as text stays as written.
        {"`background: linear-gradient(90deg, #fff, #000)`",
         "<p><code style=\"background:#f4f4f4;padding:2px 4px;border-radius:3px;font-size:0.9em\">background: "
         "linear-gradient(90deg, #fff, #000)</code></p>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(articleToHtmlFragment(QString::fromUtf8(c.body)), QString::fromUtf8(c.html)) << c.body;
    }
}

TEST(ArticleHtml, LargeBodiesConvert)
{
    // Each part opens a <b> that is never closed, so a search for the closing tag can run to the
    // end of the body 3000 times, and the open elements pile up.
    QString body;
    for (int i = 0; i < 3000; ++i) {
        body += QStringLiteral("## Part %1\nSome *text* with [a link](https://a.example/%1) and <b>bold\n\n").arg(i);
    }
    const QString fragment = articleToHtmlFragment(body);
    // The space after "h2" matches because fragment headings carry a style attribute. Full counts
    // show that no part was swallowed by an unclosed tag before it.
    EXPECT_EQ(fragment.count(QStringLiteral("<h2 ")), 3000);
    EXPECT_EQ(fragment.count(QStringLiteral("<a href=")), 3000);
}

} // namespace article_html_test
} // namespace vesk::account
