/*
 * Checks where each log call ends up (console, file, in-app list) and in what form. The loggers
 * write through a shared sink that exists only after initSink(), and the in-app list fills only
 * after recordInApp(), so each test chooses its outputs by what it calls first. Time comes from
 * the fixture's clock, which makes the stamps exact; tests advance it by 100 ms before they read
 * lines from the file. Secrets and addresses are expected to be masked before a line leaves by any
 * of the three routes.
 */
#include "app/log/log_test_support.h"
#include "log/board_logger.h"
#include "log/capture_logger.h"
#include "log/common_print.h"
#include "log/file_logger.h"
#include "models/common.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using vesk::test::capturedQtMessages;

namespace {

// Converted to std::string so that gmock can compare the lines with literals and print them
// readably on a mismatch.
std::vector<std::string> consoleLines()
{
    std::vector<std::string> out;
    for (const QString &line : capturedQtMessages()) {
        out.push_back(line.toStdString());
    }
    return out;
}

// Writes each call down as one string, so a test can compare order, level and arguments at once. A
// dash stands for an argument that was not given. The debug and info entries leave out the error
// and stack trace, and the warning entry leaves out the stack trace.
class RecordingLogger : public vesk::LoggerInterface {
public:
    void debug(const QString &m, const std::optional<QString> &, const std::optional<QString> &) override
    {
        calls.append(QStringLiteral("debug ") + m);
    }
    void info(const QString &m, const std::optional<QString> &, const std::optional<QString> &) override
    {
        calls.append(QStringLiteral("info ") + m);
    }
    void warning(const QString &m, const std::optional<QString> &e, const std::optional<QString> &) override
    {
        calls.append(QStringLiteral("warning ") + m + QLatin1Char('|') + e.value_or(QStringLiteral("-")));
    }
    void error(const QString &m, const std::optional<QString> &e, const std::optional<QString> &s) override
    {
        calls.append(QStringLiteral("error ") + m + QLatin1Char('|') + e.value_or(QStringLiteral("-")) +
                     QLatin1Char('|') + s.value_or(QStringLiteral("-")));
    }
    QStringList calls;
};

// The sink's fixture, with the in-app log hook recording what it gets as the client's log records.
class Loggers : public vesk::test::LogSinkTest {
protected:
    // An empty inApp list means something only after this call, since nothing is recorded before
    // it. The hook holds a pointer to the fixture.
    void recordInApp()
    {
        vesk::setInAppLogHook(
            [this](const vesk::InAppLogLine &line) { inApp.append(vesk::models::Log::fromInAppLine(line)); });
    }

    QList<vesk::models::Log> inApp;
};

} // namespace

TEST_F(Loggers, InitialBoardLoggerPrintsInfoAndAboveToTheConsoleOnly)
{
    initSink();
    vesk::BoardLogger::debug(QStringLiteral("hidden"));
    vesk::BoardLogger::info(QStringLiteral("ready"));
    vesk::BoardLogger::warning(QStringLiteral("slow"), QStringLiteral("TimeoutException: 5s"));
    vesk::BoardLogger::error(QStringLiteral("boom"), QStringLiteral("E"), QStringLiteral("#0 main"));
    // One call can give several lines: the message, then the error, then the stack trace, which
    // starts on a new line of its own. All carry the same time because the clock has not moved.
    EXPECT_THAT(consoleLines(),
                ElementsAre("[Talmir][09:05:03][INFO] ready", "[Talmir][09:05:03][WARN] slow",
                            "[Talmir][09:05:03][WARN] Error: TimeoutException: 5s", "[Talmir][09:05:03][ERROR] boom",
                            "[Talmir][09:05:03][ERROR] Error: E", "[Talmir][09:05:03][ERROR] StackTrace:\n#0 main"));
    // Only the start header reached the file.
    clock.advance(100ms);
    // The clock is advanced first so that a line still waiting to be written would be counted as
    // well.
    EXPECT_EQ(fileLines().size(), 1);
}

TEST_F(Loggers, FileLoggerPrefixesItsTagAndForwardsEverything)
{
    auto recorder = std::make_shared<RecordingLogger>();
    // Replaces the logger behind the static calls, so whatever FileLogger forwards arrives at the
    // recorder.
    vesk::BoardLogger::install(recorder);
    const vesk::FileLogger log(QStringLiteral("sdk_provider"));
    log.debug(QStringLiteral("d"));
    log.info(QStringLiteral("ready"));
    log.warning(QStringLiteral("w"), QStringLiteral("err"));
    log.error(QStringLiteral("e"), QStringLiteral("err"), QStringLiteral("trace"));
    EXPECT_EQ(recorder->calls,
              QStringList({QStringLiteral("debug [sdk_provider] d"), QStringLiteral("info [sdk_provider] ready"),
                           QStringLiteral("warning [sdk_provider] w|err"),
                           QStringLiteral("error [sdk_provider] e|err|trace")}));
}

TEST_F(Loggers, CaptureOffWritesInfoToTheFileWhateverTheMinimumLevel)
{
    initSink();
    recordInApp();
    // The minimum is error and capture is off, yet info still has to reach the file. Debug does
    // not.
    vesk::CaptureLogger logger(vesk::LogLevel::error, false);
    logger.debug(QStringLiteral("never"));
    logger.info(QStringLiteral("ready"));
    clock.advance(100ms);
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 2);
    // The level is padded to seven characters, the length of WARNING, so that the text after it
    // lines up.
    EXPECT_EQ(lines[1].toStdString(), "2026-12-14T09:05:03.000 [INFO   ] [Talmir] ready");
    EXPECT_TRUE(consoleLines().empty());
    EXPECT_TRUE(inApp.isEmpty());
}

