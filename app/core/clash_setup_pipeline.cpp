/*
 * Builds the configuration handed to the core from the current profile and the user's settings.
 * getSetupParams copies both records and leaves the work to patchRawConfig, which reads and
 * converts the profile, drops the keys a profile may not bring, lays the settings over the rest,
 * and then adds the node line, the fallback node, the proxy chain and the routing rules. A last
 * pass over groups, nodes and providers runs through a worker. One Json map travels through these
 * steps, and each relies on what the earlier ones left in it. Paths, the IPv6 probe and the
 * injections come from SetupPipelineHooks.
 */
#include "core/clash_setup_pipeline.h"

#include "common/app_path.h"
#include "common/ipv6_probe.h"
#include "common/yaml_to_json.h"
#include "core/core_service.h"
#include "core/profile_sanity.h"
#include "core/rule_sanitizer.h"
#include "log/common_print.h"
#include "log/crash_reporter.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/worker.h"
#include "state/proxy_state.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace vesk {
namespace {

using models::toJsonName;

QString quotedName(const QString &text)
{
    return u'"' + text + u'"';
}

std::string str(const QString &text)
{
    return text.toStdString();
}

// A string comes back without quotes, anything else as its JSON text: 443 gives "443" and null
// gives "null", so callers that treat null as absent must test for it first.
QString scalarText(const Json &value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get_ref<const std::string &>());
    }
    return json::dumpString(value);
}

// Takes findKey's result directly, so a missing key, a null and a text of spaces all count as
// blank. The values 0 and false do not.
bool isBlank(const Json *value)
{
    return value == nullptr || value->is_null() || scalarText(*value).trimmed().isEmpty();
}

// The pointer leads into the map itself and must not be used after that entry is removed or the
// map is restructured.
const Json *findKey(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// A map the step reaches into: created when absent (or null), an error when it holds something else, because the
// core would refuse that configuration anyway and the caller must hear why.
Json &ensureMap(Json &config, const char *key)
{
    Json &value = config[key];
    if (value.is_null()) {
        value = Json::object();
    }
    if (!value.is_object()) {
        throw FormatException(QStringLiteral("running configuration: \"%1\" is not a map").arg(key));
    }
    return value;
}

// The same for a key that is only read when present.
Json *presentMap(Json &config, const char *key)
{
    const auto it = config.find(key);
    // A key without a value, as in "sniffer:" with nothing after it, is read as null and treated
    // like an absent one.
    if (it == config.end() || it->is_null()) {
        return nullptr;
    }
    if (!it->is_object()) {
        throw FormatException(QStringLiteral("running configuration: \"%1\" is not a map").arg(key));
    }
    return &*it;
}

Json texts(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &item : list) {
        out.push_back(str(item));
    }
    return out;
}

// The rules in front of the current ones; the current list is moved, not copied: it may hold 50,000 lines.
void prependRules(Json &config, const QStringList &front)
{
    // The core takes the first rule that matches, so position is priority, and a later call of
    // this function outranks an earlier one. A "rules" entry that is missing or not a list counts
    // as empty.
    Json rules = texts(front);
    const auto it = config.find("rules");
    if (it != config.end() && it->is_array()) {
        auto &items = rules.get_ref<Json::array_t &>();
        auto &current = it->get_ref<Json::array_t &>();
        items.reserve(items.size() + current.size());
        std::move(current.begin(), current.end(), std::back_inserter(items));
    }
    // The old list holds moved-from values by now, so it must be replaced before anything reads
    // it.
    config["rules"] = std::move(rules);
}

// Reads a whole number, also when it was written as text: 600 and " 600 " both give 600. Values
// such as 1.5 or "5m" give none, which the caller takes as "leave it alone".
std::optional<qint64> intervalOf(const Json &value)
{
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = scalarText(value).trimmed().toLongLong(&ok);
        if (ok) {
            return parsed;
        }
    }
    return std::nullopt;
}

Json pipelineDefaultSniffer()
{
    return Json::parse(R"({"enable": true,
        "sniff": {"HTTP": {"ports": [80, 8080]}, "TLS": {"ports": [443, 8443]}, "QUIC": {"ports": [443]}},
        "skip-domain": ["+.push.apple.com", "Mijia Cloud"]})");
}

// Until the account platform installs its reader, profiles are taken as the plain files they are.
Task<QString> readPlainProfile(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // readProfileText catches this exception type for its single retry; another type would
        // pass it by.
        throw ProfileFileException(file.errorString() + QStringLiteral(", path = '") + path + u'\'');
    }
    co_return QString::fromUtf8(file.readAll());
}

