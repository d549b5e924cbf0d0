/*
 * Exercises small helpers for lists, strings, numbers, colours, text styles and dates, chiefly at
 * their edges: empty lists, sizes beyond the end, missing cache values and rounding. Each test
 * calls the helpers directly on local values, so none depends on another.
 */
#include "common/color_extension.h"
#include "common/datetime_extension.h"
#include "common/iterable_extension.h"
#include "common/num_extension.h"
#include "common/string_extension.h"
#include "common/text_style_extension.h"
#include "log/package_extension.h"

#include <gtest/gtest.h>

#include <QHash>

namespace vesk {
namespace {

TEST(IterableExtension, TruncateBatchSeparatedFill)
{
    // Truncation works in place and drops from the front, keeping the newest entries at the end; a
    // limit above the size changes nothing.
    QList<int> five{1, 2, 3, 4, 5};
    truncateList(five, 3);
    EXPECT_EQ(five, (QList<int>{3, 4, 5}));
    truncateList(five, 10);
    EXPECT_EQ(five.size(), 3);

    // 25 elements with the default batch size of 10 give groups of 10, 10 and 5.
    QList<int> many(25);
    const auto groups = batch(many);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].size(), 10);
    EXPECT_EQ(groups[2].size(), 5);
    EXPECT_TRUE(batch(QList<int>{}).isEmpty());
    EXPECT_THROW(chunks(many, 0), std::invalid_argument);

    EXPECT_EQ(separated(QList<int>{1, 2, 3}, 0), (QList<int>{1, 0, 2, 0, 3}));
    EXPECT_EQ(separated(QList<int>{1}, 0), (QList<int>{1}));
    EXPECT_TRUE(separated(QList<int>{}, 0).isEmpty());

    // The filler receives the position in the finished list, not a count from zero: positions 2
    // and 3 yield -2 and -3. A list that is too long is cut to the wanted length instead.
    const std::function<int(qsizetype)> filler = [](qsizetype i) { return int(-i); };
    EXPECT_EQ(fill(QList<int>{7, 8}, 4, filler), (QList<int>{7, 8, -2, -3}));
    EXPECT_EQ(fill(QList<int>{1, 2, 3, 4, 5, 6}, 4, filler), (QList<int>{1, 2, 3, 4}));
}

TEST(IterableExtension, FindInterval)
{
    // The result is the index of the last step not above x, so 249 belongs to step 1 and 250
    // already to step 2. Below the first step, or without steps, it is -1.
    const QList<double> steps{0, 100, 250};
    const std::pair<double, qsizetype> cases[] = {{0, 0}, {99.9, 0}, {100, 1}, {249, 1}, {250, 2}, {300, 2}, {-1, -1}};
    for (const auto &[x, index] : cases) {
        EXPECT_EQ(findInterval(steps, x), index) << x;
    }
    EXPECT_EQ(findInterval({}, 3), -1);
    EXPECT_EQ(findInterval({5}, 5), 0);
    QList<double> big;
    for (int i = 0; i < 1000; ++i) {
        big.append(i * 2.0);
    }
    // Step 388 is 776 and step 389 is 778, so 777.5 falls into interval 388.
    EXPECT_EQ(findInterval(big, 777.5), 388);
}

TEST(IterableExtension, UpdateCacheValueFillsMissingAndEmpty)
{
    QHash<QString, std::optional<double>> cache;
    // A key that is present but holds nullopt counts as not computed yet.
    cache.insert(QStringLiteral("empty"), std::nullopt);
    int calls = 0;
    auto compute = [&] {
        ++calls;
        return 12.5;
    };
    EXPECT_EQ(updateCacheValue(cache, QStringLiteral("empty"), compute), 12.5);
    EXPECT_EQ(updateCacheValue(cache, QStringLiteral("empty"), compute), 12.5);
    EXPECT_EQ(updateCacheValue(cache, QStringLiteral("new"), compute), 12.5);
    // Three lookups but two computations: the second lookup of "empty" was answered from the
    // cache.
    EXPECT_EQ(calls, 2);
}

