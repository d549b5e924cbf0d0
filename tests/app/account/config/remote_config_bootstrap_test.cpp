/*
 * Runs one start-up path from end to end: file settings are merged with build values, validated,
 * given to a RemoteConfigManager and read back through BoardConfig after a refresh. The accessor
 * must be installed before the refresh that fills it. The accessor and the extra trusted roots are
 * process-wide, so the test removes both at its end.
 */
#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/config/remote_config_manager.h"

#include "stand-ins/object_storage/stub_object_storage_control.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

using test::StubObjectStorage;

// From the configuration file's settings and the build's addresses to panel URLs, through a real fetch of an
// encrypted document from one of two object-storage hosts.
TEST(RemoteConfigBootstrap, BuildAddressesToPanelUrls)
{
    test::VirtualClock clock;
    // Both hosts present the same certificate, so the one root added below covers them both.
    StubObjectStorage down(StubObjectStorage::certificate("pinned"));
    StubObjectStorage up(StubObjectStorage::certificate("pinned"));
    QFile pem(StubObjectStorage::certificate("pinned").certificate);
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    // Has to happen before the first fetch, because the hosts' certificate is one made for tests.
    SimpleHttpClient::setExtraTrustedRoots(QSslCertificate::fromData(pem.readAll(), QSsl::Pem));

    const Json document = Json::parse(R"({"domains":["https://a.panel.example","https://b.panel.example"],
                                          "features":{"checkin_enabled":true}})");
    // Encrypted with the default key because the settings built below name no other.
    up.put({{"/2.json", {{"json", document}, {"xorKey", defaultXorKey().toStdString()}}}});
    // The failing host comes first in the address list and max_retries is 0, so the panels can
    // only come from the second address.
    down.put({{"/2.json", {{"status", 503}, {"body", "busy"}}}});

    const ConfigSettings file =
        ConfigFileLoader::parseYaml("remote_config:\n  max_retries: 0\n  timeout_seconds: 10\n");
    const ConfigSettings settings = ConfigFileLoader::applyBuildValues(
        file, {{down.url("/2.json"), up.url("/2.json")}, "vuzuzi", "/api/v1", "yes"});
    ASSERT_TRUE(settings.validate()) << settings.getValidationErrors().join("; ").toStdString();

    auto accessor = std::make_shared<BoardConfigAccessor>(
        settings.apiPrefix, settings.currentProvider, ConfigurationParser{},
        std::shared_ptr<RemoteConfigManager>(RemoteConfigManager::fromSettings(settings.remoteConfig)));
    BoardConfig::install(accessor);
    // Brings the accessor to ready. The document lists bare domains, which become panels of the
    // configured provider in the same order.
    test::await(BoardConfig::refresh());
    EXPECT_EQ(BoardConfig::state(), ConfigAccessorState::ready);
    EXPECT_EQ(BoardConfig::live()->allPanelUrls(), (QStringList{"https://a.panel.example", "https://b.panel.example"}));
    EXPECT_TRUE(BoardConfig::isCheckinEnabled());

    BoardConfig::install(nullptr);
    SimpleHttpClient::setExtraTrustedRoots({});
}

} // namespace
} // namespace vesk::account
