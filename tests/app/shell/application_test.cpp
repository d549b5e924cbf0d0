/*
 * Checks that Qt's home path is the test kit's non-empty one.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "support/test_kit.h"

TEST(TestKit, HomeIsTemporary)
{
    EXPECT_FALSE(vesk::test::testHome().isEmpty());
    EXPECT_EQ(QDir::homePath(), vesk::test::testHome());
}
