/*
 * Tests the notifier that stands before the import service and decides whether a request joins a
 * running import, waits for it, is skipped or is refused. Calls go through the provider to a
 * service built on the fixture's ports, and the visible ImportState is read back. Tasks start when
 * called, so a test can hold one or two of them unfinished, move the clock and look at the state
 * in between.
 */
#include "profile_import_fixture.h"

#include "common/app_localizations.h"

#include <gtest/gtest.h>

namespace vesk::account::test {
namespace {

class ImportNotifier : public ImportFixture {
protected:
    ProfileImportNotifier &importer() { return notifier(profileImportProvider); }
    const ImportState &state() { return c.read(profileImportProvider); }
    bool import(const QString &url, bool force = false)
    {
        return await(importer().importSubscription(url, force), &clock);
    }

    const QString urlA = QStringLiteral("https://a.example/sub");
    const QString urlB = QStringLiteral("https://b.example/sub");
};

TEST_F(ImportNotifier, TwoCallsForTheSameUrlShareOneDownload)
{
    // The state is read right after the call with no time passed, so the notifier must mark itself
    // busy before it first waits.
    Task<bool> first = importer().importSubscription(urlA);
    EXPECT_TRUE(state().isImporting);
    EXPECT_EQ(state().currentUrl, urlA);
    Task<bool> second = importer().importSubscription(urlA);
    EXPECT_TRUE(await(std::move(second), &clock));
    EXPECT_TRUE(await(std::move(first), &clock));
    EXPECT_EQ(downloads.size(), 1);
    EXPECT_EQ(state().status, ImportStatus::success);
    EXPECT_EQ(state().message, "导入成功");
    EXPECT_FALSE(state().isImporting);
    EXPECT_FALSE(importer().hasImportInFlight());
}

TEST_F(ImportNotifier, ARepeatWithinTenSecondsOfASuccessIsSkipped)
{
    struct Case {
        const char *name;
        std::chrono::seconds after;
        bool force;
        bool dropCurrentProfile;
        int downloadsExpected;
    };
    // The window ends at ten seconds exactly: 5 s is skipped, 10 s is not. A skipped repeat still
    // returns true, so only the number of downloads tells the two apart. It counts both calls, so
    // 1 means that the repeat was skipped.
    const Case cases[] = {
        {"5 s later", 5s, false, false, 1},
        {"5 s later, forced", 5s, true, false, 2},
        {"10 s later", 10s, false, false, 2},
        {"5 s later without a current profile", 5s, false, true, 2},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        downloads.clear();
        // Forced, because otherwise the success of the row before could fall inside the window and
        // skip this first import.
        EXPECT_TRUE(import(urlA, true));
        clock.advance(item.after);
        if (item.dropCurrentProfile)
            updateConfig([](models::Config &config) { config.currentProfileId = std::nullopt; });
        EXPECT_TRUE(import(urlA, item.force));
        EXPECT_EQ(downloads.size(), item.downloadsExpected);
    }

    downloads.clear();
    downloadErrors = {{urlB, std::make_exception_ptr(SocketException("refused"))}};
    EXPECT_FALSE(import(urlB));
    EXPECT_EQ(state().status, ImportStatus::failed);
    EXPECT_EQ(state().message, "网络连接失败，请检查网络设置后重试");
    const auto successBefore = state().lastSuccessTime;
    EXPECT_FALSE(import(urlB)) << "a repeat after a failure imports again";
    EXPECT_EQ(downloads.size(), 2);
    EXPECT_EQ(state().lastSuccessTime, successBefore) << "a failure keeps the last success time";
}

TEST_F(ImportNotifier, AnotherUrlWaitsForTheRunningImportEvenWhenItFails)
{
    downloadErrors = {{urlA, std::make_exception_ptr(std::runtime_error("HTTP 500"))}};
    Task<bool> first = importer().importSubscription(urlA);
    Task<bool> second = importer().importSubscription(urlB);
    // Halfway through A's 100 ms download, when a B that did not wait would already be in the
    // list.
    clock.advance(50ms);
    EXPECT_EQ(downloads, QStringList({urlA})) << "B has not started";
    EXPECT_FALSE(await(std::move(first), &clock));
    EXPECT_TRUE(await(std::move(second), &clock));
    EXPECT_EQ(downloads, QStringList({urlA, urlB}));
    EXPECT_EQ(state().currentUrl, urlB);
}

TEST_F(ImportNotifier, ASignOutCancelsTheRunningImportAndEveryQueuedOne)
{
    Task<bool> running = importer().importSubscription(urlA);
    Task<bool> queued = importer().importSubscription(urlB);
    // Stops 50 ms into the 100 ms download, so the cancel meets one import in flight and one that
    // has not begun.
    clock.advance(50ms);
    importer().cancelImport();
    EXPECT_EQ(state(), ImportState{}) << "the visible state is idle at once";
    EXPECT_FALSE(await(std::move(running), &clock));
    // The state goes through two steps: idle as soon as cancelImport returns, then failed with the
    // cancel message once the running task notices.
    EXPECT_EQ(state().status, ImportStatus::failed);
    EXPECT_EQ(state().message, AppLocalizations().impCanceled());
    EXPECT_FALSE(await(std::move(queued), &clock)) << "asked for before the sign-out";
    EXPECT_EQ(downloads, QStringList({urlA}));
    EXPECT_EQ(profileIds(), QStringList({"local", "old"})) << "nothing of the previous account was added";
    EXPECT_TRUE(applied.isEmpty());

    EXPECT_FALSE(import(urlB)) << "no import until the next sign-in";
    importer().resumeAfterSignIn();
    EXPECT_TRUE(import(urlB));
    EXPECT_EQ(state().status, ImportStatus::success);
}

TEST_F(ImportNotifier, ASignOutAfterValidationStillStopsTheApply)
{
    // Fires inside the favourites copy, the last port called before the profile is switched and
    // applied, so the cancel must be checked again after that await.
    duringFavourites = [this] { importer().cancelImport(); };
    EXPECT_FALSE(import(urlA));
    EXPECT_EQ(currentId(), "old");
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(ImportNotifier, CancelWhileIdleOnlyResetsAndCopyKeepsWhatIsNotGiven)
{
    EXPECT_TRUE(import(urlA));
    importer().cancelImport();
    EXPECT_EQ(state(), ImportState{});

    ImportState s;
    s = s.copyWith(ImportStatus::downloading, QStringLiteral("x"), 0.3, urlA, true);
    // An absent message means "keep", not "clear", so "x" survives; the URL and the importing flag
    // are left out and survive too.
    const ImportState next = s.copyWith(ImportStatus::validating, std::nullopt, 0.6);
    EXPECT_EQ(next.status, ImportStatus::validating);
    EXPECT_EQ(next.message, "x");
    EXPECT_EQ(next.currentUrl, urlA);
    EXPECT_TRUE(next.isImporting);
}

} // namespace
} // namespace vesk::account::test
