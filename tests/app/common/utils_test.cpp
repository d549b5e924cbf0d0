/*
 * Checks the small helpers for ids, time text, labels, locales, name sorting and links. Many are
 * tried with fixed inputs and results; the sort order is also tested against the rules std::sort
 * relies on, using random names from a fixed seed. Launching is watched by a recorder that Qt
 * calls in place of the system, so the test can count which addresses got through.
 */
#include "common/utils.h"
#include "url_recorder.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <random>

namespace vesk {
namespace {

using models::ViewMode;
using models::WebViewNavAction;

TEST(Utils, IdsAndUuids)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{16,}[a-z]{8}$")).match(utils::id()).hasMatch());
    // The fixed 4 is the version digit and [89ab] the variant digit of a random UUID.
    const QRegularExpression v4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(v4.match(utils::uuidV4()).hasMatch());
    }
    EXPECT_NE(utils::uuidV4(), utils::uuidV4());
}

// The width thresholds are checked with the view mode provider, which derives from this function.
TEST(Utils, ViewModeAndTimeText)
{
    // NaN is neither below nor above any width, so its result has to be pinned down on its own.
    EXPECT_EQ(utils::getViewMode(std::numeric_limits<double>::quiet_NaN()), ViewMode::desktop);

    // In milliseconds: 3661000 is 3600 + 60 + 1 seconds. At 100 hours the text stops at 99:59:59,
    // so the hours keep two digits.
    EXPECT_EQ(utils::getTimeText(3661000), QStringLiteral("01:01:01"));
    EXPECT_EQ(utils::getTimeText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(utils::getTimeText(99LL * 3600000 + 3599999), QStringLiteral("99:59:59"));
    EXPECT_EQ(utils::getTimeText(100LL * 3600000), QStringLiteral("99:59:59"));
    EXPECT_EQ(utils::getDateStringLast2(7), QStringLiteral("07"));
    EXPECT_EQ(utils::getDateStringLast2(123), QStringLiteral("23"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Talmir_\\d{4}-\\d{2}-\\d{2}\\.zip$")).match(utils::logFile()).hasMatch());
}

TEST(Utils, OverwriteLabel)
{
    // A trailing number in brackets is raised by one; other text gets (1) added, so Home(x)
    // becomes Home(x)(1). The row of nines is too large for a 64-bit integer, so the count must
    // not be read into one.
    const std::pair<const char *, const char *> cases[] = {
        {"Home", "Home(1)"}, {"Home(9)", "Home(10)"},   {"Home(123)", "Home(124)"},
        {"(5)", "(6)"},      {"Home(x)", "Home(x)(1)"}, {"Home(99999999999999999999)", "Home(100000000000000000000)"},
        {"", "(1)"},
    };
    for (const auto &[in, out] : cases) {
        EXPECT_EQ(utils::getOverwriteLabel(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
}

TEST(Utils, LocaleForString)
{
    auto text = [](const std::optional<Locale> &l) { return l ? l->toString() : QStringLiteral("none"); };
    EXPECT_EQ(text(utils::getLocaleForString(std::nullopt)), QStringLiteral("none"));
    const auto en = utils::getLocaleForString(QStringLiteral("en"));
    ASSERT_TRUE(en);
    EXPECT_EQ(en->languageCode, QStringLiteral("en"));
    EXPECT_FALSE(en->scriptCode || en->countryCode);
    // Both - and _ separate the parts. Two parts are language and country, three have the script
    // in between, and four give nothing.
    EXPECT_EQ(text(utils::getLocaleForString(QStringLiteral("zh-CN"))), QStringLiteral("zh_CN"));
    const auto three = utils::getLocaleForString(QStringLiteral("zh_Hans_CN"));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->scriptCode, QStringLiteral("Hans"));
    EXPECT_EQ(three->countryCode, QStringLiteral("CN"));
    EXPECT_EQ(text(utils::getLocaleForString(QStringLiteral("a_b-c_d"))), QStringLiteral("none"));
}

TEST(Utils, SortByCharIsStrictWeakOrdering)
{
    EXPECT_EQ(utils::sortByChar(QString(), QString()), 0);
    EXPECT_EQ(utils::sortByChar(QString(), QStringLiteral("a")), -1);
    EXPECT_EQ(utils::sortByChar(QStringLiteral("a"), QString()), 1);
    // By character code B (66) comes before a (97), so this holds only if case is ignored at
    // first.
    EXPECT_LT(utils::sortByChar(QStringLiteral("apple"), QStringLiteral("Banana")), 0);
    EXPECT_GT(utils::sortByChar(QStringLiteral("b"), QStringLiteral("Apple")), 0);
    // Case-only ties are broken by the rest, then by the exact text.
    EXPECT_LT(utils::sortByChar(QStringLiteral("Aa"), QStringLiteral("ab")), 0);
    EXPECT_GT(utils::sortByChar(QStringLiteral("Ab"), QStringLiteral("aa")), 0);
    EXPECT_NE(utils::sortByChar(QStringLiteral("Ab"), QStringLiteral("aB")), 0);
    EXPECT_EQ(utils::sortByChar(QStringLiteral("Node"), QStringLiteral("Node")), 0);

    QStringList names;
    std::mt19937 rng(7);
    // So few letters make equal names and names differing only in case likely among the 60, which
    // are the hard cases for the order.
    const QString letters = QStringLiteral("aAbBcCzZ09");
    for (int i = 0; i < 60; ++i) {
        QString n;
        // The limit is drawn anew at each step: the first letter is certain, each further one less
        // likely, and four is the most.
        for (int k = 0; k < 1 + int(rng() % 4); ++k) {
            n.append(letters[int(rng() % letters.size())]);
        }
        names.append(n);
    }
    // Axioms over every triple: irreflexive, antisymmetric, transitive, equivalence transitive.
    auto cmp = [](const QString &x, const QString &y) { return utils::sortByChar(x, y); };
    for (const QString &a : names) {
        ASSERT_EQ(cmp(a, a), 0);
        for (const QString &b : names) {
            // Asks for the exact negation, so the two results must match in size as well as differ
            // in sign.
            ASSERT_EQ(cmp(a, b), -cmp(b, a));
            for (const QString &c : names) {
                if (cmp(a, b) < 0 && cmp(b, c) < 0) {
                    ASSERT_LT(cmp(a, c), 0) << a.toStdString() << b.toStdString() << c.toStdString();
                }
                if (cmp(a, b) == 0 && cmp(b, c) == 0) {
                    ASSERT_EQ(cmp(a, c), 0);
                }
            }
        }
    }
    // Over 16 elements std::sort uses its introsort path; a broken order would show here.
    std::ranges::sort(names, [&](const QString &x, const QString &y) { return cmp(x, y) < 0; });
    for (qsizetype i = 1; i < names.size(); ++i) {
        ASSERT_LE(cmp(names[i - 1], names[i]), 0);
    }
}

TEST(Utils, PinyinInterleavesChineseWithLatin)
{
    EXPECT_EQ(utils::getPinyin(QString()), QString());
    // Only the first character counts: a Chinese one gives its reading, a Latin one itself.
    EXPECT_EQ(utils::getPinyin(QStringLiteral("香港 01")), QStringLiteral("xiang"));
    EXPECT_EQ(utils::getPinyin(QStringLiteral("日本")), QStringLiteral("ri"));
    EXPECT_EQ(utils::getPinyin(QStringLiteral("Japan")), QStringLiteral("J"));

    QStringList names{QStringLiteral("香港"), QStringLiteral("Japan"), QStringLiteral("日本"),
                      QStringLiteral("Singapore"), QStringLiteral("美国")};
    std::ranges::sort(names, [](const QString &a, const QString &b) {
        return utils::sortByChar(utils::getPinyin(a), utils::getPinyin(b)) < 0;
    });
    // The keys compared are J, mei, ri, S and xiang, sorted without regard to case.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Japan"), QStringLiteral("美国"), QStringLiteral("日本"),
                                  QStringLiteral("Singapore"), QStringLiteral("香港")}));
}

TEST(SafeLaunch, OnlySafeSchemesLeave)
{
    UrlRecorder recorder;
    // The refused schemes get the recorder too, so that a wrongly launched one would be counted
    // and not handed to the system.
    for (const char *scheme : {"http", "https", "mailto", "tg", "file", "javascript"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    }
    EXPECT_TRUE(launchExternalSafely(QStringLiteral("  https://example.org/a  ")));
    EXPECT_TRUE(launchExternalSafely(QStringLiteral("mailto:help@example.org")));
    EXPECT_TRUE(launchExternalSafely(QStringLiteral("TG://resolve?domain=x")));
    EXPECT_FALSE(launchExternalSafely(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(launchExternalSafely(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(launchExternalSafely(QStringLiteral("https:///nohost")));
    EXPECT_FALSE(launchExternalSafely(std::nullopt));
    EXPECT_FALSE(launchExternalSafely(QStringLiteral("   ")));
    EXPECT_EQ(recorder.opened.size(), 3);
    // URL handlers are registered for the whole process, so they are removed before the recorder
    // goes out of scope.
    for (const char *scheme : {"http", "https", "mailto", "tg", "file", "javascript"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    EXPECT_FALSE(isSafeExternalUrl(std::nullopt));
    EXPECT_TRUE(isSafeExternalUrl(QUrl(QStringLiteral("HTTP://a.example"))));
}

TEST(SafeLaunch, WebViewNavigation)
{
    EXPECT_EQ(webViewNavAction(std::nullopt, true), WebViewNavAction::block);
    EXPECT_EQ(webViewNavAction(QUrl(QStringLiteral("about:blank")), false), WebViewNavAction::stay);
    EXPECT_EQ(webViewNavAction(QUrl(QStringLiteral("about:")), false), WebViewNavAction::stay);
    EXPECT_EQ(webViewNavAction(QUrl(QStringLiteral("about:config")), false), WebViewNavAction::block);
    // The second argument decides for data: addresses, which are blocked with false and stay with
    // true. A missing address is blocked even with true.
    EXPECT_EQ(webViewNavAction(QUrl(QStringLiteral("data:text/html,hi")), false), WebViewNavAction::block);
    EXPECT_EQ(webViewNavAction(QUrl(QStringLiteral("DATA:text/html,hi")), true), WebViewNavAction::stay);
    EXPECT_EQ(webViewNavAction(QUrl(QStringLiteral("https://pay.example/x")), false), WebViewNavAction::openExternal);
    EXPECT_EQ(webViewNavAction(QUrl(QStringLiteral("intent://x")), false), WebViewNavAction::block);
}

TEST(SafeLaunch, OriginsAreSchemeHostAndPort)
{
    // Equal origins must give equal text: the host is lowercased, its trailing dot, the user
    // information and the path are dropped, and the port is written out even when it is the
    // scheme's default, 443 or 80. The ftp and file addresses have no origin.
    const struct {
        const char *url;
        std::optional<QString> origin;
    } cases[] = {
        {"https://Panel.Example./a?b#c", QStringLiteral("https://panel.example:443")},
        {"HTTPS://user:pw@panel.example:443/", QStringLiteral("https://panel.example:443")},
        {"https://panel.example:8443/", QStringLiteral("https://panel.example:8443")},
        {"http://panel.example/", QStringLiteral("http://panel.example:80")},
        {"http://[::1]:9/", QStringLiteral("http://[::1]:9")},
        {"ftp://panel.example/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(urlOrigin(QUrl(QString::fromLatin1(c.url))), c.origin) << c.url;
    }
}

TEST(Utils, LocalIpAndShortcut)
{
    // The machine's address is whatever it is; the answer is an address or empty, never loopback.
    const QString ip = utils::getLocalIpAddress();
    // An empty text parses to a null address, so emptiness has to be accepted separately.
    EXPECT_TRUE(ip.isEmpty() || (!QHostAddress(ip).isNull() && !QHostAddress(ip).isLoopback()));
    EXPECT_EQ(utils::controlSingleActivator(), QKeySequence(QStringLiteral("Ctrl+W")));
}

} // namespace
} // namespace vesk