// The top-level keys of the core's configuration that a profile may bring: nodes, groups, rules, providers, DNS,
// hosts and the settings the user's own configuration governs (the steps below overwrite or merge those; the profile
// only places them). The controller, listeners, tunnels, inbound servers, authentication and who may connect are the
// client's alone: a subscription that named them would reconfigure a core that may run as root.
bool isProfileKey(std::string_view key)
{
    static constexpr std::string_view keys[] = {
        // What the profile is about.
        "proxies", "proxy-groups", "proxy-providers", "rules", "rule-providers", "sub-rules", "dns", "hosts",
        // Governed by the user's settings.
        "mixed-port", "port", "socks-port", "redir-port", "tproxy-port", "mode", "allow-lan", "log-level", "ipv6",
        "find-process-mode", "keep-alive-interval", "unified-delay", "tcp-concurrent", "auto-detect-interface",
        "interface-name", "tun", "sniffer", "profile", "geox-url", "geodata-loader", "global-ua",
        // How nodes are dialled and geodata is used; nothing that listens.
        "keep-alive-idle", "disable-keep-alive", "global-client-fingerprint", "geodata-mode", "geo-auto-update",
        "geo-update-interval", "geosite-matcher",
        // Kept for the nodes' sake, each without what a root core must not do for a subscription (see below):
        // the core's own clock for skewed systems, the providers' extra CAs, and the core's experimental switches.
        "ntp", "tls", "experimental"};
    // The match is exact and case-sensitive, and it concerns top-level names only. A new profile
    // key has to be added to the list above, or keepProfileKeys removes it.
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// Inside the kept blocks, what a core running as root must not take from a subscription: setting the system's clock
// ("ntp"), and the certificate and key files of the controller and the inbound servers ("tls"), which would make the
// core read any file the profile names. The dropped ones, as "block.key".
QStringList stripRootOnlyParts(Json &profile)
{
    static constexpr std::pair<const char *, const char *> parts[] = {
        {"ntp", "write-to-system"}, {"tls", "certificate"},      {"tls", "private-key"},
        {"tls", "ech-key"},         {"tls", "client-auth-cert"},
    };
    QStringList dropped;
    for (const auto &[block, key] : parts) {
        const auto it = profile.find(block);
        // erase returns how many entries it removed, so a key is reported only when the profile
        // really had it.
        if (it != profile.end() && it->is_object() && it->erase(key) > 0) {
            dropped << QString::fromLatin1(block) + u'.' + QString::fromLatin1(key);
        }
    }
    return dropped;
}

// Removes every other key; the removed ones, in document order.
QStringList keepProfileKeys(Json &profile)
{
    QStringList dropped;
    // The loop header has no increment because erase invalidates the current iterator and returns
    // the next one; advancing after an erase would skip a key.
    for (auto it = profile.begin(); it != profile.end();) {
        if (isProfileKey(it.key())) {
            ++it;
            continue;
        }
        dropped << QString::fromStdString(it.key());
        it = profile.erase(it);
    }
    return dropped + stripRootOnlyParts(profile);
}

const char *jsonTypeName(const Json &value)
{
    return value.type_name();
}

// Step 3 of the pipeline: the keys that only the settings decide.
void patchControllerKeys(Json &map, const models::ClashConfig &settings)
{
    // These are plain assignments, so "interface-name", "auto-detect-interface", "tcp-concurrent"
    // and "unified-delay", which pass the key filter, lose the profile's values here.
    map["external-controller"] = str(models::externalControllerAddress(settings.externalController));
    map["external-ui"] = "";
    map["interface-name"] = "";
    map["external-ui-url"] = "";
    map["auto-detect-interface"] = true;
    map["tcp-concurrent"] = settings.tcpConcurrent;
    map["unified-delay"] = settings.unifiedDelay;
}

// Steps 4 (its result) to 16: everything the settings and the remote geodata URLs decide, without waiting.
void patchSettings(Json &map, const models::Config &config, const models::Profile &profile,
                   const models::ClashConfig &settings, bool ipv6, const SetupPipelineHooks &hooks)
{
    // The "tun" block below is filled from this derived value and not from settings.tun, because
    // the route mode has a say in it.
    const models::Tun tun = models::getRealTun(settings.tun, config.networkProps.routeMode);
    // This is the outcome of patchRawConfig's probe, so it can be false although the user switched
    // IPv6 on.
    map["ipv6"] = ipv6;

    // The debug and app levels are sent to the core as "info"; the other levels go out under their
    // own names.
    const bool quietLevel = settings.logLevel == models::LogLevel::debug || settings.logLevel == models::LogLevel::app;
    map["log-level"] = quietLevel ? std::string("info") : str(toJsonName(settings.logLevel));

    map["keep-alive-interval"] = settings.keepAliveInterval;
    map["mixed-port"] = settings.mixedPort;
    map["port"] = settings.port;
    map["socks-port"] = settings.socksPort;
    map["redir-port"] = settings.redirPort;
    map["tproxy-port"] = settings.tproxyPort;
    map["find-process-mode"] = str(toJsonName(settings.findProcessMode));
    map["mode"] = str(toJsonName(settings.mode));
    map["allow-lan"] = settings.allowLan;

    // The settings are merged into the profile's block key by key, creating the block when it is
    // absent. A "tun" that is neither null nor a map throws and ends the build.
    Json &tunBlock = ensureMap(map, "tun");
    tunBlock["enable"] = tun.enable;
    tunBlock["device"] = str(tun.device);
    tunBlock["dns-hijack"] = texts(tun.dnsHijack);
    tunBlock["stack"] = str(toJsonName(tun.stack));
    tunBlock["route-address"] = texts(tun.routeAddress);
    tunBlock["auto-route"] = tun.autoRoute;
    tunBlock["mtu"] = tun.mtu;

    map["geodata-loader"] = str(toJsonName(settings.geodataLoader));

    // Three cases: switched off, the whole block is replaced; switched on with a block from the
    // profile, that block stays and is only enabled; switched on without one, the default is used.
    // The block is therefore a map in each case, which the port loop below relies on.
    if (!settings.snifferEnable) {
        map["sniffer"] = Json{{"enable", false}};
    } else if (Json *sniffer = presentMap(map, "sniffer")) {
        (*sniffer)["enable"] = true;
    } else {
        map["sniffer"] = pipelineDefaultSniffer();
    }
    if (const auto sniff = map["sniffer"].find("sniff"); sniff != map["sniffer"].end() && sniff->is_object()) {
        for (auto &[protocol, entry] : sniff->items()) {
            (void)protocol;
            if (!entry.is_object() || !entry.contains("ports") || !entry["ports"].is_array()) {
                continue;
            }
            for (Json &port : entry["ports"]) {
                // Ports are all turned into texts, so that a list may mix numbers and ranges: 443
                // becomes "443", while a text such as "8080-8880" stays as it is.
                port = str(scalarText(port));
            }
        }
    }

    Json &profileBlock = ensureMap(map, "profile");
    // Every provider's file is the client's: a profile's own "path" (any type, with or without a URL) could name
    // any file the core can read or, for a download, overwrite. Downloads are shared by all profiles and named by
    // their URL; a provider without one gets a file of its own name.
    const auto sharePaths = [&map](const char *key, const std::function<QString(const QString &)> &pathOf) {
        Json *providers = presentMap(map, key);
        if (!providers) {
            return;
        }
        for (auto &[name, provider] : providers->items()) {
            if (!provider.is_object()) {
                continue;
            }
            // Without a path hook the key is erased rather than left, so the profile's own path
            // does not get through in this case either.
            if (!pathOf) {
                provider.erase("path");
                continue;
            }
            // A null "url" counts as none. A provider "hk" without a URL is named by
            // "provider:hk", so the same name leads to the same source text on each run.
            const Json *url = findKey(provider, "url");
            const QString source =
                url && !url->is_null() ? scalarText(*url) : QStringLiteral("provider:") + QString::fromStdString(name);
            provider["path"] = str(pathOf(source));
        }
    };
    sharePaths("proxy-providers", hooks.sharedProxyProviderPath);
    sharePaths("rule-providers", hooks.sharedRuleProviderPath);
    // Written over whatever the profile says. The client hands the selection over itself, as
    // selectedMap in getSetupParams.
    profileBlock["store-selected"] = false;

    // Three layers are merged per database kind, the later ones winning: the settings, then the
    // remote URLs, then the profile's own. Blank URLs are passed over, so they cannot wipe out a
    // lower layer. If the settings give A, the remote list gives B and the profile gives a blank
    // text, B is used.
    Json geox = settings.geoXUrl.toJson();
    if (hooks.remoteGeoxUrls) {
        for (const auto &[kind, url] : hooks.remoteGeoxUrls()) {
            if (!url.trimmed().isEmpty()) {
                geox[str(kind)] = str(url);
            }
        }
    }
    if (const Json *own = findKey(map, "geox-url"); own && own->is_object()) {
        for (const auto &[kind, url] : own->items()) {
            if (url.is_string() && !scalarText(url).trimmed().isEmpty()) {
                geox[kind] = url;
            }
        }
    }
    map["geox-url"] = std::move(geox);

    if (settings.globalUa) {
        map["global-ua"] = str(*settings.globalUa);
    }

    // The user's entries win over the profile's for the same host name; the profile's other hosts
    // stay.
    Json &hosts = ensureMap(map, "hosts");
    for (const auto &[host, address] : settings.hosts) {
        hosts[str(host)] = ClashSetupPipeline::splitValue(address);
    }

    Json &dnsBlock = ensureMap(map, "dns");
    // Holds only for the boolean true. A missing key, null or the text "true" counts as a profile
    // without DNS of its own, and the settings' DNS then takes over even when overrideDns is off.
    const bool profileDns = dnsBlock.value("enable", Json()) == true;
    if (config.overrideDns || !profileDns) {
        models::Dns dns = settings.dns;
        // Without DNS from the profile, the system's resolver is added after the user's servers.
        // The list changed here is a copy, so the settings themselves stay as they were.
        if (!profileDns) {
            dns.nameserver.push_back(QStringLiteral("system://"));
        }
        // The block starts as the profile's and the settings are laid over it, so keys that only
        // the profile has survive.
        Json block = dnsBlock;
        const Json overlay = dns.toJson();
        for (const auto &[key, value] : overlay.items()) {
            block[key] = value;
        }
        block["fake-ip-filter-mode"] = "blacklist";
        Json policy = Json::object();
        for (const auto &[domain, servers] : dns.nameserverPolicy) {
            policy[str(domain)] = ClashSetupPipeline::splitValue(servers);
        }
        block["nameserver-policy"] = std::move(policy);
        map["dns"] = std::move(block);
    } else if (dnsBlock.contains("listen")) {
        // The profile's own resolvers stay, but where the DNS server listens is the user's setting, never the
        // subscription's.
        dnsBlock["listen"] = str(settings.dns.listen);
    }
    // This can switch IPv6 on for DNS but not off: when the probe said no, the value from the
    // steps above stays.
    if (ipv6 && map["dns"].is_object()) {
        map["dns"]["ipv6"] = true;
    }

    Json rules = Json::array();
    // The list is taken out and put back at the end of the function, so that "rules" is a list
    // afterwards even when the profile had none or a null. Any other type throws.
    if (const auto it = map.find("rules"); it != map.end()) {
        if (!it->is_null() && !it->is_array()) {
            throw FormatException(QStringLiteral("running configuration: \"rules\" is not a list"));
        }
        if (it->is_array()) {
            rules = std::move(*it);
        }
        map.erase(it);
    }
    // A current script takes precedence over the profile's rule override; patchRawConfig applies
    // the same condition before it adds the custom rules.
    const bool overrideInUse = profile.overrideData.enable && config.scriptProps.currentScript() == nullptr;
    if (overrideInUse && profile.overrideData.rule.type == models::OverrideRuleType::override) {
        // The override type discards the profile's rules here; their replacements come later from
        // injectCustomRules. With another type the profile's rules stay, and the custom ones go in
        // front of them.
        rules = Json::array();
    }
    map["rules"] = std::move(rules);
}

} // namespace