TEST_F(Loggers, CaptureOnRoutesByLevel)
{
    initSink();
    recordInApp();
    vesk::CaptureLogger logger(vesk::LogLevel::warning, true);
    logger.debug(QStringLiteral("detail"));
    logger.warning(QStringLiteral("password: hunter2"), QStringLiteral("why"));
    clock.advance(100ms);
    const QStringList lines = fileLines();
    // Start header, debug and warning: with capture on, the file takes the debug line although it
    // is below the minimum.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_THAT(lines[1].toStdString(), EndsWith("[DEBUG  ] [Talmir] detail"));
    EXPECT_THAT(lines[2].toStdString(), EndsWith("[WARNING] [Talmir] password=****"));
    // The error text gets a line of its own on the console, while in the file the warning line
    // ends with the message. Masking also rewrites the separator, from a colon to an equals sign.
    EXPECT_THAT(consoleLines(),
                ElementsAre("[Talmir][09:05:03][WARN] password=****", "[Talmir][09:05:03][WARN] Error: why"));
    // Only the warning reaches the app, as debug is below the minimum level there.
    ASSERT_EQ(inApp.size(), 1);
    EXPECT_EQ(inApp[0], (vesk::models::Log{vesk::models::LogLevel::warning, QStringLiteral("[Talmir] password=****"),
                                           QStringLiteral("2026-12-14 09:05:03.000")}));

    // The new minimum applies from the next call on, so the second debug message is the second
    // in-app entry.
    logger.setMinLevel(vesk::LogLevel::debug);
    logger.debug(QStringLiteral("now shown"));
    EXPECT_EQ(inApp.size(), 2);
}

TEST_F(Loggers, CommonPrintBeforeTheSinkReachesOnlyTheConsole)
{
    vesk::commonPrint().log(QStringLiteral("x"));
    // Printed without time or level, unlike the lines of the board logger.
    EXPECT_THAT(consoleLines(), ElementsAre("[Talmir] x"));
    // Not even the start header is there, since that comes with initSink().
    EXPECT_TRUE(fileLines().isEmpty());
}

TEST_F(Loggers, CommonPrintWritesFileAndSanitisedInAppEntry)
{
    initSink();
    recordInApp();
    vesk::commonPrint().log(QStringLiteral("[dial] secret=abc from 10.0.0.1"));
    clock.advance(100ms);
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].toStdString(), "2026-12-14T09:05:03.000 [APP    ] [Talmir] [dial] secret=**** from [ip]");
    ASSERT_EQ(inApp.size(), 1);
    EXPECT_EQ(inApp[0].logLevel, vesk::models::LogLevel::app);
    EXPECT_EQ(inApp[0].dateTime, QStringLiteral("2026-12-14 09:05:03.000"));
    // The in-app text carries no time or level, as the entry keeps these in fields of their own.
    EXPECT_EQ(inApp[0].payload, QStringLiteral("[Talmir] [dial] secret=**** from [ip]"));
}

TEST_F(Loggers, ConsoleLinesAreSanitisedAsTheFileIs)
{
    // No sink is set up here, so masking cannot depend on it. The password is masked to the end of
    // the text, including the word after the space, and everything after the Authorization name is
    // replaced as one.
    vesk::BoardLogger::warning(QStringLiteral("login password: hunter two"),
                               QStringLiteral(R"(Authorization: Digest username="bob", response="0123")"));
    // With no error given the Error line is left out, and the stack trace follows the message
    // directly.
    vesk::BoardLogger::error(QStringLiteral("boom"), std::nullopt, QStringLiteral("#0 fetch token=abcdefghi"));
    vesk::commonPrint().log(QStringLiteral("[dial] secret=abc from 10.0.0.1"));
    EXPECT_THAT(consoleLines(), ElementsAre("[Talmir][09:05:03][WARN] login password=****",
                                            "[Talmir][09:05:03][WARN] Error: Authorization: [redacted]",
                                            "[Talmir][09:05:03][ERROR] boom",
                                            "[Talmir][09:05:03][ERROR] StackTrace:\n#0 fetch token=****",
                                            "[Talmir] [dial] secret=**** from [ip]"));
}

TEST(LoggerLevels, CoreSettingMapsOntoTheLoggersLevels)
{
    using vesk::LogLevel;
    // silent has no level of its own and maps to error, the highest in use here, so errors still
    // appear; app maps to info. An unknown word gives no level, which leaves the choice to the
    // caller.
    const std::vector<std::pair<const char *, std::optional<LogLevel>>> table = {
        {"debug", LogLevel::debug}, {"info", LogLevel::info},    {"warning", LogLevel::warning},
        {"error", LogLevel::error}, {"silent", LogLevel::error}, {"app", LogLevel::info},
        {"verbose", std::nullopt},
    };
    for (const auto &[name, level] : table) {
        EXPECT_EQ(vesk::logLevelForCoreSetting(QString::fromLatin1(name)), level) << name;
    }
}
