#include "support/test_kit.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    // Compiled QML kept in the user's cache folder outlives a build: tests of another checkout or an earlier build
    // could be handed its stale units.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    if (qEnvironmentVariableIsEmpty("VESK_TEST_BIN_DIR")) {
        qputenv("VESK_TEST_BIN_DIR", VESK_TEST_BIN_DIR_DEFAULT);
    }
    if (qEnvironmentVariableIsEmpty("VESK_STAND_IN_CORE")) {
        qputenv("VESK_STAND_IN_CORE", VESK_STAND_IN_CORE_DEFAULT);
    }
    if (qEnvironmentVariableIsEmpty("VESK_STAND_IN_PANEL")) {
        qputenv("VESK_STAND_IN_PANEL", VESK_STAND_IN_PANEL_DEFAULT);
    }
    if (qEnvironmentVariableIsEmpty("VESK_SOURCE_DIR")) {
        qputenv("VESK_SOURCE_DIR", VESK_SOURCE_DIR_DEFAULT);
    }
    // Each test points XDG_RUNTIME_DIR into its own home; this one only serves start-up.
    QTemporaryDir runtimeDir;
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    ::testing::InitGoogleMock(&argc, argv);
    QGuiApplication app(argc, argv);
    vesk::test::installTestKit();
    return RUN_ALL_TESTS();
}
