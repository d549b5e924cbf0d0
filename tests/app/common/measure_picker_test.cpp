/*
 * Checks how text is measured at a given scale and how a picked file is saved. The measuring tests
 * feed in styles of known pixel sizes, so they compare heights with each other instead of
 * expecting exact font metrics. The picker test replaces the dialog with a coroutine whose answer
 * the test changes between calls.
 */
#include "common/measure.h"
#include "common/picker.h"

#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QFile>

namespace vesk {
namespace {

TextStyle styleNamed(const QString &name)
{
    TextStyle s;
    s.font.setPixelSize(name == u"titleMedium" ? 16 : (name == u"labelSmall" ? 11 : 14));
    return s;
}

TEST(Measure, HeightsAreCachedPerMeasureAndScale)
{
    int asked = 0;
    auto styles = [&](const QString &name) {
        ++asked;
        return styleNamed(name);
    };
    Measure normal = Measure::of(styles, 1.0);
    const double body = normal.bodyMediumHeight();
    EXPECT_GT(body, 0);
    EXPECT_EQ(normal.bodyMediumHeight(), body);
    // Two reads of one height but one lookup: the second came from the cache. This has to stand
    // before the title and label heights, which look up further styles.
    EXPECT_EQ(asked, 1);
    EXPECT_GT(normal.titleMediumHeight(), normal.labelSmallHeight());

    Measure large = Measure::of(styles, 1.4);
    EXPECT_GT(large.bodyMediumHeight(), body);
}

TEST(Measure, TextSizeWrapsAndLimitsLines)
{
    Measure m = Measure::of(styleNamed, 1.0);
    const TextStyle style = styleNamed(QStringLiteral("bodyMedium"));
    const QString text = QStringLiteral("one two three four five six seven eight nine ten");
    const QSizeF single = m.computeTextSize(text, style);
    const QSizeF wrapped = m.computeTextSize(text, style, 0, Qt::LeftToRight, 60);
    const QSizeF twoLines = m.computeTextSize(text, style, 2, Qt::LeftToRight, 60);
    EXPECT_LE(wrapped.width(), 60);
    // More than two lines high at width 60 proves the text is long enough for the limit of 2 below
    // to cut something.
    EXPECT_GT(wrapped.height(), single.height() * 2);
    EXPECT_NEAR(twoLines.height(), single.height() * 2, 1.0);
}

TEST(Picker, WritesChosenPathCancelsAndReportsErrors)
{
    auto &picker = Picker::instance();
    QString offeredName;
    std::optional<QString> answer = test::testHome() + QStringLiteral("/new/folder/Talmir_log.zip");
    picker.setChooser([&](const QString &name, const QString &) -> Task<std::optional<QString>> {
        offeredName = name;
        co_return answer;
    });
    EXPECT_EQ(test::await(picker.saveFile(QStringLiteral("Talmir_log.zip"), "zipbytes")), answer);
    EXPECT_EQ(offeredName, QStringLiteral("Talmir_log.zip"));
    QFile written(*answer);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("zipbytes"));

    answer.reset();
    EXPECT_EQ(test::await(picker.saveFile(QStringLiteral("x"), "y")), std::nullopt);

    answer = QStringLiteral("/proc/not-writable/x.zip");
    EXPECT_THROW(test::await(picker.saveFile(QStringLiteral("x"), "y")), std::runtime_error);
    // The chooser captures locals of this test by reference and the picker outlives them, so it
    // must be cleared here.
    picker.setChooser({});
}

} // namespace
} // namespace vesk
