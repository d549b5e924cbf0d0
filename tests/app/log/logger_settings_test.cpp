/*
 * Drives applyLoggerMinLevel and applyLoggerCapture and checks what they do to the process-wide
 * logger that BoardLogger hands out. The fixture's TearDown passes nullptr to
 * BoardLogger::install, so a capture logger set up by one test does not carry over to the next.
 */
#include "app/log/log_test_support.h"
#include "log/board_logger.h"
#include "log/capture_logger.h"

#include <gtest/gtest.h>

namespace {

using vesk::BoardLogger;
using vesk::CaptureLogger;
using vesk::LogLevel;

using LoggerSettings = vesk::test::LogSinkTest;

CaptureLogger *installedCapture()
{
    return dynamic_cast<CaptureLogger *>(&BoardLogger::instance());
}

} // namespace

TEST_F(LoggerSettings, LevelChangesReachOnlyAnInstalledCaptureLogger)
{
    // Without a capture logger the call changes nothing: the console logger stays at info although
    // debug was asked for.
    vesk::applyLoggerMinLevel(LogLevel::debug);
    ASSERT_EQ(installedCapture(), nullptr);
    auto *console = dynamic_cast<vesk::ConsoleLogger *>(&BoardLogger::instance());
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->minLevel, LogLevel::info);

    BoardLogger::install(std::make_shared<CaptureLogger>(LogLevel::info, false));
    vesk::applyLoggerMinLevel(LogLevel::error);
    ASSERT_NE(installedCapture(), nullptr);
    EXPECT_EQ(installedCapture()->minLevel(), LogLevel::error);
    EXPECT_FALSE(installedCapture()->captureEnabled());
}

TEST_F(LoggerSettings, CaptureSwitchReplacesTheInitialConsoleLoggerAndThenOnlyFlipsTheSwitch)
{
    vesk::applyLoggerCapture(true, LogLevel::warning);
    CaptureLogger *first = installedCapture();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->captureEnabled());
    EXPECT_EQ(first->minLevel(), LogLevel::warning);

    first->setMinLevel(LogLevel::debug);
    // A capture logger is already in place, so the error level passed here is ignored and debug
    // stays.
    vesk::applyLoggerCapture(false, LogLevel::error);
    EXPECT_EQ(installedCapture(), first);
    EXPECT_FALSE(first->captureEnabled());
    EXPECT_EQ(first->minLevel(), LogLevel::debug);
}
