/*
 * Runs retryWithReresolve to both of its ends under a virtual clock, so the waits between tries
 * take virtual time. Each call is given a callback that yields a target or nothing, a predicate
 * that may skip the target (empty in the first call), and an action to run on it. The result is
 * true once an action ends without throwing, and false when the tries run out.
 */
#include "account/features/subscription/utils/retry_reresolve.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk::account {
namespace {

using test::await;

TEST(RetryWithReresolve, ThreeTriesWithAFreshTargetEach)
{
    test::VirtualClock clock;
    // Never a target: false after the third try, about 20 s after the start.
    int asked = 0;
    qint64 start = clock.monotonicMs();
    const bool never = await(retryWithReresolve<QString>(
                                 [&asked]() -> Task<std::optional<QString>> {
                                     ++asked;
                                     co_return std::nullopt;
                                 },
                                 {}, [](QString) -> Task<void> { co_return; }),
                             &clock);
    EXPECT_FALSE(never);
    EXPECT_EQ(asked, 3);
    // Three tries leave two gaps, which together take 20 s. The upper bound of 20,500 ms leaves no
    // room for a third wait after the last try.
    EXPECT_GE(clock.monotonicMs() - start, 20000);
    EXPECT_LT(clock.monotonicMs() - start, 20500);

    // A skipped target, then a failing action, then success with the third target.
    QStringList targets = {QStringLiteral("skip-me"), QStringLiteral("fails"), QStringLiteral("works")};
    QStringList ran;
    start = clock.monotonicMs();
    const bool done = await(
        retryWithReresolve<QString>([&targets]() -> Task<std::optional<QString>> { co_return targets.takeFirst(); },
                                    [](const QString &t) { return t == QStringLiteral("skip-me"); },
                                    [&ran](QString t) -> Task<void> {
                                        ran << t;
                                        if (t == QStringLiteral("fails")) {
                                            throw std::runtime_error("busy");
                                        }
                                        co_return;
                                    }),
        &clock);
    EXPECT_TRUE(done);
    // The skipped target never reaches the action, yet it uses up a try: the 20 s checked next are
    // the same two waits as above.
    EXPECT_EQ(ran, QStringList({QStringLiteral("fails"), QStringLiteral("works")}));
    EXPECT_GE(clock.monotonicMs() - start, 20000);
}

} // namespace
} // namespace vesk::account
