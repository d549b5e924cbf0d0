#include "core/controller_health_watch.h"

#include "core/mihomo_controller.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using vesk::ControllerHealthWatch;
using vesk::ControllerRequestError;
using vesk::HttpClientException;
using vesk::MihomoController;
using vesk::Task;

namespace {

// A controller whose /version answers, goes unanswered (the connection was taken, no reply) or is refused.
class ScriptedController final : public MihomoController {
public:
    enum class Answer { version, silent, refused };

    ScriptedController() : MihomoController(QStringLiteral("127.0.0.1"), 9, QStringLiteral("s")) {}

    Answer answer = Answer::version;
    int asked = 0;

    Task<Reply> request(QByteArray, QString, vesk::QueryItems, std::optional<vesk::Json>,
                        std::chrono::milliseconds receiveLimit) override
    {
        ++asked;
        const Answer now = answer;
        if (now == Answer::silent) {
            co_await vesk::sleepFor(receiveLimit);
            throw ControllerRequestError(HttpClientException::Kind::receiveTimeout, QStringLiteral("receive time-out"));
        }
        if (now == Answer::refused) {
            throw ControllerRequestError(HttpClientException::Kind::connectionError,
                                         QStringLiteral("Connection refused"));
        }
        co_return Reply{200, vesk::Json{{"version", "v1"}}};
    }
};

struct Case {
    const char *name;
    ScriptedController::Answer answer;
    // Processor time the process uses per second; 0: it does nothing (stopped, blocked), -1: it cannot be read.
    int cpuPerSecond;
    // Virtual seconds after the core stopped answering by which it counts as dead.
    int deadAfterAtMost;
    const char *why;
};

class HealthWatch : public ::testing::TestWithParam<Case> {};

} // namespace

// A busy core (processor time grows) is given a minute to answer again; a hung one (no growth), one whose growth
// cannot be read, and one whose controller refuses connections are dead after three missed probes.
TEST_P(HealthWatch, TellsABusyCoreFromADeadOne)
{
    const Case c = GetParam();
    vesk::test::VirtualClock clock;
    auto controller = std::make_shared<ScriptedController>();
    std::optional<QString> dead;
    std::optional<qint64> deadAtMs;
    const qint64 origin = clock.monotonicMs();
    ControllerHealthWatch watch([] { return true; },
                                [&](const QString &why) {
                                    dead = why;
                                    deadAtMs = clock.monotonicMs() - origin;
                                },
                                [&clock, &c]() -> std::optional<qint64> {
                                    if (c.cpuPerSecond < 0) {
                                        return std::nullopt;
                                    }
                                    return clock.monotonicMs() / 1000 * c.cpuPerSecond;
                                });
    watch.start(controller);
    clock.advance(10s);
    ASSERT_FALSE(dead) << "a core that answers is alive";
    controller->answer = c.answer;
    const qint64 stepped = clock.monotonicMs() - origin;
    for (int i = 0; i < 1200 && !dead; ++i) {
        clock.advance(100ms);
    }
    ASSERT_TRUE(dead);
    EXPECT_EQ(*dead, QString::fromUtf8(c.why));
    EXPECT_LE(*deadAtMs - stepped, c.deadAfterAtMost * 1000);
    const int asked = controller->asked;
    clock.advance(30s);
    EXPECT_EQ(controller->asked, asked) << "the watch stops itself";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HealthWatch,
    ::testing::Values(Case{"hung", ScriptedController::Answer::silent, 0, 10, "连续 3 次探活失败"},
                      Case{"unreadable", ScriptedController::Answer::silent, -1, 10, "连续 3 次探活失败"},
                      Case{"refusedWhileBusy", ScriptedController::Answer::refused, 500, 10, "连续 3 次探活失败"},
                      Case{"busyForever", ScriptedController::Answer::silent, 500, 64,
                           "60s 内控制面始终无响应(进程仍在运算)"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Within the minute a busy core stays, and answers again as it finishes.
TEST(HealthWatchBusy, ABusyCoreThatAnswersAgainWithinTheMinuteStays)
{
    vesk::test::VirtualClock clock;
    auto controller = std::make_shared<ScriptedController>();
    bool dead = false;
    ControllerHealthWatch watch([] { return true; }, [&](const QString &) { dead = true; },
                                [&clock]() -> std::optional<qint64> { return clock.monotonicMs() / 2; });
    watch.start(controller);
    controller->answer = ScriptedController::Answer::silent;
    clock.advance(50s);
    EXPECT_FALSE(dead);
    controller->answer = ScriptedController::Answer::version;
    clock.advance(10s);
    controller->answer = ScriptedController::Answer::silent;
    clock.advance(50s);
    EXPECT_FALSE(dead) << "the minute starts again after an answer";
}
