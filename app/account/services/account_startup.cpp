/*
 * Connects the account domains, the SDK provider and the configuration at start-up, in a fixed
 * order. The wiring comes first, so that the later steps find their state in the shared container.
 * Then the settings file is loaded, the persisted mode is applied to it, the certificate path is
 * set, and the resulting settings initialise the configuration.
 */
#include "account/services/account_startup.h"

#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/config/oss_mode.h"
#include "account/config/remote_config_models.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "account/racing/domain_racing_service.h"

#include <QTextStream>

#include <exception>

namespace vesk::account {

void applyCertificateSetting(const Json &setting)
{
    try {
        if (!setting.is_object())
            return;
        const auto enabled = setting.find("enabled");
        // A missing "enabled" counts as on; false, or a value that is not a boolean, leaves the
        // certificate path untouched.
        if (enabled != setting.end() && !(enabled->is_boolean() && enabled->get<bool>()))
            return;
        const auto path = setting.find("path");
        if (path == setting.end() || !path->is_string() || path->get<std::string>().empty())
            return;
        const QString text = QString::fromStdString(path->get<std::string>());
        DomainRacingService::setCaCertificatePath(text);
        QTextStream(stdout) << "[Main] 证书路径配置: " << text << '\n';
    } catch (const std::exception &e) {
        QTextStream(stdout) << "[Main] 加载安全配置失败（使用默认值）: " << QString::fromUtf8(e.what()) << '\n';
    }
}

// The container, the provider and the preferences are held by reference or pointer across the
// awaits, so they must outlive the returned task.
Task<void> startAccountPlatform(ProviderContainer &container, BoardSdkProvider &provider,
                                std::shared_ptr<AccountDomains> status, PreferencesStore *preferences)
{
    status->attach(container);
    container.read(accountPlatformPartsProvider.notifier()).setState(AccountPlatformParts{status, &provider});
    // The remote configuration's encrypted endpoints carry the same flag as every other subscription request.
    setEncryptedFlagEnsurer([](const QString &url) { return SubscriptionUrlHelper::ensureVeskFlag(url); });
    provider.setInputs(AccountDomains::inputsFor(status));
    // The snapshot of the last document and the racing-cache clean-up live in the same preferences as the mode.
    BoardConfig::setPreferences(preferences);
    // Registered before the stored mode is applied, because the mode hooks can rebuild the SDK and
    // that build has to reach the container too.
    publishSdkHandles(provider, container);
    QTextStream(stdout) << "[Main] 开始初始化VUzuzi配置模块...\n";
    try {
        const ConfigSettings loaded = ConfigFileLoader::loadFromFile();
        const ConfigSettings settings = co_await OssModeManager::applyPersistedModeAtStartup(
            loaded, preferences, ossModeHooksFor(status, provider));
        applyCertificateSetting(ConfigFileLoaderHelper::getCertificateConfig());
        co_await BoardConfig::initialize(settings);
    } catch (const std::exception &e) {
        QTextStream(stdout) << "[Main] VUzuzi服务初始化失败: " << QString::fromUtf8(e.what()) << '\n';
        throw;
    }
}

} // namespace vesk::account