// Wires the hooks to the client's own singletons. Those not assigned here are tested before use
// or, like readProfile, filled by the constructor. profilePath is called without a test, so a
// hand-made set must supply it.
SetupPipelineHooks SetupPipelineHooks::defaults()
{
    SetupPipelineHooks hooks;
    hooks.profilePath = [](const QString &id) { return AppPath::instance().getProfilePath(id); };
    hooks.sharedProxyProviderPath = [](const QString &url) {
        return AppPath::instance().getSharedProxyProviderPath(url);
    };
    hooks.sharedRuleProviderPath = [](const QString &url) {
        return AppPath::instance().getSharedRuleProviderPath(url);
    };
    hooks.hasUsableIpv6 = []() -> Task<bool> { co_return co_await Ipv6Probe::instance().hasUsableIpv6(); };
    hooks.selectedNodeLine = [] { return NodeLineNotifier::readSelected(); };
    hooks.reportIssue = [](const QString &issue, const std::optional<QString> &detail) {
        CrashReporter::reportIssue(issue, detail);
    };
    return hooks;
}

ClashSetupPipeline::ClashSetupPipeline(SetupPipelineHooks hooks) : hooks(std::move(hooks))
{
    if (!this->hooks.readProfile) {
        this->hooks.readProfile = readPlainProfile;
    }
}

