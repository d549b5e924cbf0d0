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

using Expected = std::function<QString(const Scanner &, const QString &)>;

void compareOn(const std::vector<Scanner> &all, std::initializer_list<const char *> texts, const Expected &want)
{
    for (const Scanner &scanner : all) {
        for (const char *text : texts) {
            const QString body = QString::fromUtf8(text);
            EXPECT_EQ(scanner.scan(body), want(scanner, body)) << scanner.name << ": " << text;
        }
    }
}

// Texts of up to `maxPieces` random pieces, by the thousand; each scanner stops after five differences.
void compareOnRandomTexts(const std::vector<Scanner> &all, const QStringList &pieces, int maxPieces, unsigned seed,
                          const Expected &want)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(0, maxPieces);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    for (const Scanner &scanner : all) {
        int failures = 0;
        for (int round = 0; round < 4000 && failures < 5; ++round) {
            QString body;
            for (int i = length(random); i > 0; --i) {
                body += pieces[pick(random)];
            }
            const QString got = scanner.scan(body);
            const QString wanted = want(scanner, body);
            if (got != wanted) {
                ++failures;
                ADD_FAILURE() << scanner.name << ": " << body.toStdString() << "\n got " << got.toStdString()
                              << "\nwant " << wanted.toStdString();
            }
        }
    }
}

TEST(ArticlePatterns, HandPickedTextsMatchAsThePatternsDo)
{
    compareOn(scanners(), {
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
    }, expected);
}

// Short texts from the characters that open, continue and close the patterns, compared by the thousand.
TEST(ArticlePatterns, RandomTextsMatchAsThePatternsDo)
{
    const QString alphabet = QStringLiteral(":::[]()!!aZ_ \t\n\r</b>xé");
    QStringList characters;
    for (const QChar c : alphabet) {
        characters << QString(c);
    }
    compareOnRandomTexts(scanners(), characters, 24, 20261216, expected);
}

// The style rewrites, without regard to case (the patterns' "(?i)"), against the same patterns.
const std::vector<Scanner> &gradientScanners()
{
    static const std::vector<Scanner> all = {
        {"gradient colours", R"((?i)background\s*:\s*linear-gradient\([^)]*?(?:,\s*)(#[0-9a-fA-F]{3,8}|\w+))",
         [](const QString &text) {
             return replaceGradientColours(text, [](QStringView colour) { return shown({colour}); });
         }},
        {"gradients", R"((?i)background\s*:\s*(?:linear|radial|conic)-gradient\([^)]+\))",
         [](const QString &text) { return replaceGradients(text, [](QStringView match) { return shown({match}); }); }},
    };
    return all;
}

QString expectedGradient(const Scanner &scanner, const QString &text)
{
    return byPattern(text, scanner.pattern, [](const QStringList &g) { return shown({g.back()}); });
}

TEST(ArticlePatterns, StyleRewritesMatchAsThePatternsDo)
{
    compareOn(gradientScanners(), {
        "",
        "color:red",
        // Ordinary styles.
        "background: linear-gradient(90deg, #ff0000, #00ff00)",
        "background:linear-gradient(to right,red 0%,blue 100%);color:#fff",
        "BACKGROUND :\tLinear-Gradient( #abc , #def )",
        "background:radial-gradient(circle, red, blue)",
        "background:conic-gradient(#abc 10%)",
        // Colours: too few or too many digits, a word after whitespace across lines, none at all.
        "background:linear-gradient(90deg, #ab, red)",
        "background:linear-gradient(90deg, #0123456789)",
        "background:linear-gradient(a,\r\n\v\f b)",
        "background:linear-gradient(a, -b, (c), d)",
        "background:linear-gradient(a, #)",
        // Closers: before the comma, right after the opener, missing.
        "background:linear-gradient(a) , b",
        "background:radial-gradient()x)",
        "background:linear-gradient(background:linear-gradient(background:conic-gradient(",
        "background:linear-gradient(,x",
        // Case: the Kelvin sign is a "k" to the patterns, the long s and dotless i are no letters of theirs.
        "bac\u212Aground:linear-gradient(a, b)",
        "background:l\u0131near-gradient(a, b)",
        "backgroundbackground:linear-gradient(1,2)background:conic-gradient(3)",
    }, expectedGradient);
}

// Styles from the pieces that open, continue and close the patterns, compared by the thousand.
TEST(ArticlePatterns, RandomStylesMatchAsThePatternsDo)
{
    // Whole openers too, so that most styles hold a few; the separate words make the near misses.
    const QStringList pieces = {
        QStringLiteral("background:linear-gradient("), QStringLiteral("BACKGROUND : Radial-Gradient("),
        QStringLiteral("bac\u212Aground:\tlinear-gradient("), QStringLiteral("background:conic-gradient("),
        QStringLiteral("background"), QStringLiteral("BackGround"), QStringLiteral("bac\u212Aground"),
        QStringLiteral(":"),          QStringLiteral(" "),          QStringLiteral("\n"),
        QStringLiteral("linear"),     QStringLiteral("RADIAL"),     QStringLiteral("conic"),
        QStringLiteral("-gradient("), QStringLiteral("-Gradient("), QStringLiteral("("),
        QStringLiteral(")"),          QStringLiteral(","),          QStringLiteral(", "),
        QStringLiteral("#"),          QStringLiteral("#abc"),       QStringLiteral("0F"),
        QStringLiteral("red"),        QStringLiteral("_"),          QStringLiteral("\u00e9"),
        QStringLiteral(";"),          QStringLiteral("\u017f"),     QStringLiteral("-"),
    };
    compareOnRandomTexts(gradientScanners(), pieces, 16, 20261217, expectedGradient);
}

} // namespace article_patterns_test
} // namespace vesk::account::article
