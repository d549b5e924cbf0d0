#pragma once

#include "core/profile_file_exception.h"
#include "models/config.h"
#include "models/core.h"
#include "runtime/json.h"
#include "runtime/task.h"
#include "state/node_line.h"
#include "state/shell_interfaces.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// What the pipeline reads from the rest of the client. The account platform installs its parts (the remote
// configuration, the API fallback, encrypted profiles, the proxy chain); each may be missing: no remote
// configuration then means no fallback node and no remote geodata URLs, no chain means no chain, and no profile
// reader means profile files are read as plain text.
struct SetupPipelineHooks {
    using IssueReporter = std::function<void(const QString &issue, const std::optional<QString> &detail)>;

    std::function<std::expected<QString, QString>(const QString &profileId)> profilePath;
    std::function<QString(const QString &url)> sharedProxyProviderPath;
    std::function<QString(const QString &url)> sharedRuleProviderPath;
    std::function<Task<bool>()> hasUsableIpv6;
    std::function<Task<std::optional<NodeLine>>()> selectedNodeLine;
    IssueReporter reportIssue;
    // A profile file's text. A file that cannot be read throws ProfileFileException; anything else it throws
    // ends the build.
    std::function<Task<QString>(QString path)> readProfile;
    // The remote configuration's geodata URLs by kind.
    std::function<models::TextMap()> remoteGeoxUrls;
    // The API fallback node: none while the remote configuration is not there yet, the empty text when it has no
    // fallback node.
    std::function<std::optional<QString>()> apiFallbackNodeYaml;
    // Puts the API fallback node (as apiFallbackNodeYaml gave it) into the configuration.
    std::function<Task<void>(Json &config, std::optional<QString> nodeYaml)> injectApiFallback;
    // Puts the user's proxy chain into the configuration; what it throws leaves the chain out.
    std::function<Task<void>(Json &config)> injectProxyChain;
    // AppPath, the IPv6 probe, the stored node line and the crash reporter.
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
