#include "support/test_kit.h"

#include <QGuiApplication>
#include <QQmlExtensionPlugin>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VeskPlugin)

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    QGuiApplication app(argc, argv);
    vesk::test::installTestKit();
    return RUN_ALL_TESTS();
}