Task<models::SetupParams> ClashSetupPipeline::getSetupParams(const models::Config &config,
                                                             const models::ClashConfig &clashConfig)
{
    // Copies: the caller's records may change while the pipeline waits.
    const models::Config current = config;
    const models::ClashConfig settings = clashConfig;
    models::SetupParams params;
    params.config = co_await patchRawConfig(current, settings);
    // The pointer leads into the local copy, which lives as long as this coroutine. Without a
    // current profile selectedMap keeps its default.
    if (const models::Profile *profile = current.currentProfile()) {
        params.selectedMap = profile->selectedMap;
    }
    params.testUrl = current.appSetting.testUrl;
    // Carries the user's wish, whereas the "ipv6" key in the configuration carries what the probe
    // found; the two can differ.
    params.ipv6Intent = settings.ipv6;
    co_return params;
}

models::CoreState ClashSetupPipeline::getCoreState(const models::Config &config)
{
    models::CoreState state;
    state.vpnProps = config.vpnProps;
    state.onlyStatisticsProxy = config.appSetting.onlyStatisticsProxy;
    state.currentProfileName = models::CoreState::profileName(config.currentProfile());
    state.bypassDomain = config.networkProps.bypassDomain;
    return state;
}

// Returns the text, or an empty one if the file disappeared between the two attempts, which
// getProfileConfig then treats like an empty profile. A failure of the second read goes to the
// caller.
Task<QString> ClashSetupPipeline::readProfileText(QString path)
{
    // A copy: the hooks may be replaced while the read waits.
    const auto read = hooks.readProfile;
    // The handler only notes the error code, because C++ does not allow co_await inside a catch
    // block; the delay and the second read have to stand after it.
    std::optional<int> osError;
    try {
        co_return co_await read(path);
    } catch (const ProfileFileException &e) {
        osError = e.osErrorCode();
    }
    // A file being rewritten by a subscription update can fail one read; one retry covers that.
    commonPrint().log(QStringLiteral("[getProfileConfig] read failed once (") +
                      (osError ? QString::number(*osError) : QStringLiteral("null")) + QStringLiteral("), retrying"));
    co_await sleepFor(std::chrono::milliseconds(kReadRetryDelayMs));
    if (!QFileInfo::exists(path)) {
        commonPrint().log(QStringLiteral("[getProfileConfig] profile file vanished: ") + path);
        co_return QString();
    }
    co_return co_await read(path);
}

