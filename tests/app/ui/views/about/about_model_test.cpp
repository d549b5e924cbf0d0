/*
 * Covers the about page from its parts up to the model. The tap counter is tested alone with times
 * passed in, the text helpers with plain values, and AboutModel with replaced sources and a
 * virtual clock. In the model tests a tap advances the clock, calls the model and drains events;
 * the results then show up as collected notices and in devModeProvider.
 */
#include "app/state/state_fixture.h"
#include "state/dev_mode.h"
#include "support/virtual_clock.h"
#include "ui/views/about/about_model.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// The gesture on its own: taps at given gaps, and what each tap shows.
TEST(DevModeGesture, SevenTapsAtMostTwoSecondsApart)
{
    using Outcome = DevModeTapCounter::Outcome;
    struct Case {
        const char *what;
        // One entry fewer than there are taps: six gaps describe seven taps, because the first tap
        // has nothing before it.
        std::vector<qint64> gapsMs; // before each tap after the first
        bool devModeOn;
        // Per tap: 0 nothing, -1 enable, n > 0 "n more".
        std::vector<int> shown;
    };
    // Taps one to three show nothing, taps four to six count down 3, 2, 1, and the seventh
    // enables. In the 2.001 s case the fifth tap comes too late and becomes the first of a new
    // count, so "3 more" returns at the eighth tap. In the last case devModeOn stays false
    // throughout, which shows that the counter resets itself after enabling: the eleventh tap is
    // the fourth of the new count.
    const Case cases[] = {
        {"seven taps 1.9 s apart", {1900, 1900, 1900, 1900, 1900, 1900}, false, {0, 0, 0, 3, 2, 1, -1}},
        {"a gap of exactly 2 s keeps the count", {2000, 2000, 2000, 2000, 2000, 2000}, false, {0, 0, 0, 3, 2, 1, -1}},
        {"a gap of 2.001 s starts again from the next tap",
         {100, 100, 100, 2001, 100, 100, 100},
         false,
         {0, 0, 0, 3, 0, 0, 0, 3}},
        {"a pause of 2.1 s after six taps", {10, 10, 10, 10, 10, 2100}, false, {0, 0, 0, 3, 2, 1, 0}},
        {"already on: nothing at all", {10, 10, 10, 10, 10, 10, 10}, true, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"after switching on, the count starts from zero",
         {10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
         false,
         {0, 0, 0, 3, 2, 1, -1, 0, 0, 0, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DevModeTapCounter counter;
        qint64 now = 50'000;
        std::vector<int> shown;
        // Runs once more than there are gaps, so the first pass taps at the starting time. The
        // counter takes the time as an argument, which lets the table hit the 2000 and 2001 ms
        // boundary exactly.
        for (std::size_t i = 0; i <= c.gapsMs.size(); ++i) {
            if (i > 0)
                now += c.gapsMs[i - 1];
            const DevModeTapCounter::Step step = counter.tap(now, c.devModeOn);
            // Folds outcome and remaining into the single number the table uses. remaining is read
            // just for the outcome that carries it.
            shown.push_back(step.outcome == Outcome::enable      ? -1
                            : step.outcome == Outcome::remaining ? step.remaining
                                                                 : 0);
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(AboutTexts, VersionCoreVersionAndPlatform)
{
    EXPECT_EQ(aboutVersionText({.version = "1.4.0", .buildNumber = "88"}), "v1.4.0 (88)");
    // Without a build number the parentheses are left out as well.
    EXPECT_EQ(aboutVersionText({.version = "1.4.0", .buildNumber = ""}), "v1.4.0");

    EXPECT_EQ(aboutCoreVersionText(std::nullopt), "v1.19.29") << "the built-in text when the core names none";
    EXPECT_EQ(aboutCoreVersionText(QString()), "v1.19.29");
    EXPECT_EQ(aboutCoreVersionText(QStringLiteral("v1.19.2")), "v1.19.2");
    // The "v" is added where the core leaves it out and is not doubled where it is already there,
    // as the line above shows.
    EXPECT_EQ(aboutCoreVersionText(QStringLiteral("1.18.10")), "v1.18.10");

    struct Case {
        const char *kernel;
        const char *name;
    };
    // A kernel name that is not known is shown in capitals, as with freebsd, and an empty one is
    // shown as Windows.
    for (const Case &c : {Case{"winnt", "Windows"}, Case{"linux", "Linux"}, Case{"darwin", "macOS"},
                          Case{"freebsd", "FREEBSD"}, Case{"", "Windows"}}) {
        EXPECT_EQ(aboutPlatformName(QString::fromLatin1(c.kernel)), c.name) << c.kernel;
    }
}

class About : public test::StateFixture {
protected:
    std::unique_ptr<AboutModel> open()
    {
        // Replaces every source these tests depend on, so the results do not vary with the machine
        // running them. The coreVersion lambda reads the fixture's member when the model asks for
        // it, so a test must set that member before calling open(). The drain lets the coroutine
        // deliver its answer before the model is returned.
        AboutSources sources;
        sources.packageInfo = [] { return AppPackageInfo{.version = "2.0.1", .buildNumber = "17"}; };
        sources.coreVersion = [this]() -> Task<std::optional<QString>> { co_return coreVersion; };
        sources.notify = [this](const QString &text) { notices << text; };
        sources.kernelType = [] { return QStringLiteral("linux"); };
        sources.systemVersion = [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); };
        auto model = std::make_unique<AboutModel>(&c, sources);
        test::drainEvents();
        return model;
    }
    void tap(AboutModel &model, std::chrono::milliseconds gap)
    {
        // The clock moves before the tap, so gap is the pause in front of it.
        clock.advance(gap);
        model.onVersionTap();
        test::drainEvents();
    }

    test::VirtualClock clock;
    std::optional<QString> coreVersion;
    QStringList notices;
};

TEST_F(About, ShowsTheRunningCoresVersionAndThePlatform)
{
    coreVersion = QStringLiteral("v1.19.2");
    auto model = open();
    EXPECT_EQ(model->versionText(), "v2.0.1 (17)");
    EXPECT_EQ(model->coreVersion(), "v1.19.2");
    EXPECT_EQ(model->platform(), "Linux");
    EXPECT_EQ(model->systemVersion(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(model->coreName(), "Mihomo");
    EXPECT_EQ(model->coreType(), "Clash.Meta (clash.meta)");
}

TEST_F(About, SevenTapsSwitchDeveloperModeOnOnce)
{
    auto model = open();
    ASSERT_FALSE(c.read(devModeProvider));
    for (int i = 0; i < 7; ++i)
        tap(*model, 1900ms);
    // Seven taps give four notices: the first three are silent, the next three count down and the
    // last one reports the switch.
    EXPECT_EQ(notices,
              QStringList({"Tap 3 more times to enable developer mode", "Tap 2 more times to enable developer mode",
                           "Tap 1 more times to enable developer mode", "Developer mode enabled"}));
    EXPECT_TRUE(c.read(devModeProvider));
    notices.clear();
    // Eight taps are more than a full count, so a counter still running with developer mode on
    // would show something here.
    for (int i = 0; i < 8; ++i)
        tap(*model, 100ms);
    EXPECT_TRUE(notices.isEmpty()) << "with developer mode on, taps show nothing";
}

} // namespace
} // namespace vesk
