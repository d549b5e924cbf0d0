/*
 * Checks how the account services are built, dropped and looked up. BoardConfig::initialize
 * validates the settings and then makes the services available through ServiceLocator; after a
 * reset, the next initialize builds new ones. This state is process-wide, so the fixture resets it
 * before and after a test. The lazy-service tests use the locator alone, with QString standing as
 * the registered type.
 */
#include "account/config/board_config.h"
#include "account/config/module_initializer.h"
#include "account/config/remote_config_manager.h"

#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

using test::await;

ConfigSettings withSource(const QString &url)
{
    // The fallback settings have no source and fail validation on their own; adding this one
    // source is enough for initialize to accept them.
    ConfigSettings s = ConfigSettings::fallback();
    RemoteSourceConfig source;
    source.name = QStringLiteral("s");
    source.url = url;
    s.remoteConfig.sources = {source};
    return s;
}

class ModuleInitializerTest : public ::testing::Test {
protected:
    void SetUp() override { BoardConfig::reset(); }
    void TearDown() override { BoardConfig::reset(); }
};

TEST_F(ModuleInitializerTest, FallbackSettingsAreRejectedAndLeaveNoAccessor)
{
    try {
        // Without an argument there is no remote source to use, so initialize fails in validation,
        // before an accessor is installed.
        await(BoardConfig::initialize());
        FAIL() << "no error";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Invalid configuration: Remote config sources cannot be empty");
    }
    EXPECT_FALSE(BoardConfig::installed());
    EXPECT_FALSE(ModuleInitializer::isInitialized());
}

TEST_F(ModuleInitializerTest, SecondInitializeKeepsTheFirstServices)
{
    await(BoardConfig::initialize(withSource(QStringLiteral("https://a.example/1.json"))));
    const auto first = BoardConfig::installed();
    const auto manager = ServiceLocator::get<RemoteConfigManager>();
    ASSERT_TRUE(first);
    // This call succeeds but its settings are ignored: the source stays a.example. New settings
    // need a reset first, as in the next test.
    await(BoardConfig::initialize(withSource(QStringLiteral("https://b.example/1.json"))));
    EXPECT_EQ(BoardConfig::installed(), first);
    EXPECT_EQ(ServiceLocator::get<RemoteConfigManager>(), manager);
    EXPECT_EQ(ServiceLocator::get<ConfigSettings>()->remoteConfig.sources[0].url, "https://a.example/1.json");
}

TEST_F(ModuleInitializerTest, ResetThenInitializeBuildsNewServices)
{
    await(BoardConfig::initialize(withSource(QStringLiteral("https://a.example/1.json"))));
    const auto manager = ServiceLocator::get<RemoteConfigManager>();
    BoardConfig::reset();
    EXPECT_FALSE(BoardConfig::installed());
    // Without an accessor, state() throws, while installed() just returns null. Code that may run
    // before initialize should ask installed() first.
    EXPECT_THROW(BoardConfig::state(), std::logic_error);
    await(BoardConfig::initialize(withSource(QStringLiteral("https://b.example/1.json"))));
    // The old manager is still held by the local pointer, so the new one cannot reuse its address
    // and the comparison really shows a second object.
    EXPECT_NE(ServiceLocator::get<RemoteConfigManager>(), manager);
    EXPECT_EQ(ServiceLocator::get<ConfigSettings>()->remoteConfig.sources[0].url, "https://b.example/1.json");
}

TEST_F(ModuleInitializerTest, UnknownServiceIsNamed)
{
    try {
        ServiceLocator::get<RemoteConfigManager>();
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        // The message carries the bare type name, without its namespace.
        EXPECT_STREQ(e.what(), "Service of type RemoteConfigManager is not registered");
    }
}

TEST_F(ModuleInitializerTest, LazyServicesAreBuiltOnce)
{
    int built = 0;
    // The factory refers to a local counter, so the registration must not outlive this test; the
    // ServiceLocator::reset further down removes it.
    ServiceLocator::registerLazySingleton<QString>([&built] {
        ++built;
        return std::make_shared<QString>(QStringLiteral("x"));
    });
    // This compares shared pointers, not texts: two equal strings built separately would fail
    // here.
    EXPECT_EQ(ServiceLocator::get<QString>(), ServiceLocator::get<QString>());
    EXPECT_EQ(built, 1);
    ServiceLocator::reset();
    EXPECT_THROW(ServiceLocator::get<QString>(), std::runtime_error);
}

// A factory that failed has built nothing: the type stays registered and the next get tries again.
TEST_F(ModuleInitializerTest, FailedLazyBuildIsTriedAgain)
{
    int attempts = 0;
    ServiceLocator::registerLazySingleton<QString>([&attempts] {
        if (++attempts == 1)
            throw std::runtime_error("not yet");
        return std::make_shared<QString>(QStringLiteral("x"));
    });
    EXPECT_THROW(ServiceLocator::get<QString>(), std::runtime_error);
    const auto built = ServiceLocator::get<QString>();
    ASSERT_TRUE(built);
    EXPECT_EQ(*built, QStringLiteral("x"));
    EXPECT_EQ(ServiceLocator::get<QString>(), built);
    // Three gets make two attempts: the first throws, the second builds, and the third returns the
    // object already built.
    EXPECT_EQ(attempts, 2);
}

} // namespace
} // namespace vesk::account
