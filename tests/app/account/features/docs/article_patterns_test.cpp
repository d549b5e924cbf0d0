#include "account/features/docs/utils/article_patterns.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

// The hand-written scanners of the article dialect against the regular expressions they stand for: the same
// matches and groups on every text, hand-picked and random.
namespace vesk::account::article {
namespace article_patterns_test {

// What the converter did before: every match of the pattern, left to right, without overlap.
QString byPattern(const QString &text, const char *source, const std::function<QString(const QStringList &)> &replace)
{
    QRegularExpression re(QStringLiteral("(*ANYCRLF)") + QString::fromLatin1(source));
    QString out;
    qsizetype copied = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        out += replace(match.capturedTexts());
        copied = match.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    return out;
}

// The groups, bracketed so that any difference in where one starts or ends shows.
QString shown(std::initializer_list<QStringView> groups)
{
    QString out = QStringLiteral("{");
    for (const QStringView group : groups) {
        out += group;
        out += u'|';
    }
    return out + u'}';
}

struct Scanner {
    const char *name;
    const char *pattern;
    std::function<QString(const QString &)> scan;
};

const std::vector<Scanner> &scanners()
{
    static const std::vector<Scanner> all = {
        {"raw HTML", R"(<([a-zA-Z][a-zA-Z0-9]*)\b[^>]*>[\s\S]*?</\1>|<([a-zA-Z][a-zA-Z0-9]*)\b[^>]*\/?>)",
         [](const QString &text) { return setAsideRawHtml(text, [](QStringView match) { return shown({match}); }); }},
        {"containers", R"(:::(\w+)\s*(.*?)\n([\s\S]*?):::)",
         [](const QString &text) {
             return replaceContainers(text, [](const Container &m) { return shown({m.kind, m.title, m.content}); });
         }},
        {"images", R"(!\[([^\]]*)\]\(([^)]+)\))",
         [](const QString &text) {
             return replaceImages(text, [](const Bracketed &m) { return shown({m.label, m.target}); });
         }},
        {"links", R"(\[([^\]]+)\]\(([^)]+)\))",
         [](const QString &text) {
             return replaceLinks(text, [](const Bracketed &m) { return shown({m.label, m.target}); });
         }},
    };
    return all;
}

// The raw HTML step hands over the whole match, the others their groups.
QString expected(const Scanner &scanner, const QString &text)
{
    const bool whole = QLatin1String(scanner.name) == QLatin1String("raw HTML");
    return byPattern(text, scanner.pattern, [whole](const QStringList &g) {
        if (whole) {
            return shown({g[0]});
        }
        return g.size() == 3 ? shown({g[1], g[2]}) : shown({g[1], g[2], g[3]});
    });
}

TEST(ArticlePatterns, HandPickedTextsMatchAsThePatternsDo)
{
    const char *const texts[] = {
        "",
        "plain text",
        // Containers: a title, none, a kind alone, whitespace spanning lines, a carriage return in the title or
        // in the whitespace, an unclosed one, one closed by the next opener, ":::" inside the title.
        ":::tip Title\nbody\n:::",
        ":::tip\nFirst\nrest\n:::",
        ":::custom\n:::",
        ":::a \n \n x\n:::",
        ":::a \n x ::: y\n",
        ":::a t\r\nb:::",
        ":::a \r\n:::",
        ":::a\r:::\n:::",
        ":::a:::a:::a\n:::",
        "::::a\nb:::c",
        ":::_ \t\v\f\nz:::",
        ":::a\n",
        ":::a:::a:::a:::a",
        ":::\n:::",
        "x:::a\n:::y:::b\nc:::z",
        // Images and links: empty labels and targets, nesting, brackets across lines, unclosed openers.
        "![](x) ![a](b) [](x) [a]() [a](b)",
        "[[a](b)] [a]](b) [a](b)) [a](()",
        "![![a](b)](c)",
        "[a\nb](c\nd)",
        "[[[[[[a](b)",
        "![![![![",
        "[a](b[a](b[a](b",
        "[a]x(b) [a] (b)",
        // Raw HTML.
        "<b>x</b> <i>y <i>z</i> <br/> <a_b> <p",
        "<b>\n<b>x</b></B>",
    };
    for (const Scanner &scanner : scanners()) {
        for (const char *text : texts) {
            const QString body = QString::fromUtf8(text);
            EXPECT_EQ(scanner.scan(body), expected(scanner, body)) << scanner.name << ": " << text;
        }
    }
}

// Short texts from the characters that open, continue and close the patterns, compared by the thousand.
TEST(ArticlePatterns, RandomTextsMatchAsThePatternsDo)
{
    const QString alphabet = QStringLiteral(":::[]()!!aZ_ \t\n\r</b>xé");
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    for (const Scanner &scanner : scanners()) {
        int failures = 0;
        for (int round = 0; round < 4000 && failures < 5; ++round) {
            QString body;
            for (int i = length(random); i > 0; --i) {
                body += alphabet[pick(random)];
            }
            const QString got = scanner.scan(body);
            const QString want = expected(scanner, body);
            if (got != want) {
                ++failures;
                ADD_FAILURE() << scanner.name << ": " << body.toStdString() << "\n got " << got.toStdString()
                              << "\nwant " << want.toStdString();
            }
        }
    }
}

} // namespace article_patterns_test
} // namespace vesk::account::article