// A missing file, an empty text and a document that is not a map all give an empty object, so the
// client's settings can still form a configuration. An unusable path, faulty YAML and an oversized
// profile throw instead, as the user has to hear of those.
Task<Json> ClashSetupPipeline::getProfileConfig(QString profileId)
{
    const auto path = hooks.profilePath(profileId);
    if (!path) {
        throw FormatException(path.error());
    }
    if (!QFileInfo::exists(*path)) {
        commonPrint().log(QStringLiteral("[getProfileConfig] profile file missing: ") + *path);
        co_return Json::object();
    }
    const QString text = co_await readProfileText(*path);
    // A large profile takes a second or more to parse and convert: on a worker, never the event loop, like the
    // look at its text and its conversion to UTF-8, each tens of milliseconds for 20,000 nodes. Errors come back as
    // text, since QtConcurrent would hand our exceptions over as anonymous ones.
    struct Converted {
        Json config;
        bool empty = false;
        bool isMap = false;
        std::optional<QString> formatError;
        bool tooLarge = false;
    };
    // The closure holds its own copy of the text, so the worker does not depend on this frame, and
    // the text is still here for the classification further down.
    Task<Converted> converting = onWorker([text]() -> Converted {
        Converted out;
        if (text.trimmed().isEmpty()) {
            out.empty = true;
            return out;
        }
        try {
            out.config = YamlToJson::parseAndConvert(text.toStdString());
            // Only noted here; the converted value is kept even when it is a list or a scalar,
            // because the log line below names its type.
            out.isMap = out.config.is_object();
        } catch (const ProfileTooLargeException &e) {
            // This handler must stand before the one for FormatException, its base class, which
            // would otherwise catch it and lose the distinction. It keeps detail() and not the
            // message, since the marker is put in front again when the exception is rebuilt.
            out.formatError = e.detail();
            out.tooLarge = true;
        } catch (const FormatException &e) {
            out.formatError = e.message();
        }
        releaseFreedHeap();
        return out;
    });
    Converted converted = co_await converting;
    if (converted.empty) {
        commonPrint().log(QStringLiteral("[getProfileConfig] profile yaml is empty: ") + *path);
        co_return Json::object();
    }
    // Has to be tested before formatError, which is set in this case too; the other order would
    // raise the plain type.
    if (converted.tooLarge) {
        throw ProfileTooLargeException(*converted.formatError);
    }
    if (converted.formatError) {
        throw FormatException(*converted.formatError);
    }
    if (converted.isMap) {
        co_return std::move(converted.config);
    }
    // Reached only for text that parsed but is not a map. The class found goes both into the log
    // and, where a hook is installed, into the issue report.
    const QString kind = classifyNonMapProfileText(text);
    commonPrint().log(QStringLiteral("[getProfileConfig] profile yaml is not a mapping (type=") +
                      QString::fromLatin1(jsonTypeName(converted.config)) + QStringLiteral(", class=") + kind +
                      QStringLiteral("): ") + *path);
    if (hooks.reportIssue) {
        hooks.reportIssue(QStringLiteral("profile_invalid_content"), kind);
    }
    co_return Json::object();
}

