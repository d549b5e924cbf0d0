#include "account/common/api_fallback.h"
#include "account/common/board_decrypt_helper.h"
#include "account/features/profile/profile_update.h"
#include "account/features/subscription/services/subscription_downloader.h"
#include "account/features/subscription/services/subscription_response.h"
#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_crypto.h"
#include "account/security/profile_key.h"
#include "account/services/pipeline_parts.h"
#include "common/app_localizations.h"
#include "core/clash_setup_pipeline.h"
#include "l10n/locale_name.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/core/stub_core_control.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "tests/app/account/features/subscription/subscription_test_key.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// From the panel to the core: a stand-in panel user's encrypted subscription is downloaded, decrypted, saved in the
// encrypted profile format, and the running configuration built from it passes the stand-in core's check run.
namespace vesk::account {
namespace {

using test::await;

TEST(SubscriptionEndToEnd, AnEncryptedSubscriptionBecomesARunnableConfiguration)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    const ScopedSubscriptionKey subscriptionKey;
    test::VirtualClock clock;
    platform::FakeSecureStore secure;
    // The key works on a fake secure store and a file below the test home, so the run does not
    // touch the real key storage of the machine.
    ProfileKey key(ProfileKey::Hooks{&secure, QDir(test::testHome()).filePath(QStringLiteral(".vesk_pfk")), {}});
    ProfileKey::setInstance(&key);
    SubscriptionDownloader::runningCoreProxyPort = [] { return std::optional<quint16>(); };

    test::StubPanel panel(QStringLiteral("vuzuzi"));
    // The panel encrypts with the key the client holds as active; with two different keys the
    // download could not be decrypted.
    panel.setSubscription({{"key", BoardDecryptHelper::activeKey().toStdString()}});
    const QString url = panel.baseUrl() + QStringLiteral("/s/demo-subscribe-token?flag=vesk");
    // The account's expiry is 86400 s, one day, ahead, so the answer belongs to a running plan.
    const models::Profile profile =
        await(downloadSubscription(url, false, QDateTime::currentSecsSinceEpoch() + 86400, std::nullopt), &clock);

    const QString path = subscriptionProfilePath(profile);
    QFile file(path);
    // Has to be an ASSERT: on an unread, empty array the check below that the node name is absent
    // would pass without proving anything.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(ProfileCrypto::isEncrypted(stored)) << "never in the clear at rest";
    EXPECT_FALSE(stored.contains("Stand-in A"));

    SetupPipelineHooks hooks;
    // There is one profile, so the hook ignores the id and returns the path that the download
    // wrote.
    hooks.profilePath = [path](const QString &) -> std::expected<QString, QString> { return path; };
    hooks.sharedProxyProviderPath = [](const QString &u) { return QStringLiteral("/shared/proxies/") + u; };
    hooks.sharedRuleProviderPath = [](const QString &u) { return QStringLiteral("/shared/rules/") + u; };
    hooks.hasUsableIpv6 = []() -> Task<bool> { co_return false; };
    hooks.selectedNodeLine = []() -> Task<std::optional<NodeLine>> { co_return std::nullopt; };
    PipelineParts parts;
    parts.inboundCredentials = []() -> Task<InboundCredentials> {
        co_return InboundCredentials{QStringLiteral("u"), QStringLiteral("p")};
    };
    hooks.reportIssue = [](const QString &, const std::optional<QString> &) {};
    parts.profileIo = std::make_shared<EncryptedProfileFiles>();
    installPipelineParts(hooks, std::move(parts));
    models::Config config;
    config.profiles = {profile};
    config.currentProfileId = profile.id;
    models::ClashConfig settings;
    // A port that is free now, so that the configuration does not name one already in use.
    settings.mixedPort = test::StubCore::freePort();
    ClashSetupPipeline pipeline(hooks);
    const Json running = await(pipeline.patchRawConfig(config, settings), &clock);
    ASSERT_TRUE(running.contains("proxies"));
    EXPECT_NE(running.dump().find("Stand-in A"), std::string::npos);

    test::StubCore core;
    QFile out(core.configPath());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(running.dump()));
    // Closing flushes the buffered bytes; the check run must find the whole file.
    out.close();
    const test::StubCheckResult check = core.check();
    EXPECT_EQ(check.exitCode, 0) << check.standardOutput.toStdString() << check.standardError.toStdString();

    ProfileKey::setInstance(nullptr);
    SubscriptionDownloader::runningCoreProxyPort = &SubscriptionDownloader::defaultRunningCoreProxyPort;
}

} // namespace
} // namespace vesk::account
