#pragma once

#include "account/config/board_config.h"
#include "account/core/api_fallback.h"
#include "account/core/api_fallback_injector.h"
#include "account/features/proxy_chain/proxy_chain_injector.h"
#include "account/features/proxy_chain/proxy_chain_store.h"
#include "account/security/encrypted_profile_io.h"
#include "common/json.h"
#include "common/node_line.h"
#include "models/config.h"
#include "models/core.h"
#include "runtime/task.h"
#include "state.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// What the pipeline reads from the rest of the client. Every service of the account platform may be missing: no
// remote configuration then means no fallback node and no remote geodata URLs, no chain store or injector means no
// chain, and no profile reader means profile files are read as plain text.
struct SetupPipelineHooks {
    using IssueReporter = std::function<void(const QString &issue, const std::optional<QString> &detail)>;

    std::function<std::expected<QString, QString>(const QString &profileId)> profilePath;
    std::function<QString(const QString &url)> sharedProxyProviderPath;
    std::function<QString(const QString &url)> sharedRuleProviderPath;
    std::function<Task<bool>()> hasUsableIpv6;
    std::function<Task<std::optional<NodeLine>>()> selectedNodeLine;
    std::function<Task<account::InboundCredentials>()> inboundCredentials;
    IssueReporter reportIssue;
    std::shared_ptr<account::BoardConfig> boardConfig;
    std::shared_ptr<account::ApiFallbackInjector> apiFallback;
    std::shared_ptr<account::EncryptedProfileIo> profileIo;
    std::shared_ptr<account::ProxyChainStore> chainStore;
    std::shared_ptr<account::ProxyChainInjector> chainInjector;

    // AppPath, the IPv6 probe, the stored node line, the fallback credentials and the crash reporter.
    static SetupPipelineHooks defaults();
};

// Turns the current profile and the settings into the running configuration of the core. Each call reads the
// profile file again; nothing is kept between calls, and the core is never contacted.
class ClashSetupPipeline : public SetupPipelineInterface {
public:
    static constexpr int kReadRetryDelayMs = 150;
    static constexpr int kIntervalLimit = 300;
    static constexpr int kLazyFalseIntervalLimit = 600;
    static constexpr const char *kDefaultHealthCheckUrl = "https://www.gstatic.com/generate_204";

    explicit ClashSetupPipeline(SetupPipelineHooks hooks = SetupPipelineHooks::defaults());

    Task<models::SetupParams> getSetupParams(const models::Config &config,
                                             const models::ClashConfig &clashConfig) override;
    models::CoreState getCoreState(const models::Config &config) override;

    Task<Json> patchRawConfig(models::Config config, models::ClashConfig settings);
    // The profile document as a map; an empty map when there is no usable one.
    Task<Json> getProfileConfig(QString profileId);
    // Between reading and patching; changes nothing today.
    Task<Json> handleEvaluate(Json config) { co_return config; }
    // Null while the remote configuration is not there yet, the empty text when it has no fallback node.
    std::optional<QString> currentApiFallbackNodeYaml() const;

    // Steps that need nothing but the map.
    static void clampHealthCheckInterval(Json &config);
    static void clampIntervalOn(Json &holder, const QString &label, bool lazyFalse);
    static void applyIpVersionPreference(Json &config);
    static void injectCustomRules(Json &config, const QStringList &rules);
    static void injectAppRoutingRules(Json &config, const models::Config &appConfig);
    // A text cut at every run of ", ;" into a list when it has more than one piece; otherwise unchanged.
    static Json splitValue(const QString &text);

private:
    Task<QString> readProfileText(QString path);

    SetupPipelineHooks hooks;
};

} // namespace vesk