std::optional<QString> ClashSetupPipeline::currentApiFallbackNodeYaml() const
{
    return hooks.apiFallbackNodeYaml ? hooks.apiFallbackNodeYaml() : std::nullopt;
}

Json ClashSetupPipeline::splitValue(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[, ;]+"));
    const QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
    if (pieces.size() > 1) {
        return texts(pieces);
    }
    return str(text);
}

// The parameters are taken by value so that they live in the coroutine's frame; the profile
// pointer below leads into this copy.
Task<Json> ClashSetupPipeline::patchRawConfig(models::Config config, models::ClashConfig settings)
{
    const models::Profile *profile = config.currentProfile();
    if (!profile) {
        co_return Json::object();
    }
    const QString profileId = profile->id;
    // Whatever handleEvaluate returns passes through the key filter next, so the filter also
    // covers keys added in that step.
    Json map = co_await handleEvaluate(co_await getProfileConfig(profileId));
    // The profile pointer is into our own copy of the configuration: still valid after the waits.
    if (const QStringList dropped = keepProfileKeys(map); !dropped.isEmpty()) {
        commonPrint().log(QStringLiteral("[getProfileConfig] 订阅里由客户端自管的键已丢弃: ") +
                          dropped.join(QStringLiteral(", ")));
    }

    // Must follow the filter: "external-controller" is not among the profile's keys, so filtering
    // afterwards would remove the client's own value.
    patchControllerKeys(map, settings);

    bool ipv6 = false;
    if (settings.ipv6) {
        // The probe is asked only when the user wants IPv6, and a missing probe counts as no
        // usable IPv6.
        auto probe = hooks.hasUsableIpv6;
        ipv6 = probe ? co_await probe() : false;
        if (!ipv6) {
            commonPrint().log(QStringLiteral("[ipv6] 底层网络无可用 IPv6 → 本次配置按 ipv6=false 下发"));
        }
    }
    // Runs before the injections below, because it settles the rule list to which the custom and
    // application rules are added.
    patchSettings(map, config, *profile, settings, ipv6, hooks);
    const bool overrideInUse = profile->overrideData.enable && config.scriptProps.currentScript() == nullptr;

    auto nodeLine = hooks.selectedNodeLine;
    std::optional<NodeLine> line;
    if (nodeLine) {
        Task<std::optional<NodeLine>> selecting = nodeLine();
        line = co_await selecting;
    }
    if (line) {
        // Compared with each node's "name" in the predicate, to tell the API's fallback node from
        // the others.
        const std::string fallback = str(apiFallbackProxyName.toString());
        const int count =
            applyNodeLine(map, *line, [&fallback](const Json &node) { return node.value("name", Json()) == fallback; });
        commonPrint().log(QStringLiteral("[node_line] 线路「") + line->name + QStringLiteral("」已套用到 ") +
                          QString::number(count) + QStringLiteral(" 个节点"));
    }

    // The hook is copied first, so replacing it while the task waits does not destroy the function
    // in use. An exception from this step ends the whole build, unlike one from the proxy chain.
    if (const auto injectFallback = hooks.injectApiFallback) {
        Task<void> injecting = injectFallback(map, currentApiFallbackNodeYaml());
        co_await injecting;
    }

    // The chain is an extra: a std::exception from it is noted and logged, and the build goes on
    // without ending in an error.
    if (const auto injectChain = hooks.injectProxyChain) {
        QString failure;
        try {
            Task<void> injecting = injectChain(map);
            co_await injecting;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isNull()) {
            commonPrint().log(QStringLiteral("[proxy_chain] 注入跳过: ") + failure);
        }
    }

    // Comes after the injections, since the rules are checked against the targets found in the map
    // at this moment; a node added later would not be known as one.
    if (overrideInUse) {
        injectCustomRules(map, profile->overrideData.runningRule());
    }
    // Called after the custom rules on purpose: each call puts its lines at the front, so the
    // final order is application rules, custom rules, then the profile's.
    injectAppRoutingRules(map, config);
    // These passes touch every node: thousands of them on a worker, which owns the map meanwhile.
    const qsizetype weight = CoreService::profileBytes(map);
    // The map is moved into the closure, so its weight had to be taken beforehand, and nothing may
    // read the map here afterwards. The closure is mutable because it moves the held value out
    // again.
    Task<Json> finishing = onWorkerFor(weight, [held = std::move(map)]() mutable {
        Json patched = std::move(held);
        clampHealthCheckInterval(patched);
        applyIpVersionPreference(patched);
        return patched;
    });
    co_return co_await finishing;
}