TEST(StringExtension, Md5Base64Svg)
{
    EXPECT_EQ(toMd5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_NE(toMd5(QStringLiteral("https://A.example")), toMd5(QStringLiteral("https://a.example")));
    EXPECT_LT(compareToLower(QStringLiteral("apple"), QStringLiteral("BANANA")), 0);
    EXPECT_EQ(compareToLower(QStringLiteral("Ab"), QStringLiteral("aB")), 0);
    EXPECT_EQ(getBase64(QStringLiteral("data:image/png;base64,aGk=")), QByteArray("hi"));
    // An empty payload gives nullopt, just like a missing marker or malformed Base64, so callers
    // have one failure to handle.
    EXPECT_EQ(getBase64(QStringLiteral("data:image/png;base64,")), std::nullopt);
    EXPECT_EQ(getBase64(QStringLiteral("no marker")), std::nullopt);
    EXPECT_EQ(getBase64(QStringLiteral("base64,***")), std::nullopt);
    EXPECT_TRUE(isSvg(QStringLiteral("a.svg")));
    EXPECT_FALSE(isSvg(QStringLiteral("a.SVG")));
}

TEST(NumExtension, FixedAndAdaptive)
{
    EXPECT_EQ(fixed(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(fixed(2), QStringLiteral("2"));
    EXPECT_EQ(fixed(3.14159), QStringLiteral("3.14"));
    EXPECT_EQ(fixed(2.7, 0), QStringLiteral("3"));
    // Dropping trailing zeros must stop at the decimal point, or 100 would shrink to 1.
    EXPECT_EQ(fixed(100, 0), QStringLiteral("100"));
    // Rounding gives negative zero here, which must print without its minus sign.
    EXPECT_EQ(fixed(-0.001), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(ap(10, 1.0), 10);
    // A scale of 1.4 adds 2 to 10, not the full 4.
    EXPECT_DOUBLE_EQ(ap(10, 1.4), 12);
}

TEST(ColorAndStyleExtension, AlphasAndStyles)
{
    const QColor red(255, 0, 0);
    // Not a tenth: 15 of 255 is about 6 percent. The 15, 60 and 80 variants are true percentages,
    // as in 0.15 * 255 = 38.25, stored as 38.
    EXPECT_EQ(opacity10(red).alpha(), 15);
    EXPECT_EQ(opacity0(red).alpha(), 0);
    EXPECT_EQ(opacity15(red).alpha(), 38);
    EXPECT_EQ(opacity60(red).alpha(), 153);
    EXPECT_EQ(opacity80(red).alpha(), 204);
    EXPECT_EQ(opacity80(red).red(), 255);

    TextStyle plain;
    EXPECT_EQ(toLight(plain).color, std::nullopt);
    EXPECT_EQ(toLight(TextStyle{{}, red}).color->alpha(), 204);
    EXPECT_EQ(toBold(plain).font.weight(), QFont::Bold);
    EXPECT_EQ(toJetBrainsMono(plain).font.families(), QStringList{QStringLiteral("JetBrainsMono")});
}

TEST(DateAndPackageExtension, ShowBeforeNowUa)
{
    EXPECT_EQ(show(QDateTime(QDate(2024, 3, 9), QTime(23, 5), Qt::UTC)), QStringLiteral("2024-03-09"));
    // Margins of seconds keep both checks independent of how fast the test runs.
    EXPECT_TRUE(isBeforeNow(QDateTime::currentDateTimeUtc().addSecs(-5)));
    EXPECT_FALSE(isBeforeNow(QDateTime::currentDateTimeUtc().addSecs(60)));
    EXPECT_EQ(defaultUserAgent(QStringLiteral("1.2.3")), QStringLiteral("Vesk/v1.2.3"));
}

} // namespace
} // namespace vesk
