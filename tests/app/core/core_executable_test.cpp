/*
 * Checks the core's file name per platform, the argument lists for running it and for testing a
 * configuration, and the pattern that spots a failed controller listener in its output.
 */
#include "common/core_executable.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(CoreExecutable, CommandLinesAndName)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(coreExecutableName(), QStringLiteral("VeskCore.exe"));
#else
    EXPECT_EQ(coreExecutableName(), QStringLiteral("VeskCore"));
#endif
    // The space in the path shows that each path stays one list entry, without quoting.
    const QString home = QStringLiteral("/h o/me");
    const QString config = QStringLiteral("/h o/me/running_config.yaml");
    EXPECT_EQ(coreRunArguments(home, config), (QStringList{"-d", home, "-f", config}));
    EXPECT_EQ(coreCheckArguments(home, config), (QStringList{"-t", "-d", home, "-f", config}));
}

TEST(CoreExecutable, ListenErrorPattern)
{
    // Letter case is ignored, and at most one word may stand between "controller" and "listen
    // error".
    const struct {
        const char *line;
        bool matches;
    } cases[] = {
        {"time=\"x\" level=error msg=\"External controller listen error: listen tcp\"", true},
        {"external controller tls listen error: x", true},
        {"EXTERNAL CONTROLLER LISTEN ERROR", true},
        {"External controller two words listen error", false},
        {"External controller listening", false},
        {"RESTful API listening at: 127.0.0.1:9090", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(coreControllerListenErrorPattern().match(QString::fromUtf8(c.line)).hasMatch(), c.matches) << c.line;
}

} // namespace
} // namespace vesk