void ClashSetupPipeline::injectCustomRules(Json &config, const QStringList &rules)
{
    if (rules.isEmpty()) {
        return;
    }
    // Gathers the names defined under one top-level key. A missing key or one that is not a map
    // gives an empty set.
    const auto keysOf = [&config](const char *key) {
        rules::NameSet names;
        if (const Json *map = findKey(config, key); map && map->is_object()) {
            for (const auto &[name, value] : map->items()) {
                (void)value;
                names.insert(QString::fromStdString(name));
            }
        }
        return names;
    };
    // One bad rule makes the core refuse the entire configuration, so rules that fail the check
    // are dropped one by one and logged with the reason, while the others go on.
    const QStringList accepted = rules::sanitizeCustomRules(
        rules, rules::collectRoutingTargets(config),
        [](const QString &rule, const QString &problem) {
            commonPrint().log(QStringLiteral("[rules] 自定义规则: 丢掉 ") + quotedName(rule) + QStringLiteral(" —— ") +
                              problem + QStringLiteral("(坏规则会让内核整份配置失败)"));
        },
        keysOf("rule-providers"), keysOf("sub-rules"));
    // When no rule survives, "rules" is left untouched.
    if (!accepted.isEmpty()) {
        prependRules(config, accepted);
    }
}

void ClashSetupPipeline::injectAppRoutingRules(Json &config, const models::Config &appConfig)
{
    if (appConfig.appRoutingRules.isEmpty()) {
        return;
    }
    // A process whose target is not in the present configuration, for instance after a change of
    // subscription, loses its rule; the alternative would be a core that does not start.
    const QStringList built = rules::buildAppRoutingRules(
        appConfig.appRoutingRules, rules::collectRoutingTargets(config),
        [](const QString &process, const QString &target) {
            commonPrint().log(QStringLiteral("[rules] 按应用分流: 丢掉 ") + quotedName(process) +
                              QStringLiteral(" —— 目标 ") + quotedName(target) +
                              QStringLiteral(" 在当前配置里不存在(换过订阅/组改名了?规则失效好过内核起不来)"));
        });
    if (built.isEmpty()) {
        return;
    }
    prependRules(config, built);
    commonPrint().log(QStringLiteral("[rules] 按应用分流: 前置 ") + QString::number(built.size()) +
                      QStringLiteral(" 条"));
}

// Lowers an interval that is too long and leaves shorter ones, absent ones and unreadable ones
// alone. lazyFalse selects a limit of its own, since such checks run even while nobody uses the
// group.
void ClashSetupPipeline::clampIntervalOn(Json &holder, const QString &label, bool lazyFalse)
{
    const int limit = lazyFalse ? kLazyFalseIntervalLimit : kIntervalLimit;
    const Json *value = findKey(holder, "interval");
    const std::optional<qint64> interval = value ? intervalOf(*value) : std::nullopt;
    if (!interval || *interval <= limit) {
        return;
    }
    // The old value was copied into "interval" above, so the log line can still name it after this
    // overwrite. A text such as "86400" over the limit becomes a number here.
    holder["interval"] = limit;
    commonPrint().log(QStringLiteral("[health-check] ") + label + QStringLiteral(" 的 interval=") +
                      QString::number(*interval) + QStringLiteral(" 过长(健康检查形同虚设),收敛到 ") +
                      QString::number(limit) +
                      (lazyFalse ? QStringLiteral("(lazy:false,取保守值避免探测风暴)") : QString()));
}

void ClashSetupPipeline::clampHealthCheckInterval(Json &config)
{
    if (const auto groups = config.find("proxy-groups"); groups != config.end() && groups->is_array()) {
        for (Json &group : *groups) {
            if (!group.is_object()) {
                continue;
            }
            const QString type = group.contains("type") ? scalarText(group["type"]) : QString();
            // Only these group types choose by measured results and need regular checks; other
            // types, such as "select", keep their interval.
            if (type != u"url-test" && type != u"fallback" && type != u"load-balance") {
                continue;
            }
            const QString name = group.contains("name") ? scalarText(group["name"]) : QStringLiteral("null");
            // Only an explicit boolean false counts; a missing "lazy" gets the ordinary limit.
            clampIntervalOn(group, QStringLiteral("组 ") + quotedName(name), group.value("lazy", Json()) == false);
        }
    }
    const auto providers = config.find("proxy-providers");
    if (providers == config.end() || !providers->is_object()) {
        return;
    }
    for (auto &[key, provider] : providers->items()) {
        if (!provider.is_object()) {
            continue;
        }
        const QString name = QString::fromStdString(key);
        // Works on a separate value that replaces the provider's block at the end. A
        // "health-check" that is missing or not a map starts out empty and so receives all the
        // defaults below.
        Json check = Json::object();
        if (const Json *own = findKey(provider, "health-check"); own && own->is_object()) {
            check = *own;
        } else {
            commonPrint().log(QStringLiteral("[health-check] provider ") + quotedName(name) +
                              QStringLiteral(" 没配 health-check,补默认(否则该 provider 的节点永不自动测速)"));
        }
        // Only a missing "enable" is filled in; a profile that says false keeps its checks off.
        if (!check.contains("enable")) {
            check["enable"] = true;
        }
        if (isBlank(findKey(check, "url"))) {
            check["url"] = kDefaultHealthCheckUrl;
        }
        const bool lazyFalse = check.value("lazy", Json()) == false;
        if (!check.contains("interval")) {
            // A missing interval gets the limit itself, while an existing one can only be lowered
            // to it.
            check["interval"] = lazyFalse ? kLazyFalseIntervalLimit : kIntervalLimit;
        } else {
            clampIntervalOn(check, QStringLiteral("provider ") + quotedName(name) + QStringLiteral(" 的 health-check"),
                            lazyFalse);
        }
        provider["health-check"] = std::move(check);
    }
}

// Fills in the preference only where the profile is silent: a node with "ip-version: ipv6" keeps
// it, one with a blank value gets "ipv4-prefer".
void ClashSetupPipeline::applyIpVersionPreference(Json &config)
{
    constexpr const char *preference = "ipv4-prefer";
    if (const auto proxies = config.find("proxies"); proxies != config.end() && proxies->is_array()) {
        for (Json &node : *proxies) {
            if (node.is_object() && isBlank(findKey(node, "ip-version"))) {
                node["ip-version"] = preference;
            }
        }
    }
    const auto providers = config.find("proxy-providers");
    if (providers == config.end() || !providers->is_object()) {
        return;
    }
    for (auto &[key, provider] : providers->items()) {
        (void)key;
        if (!provider.is_object()) {
            continue;
        }
        // A provider's nodes are not in this map, so the preference goes into its "override"
        // block, which the core applies to the nodes it loads. Indexing creates the entry as null
        // when absent, and the next step turns that into a map; an "override" of another type is
        // left as it is.
        Json &override = provider["override"];
        if (override.is_null()) {
            override = Json::object();
        }
        if (override.is_object() && isBlank(findKey(override, "ip-version"))) {
            override["ip-version"] = preference;
        }
    }
}

} // namespace vesk
