/*
 * Builds the application's settings from a YAML file and from values compiled into the program.
 * The YAML is converted to JSON and read through strict helpers that tell an absent key, which
 * gets a default, from a wrongly typed one, which throws with the key's path. loadFromFile parses
 * the file, lays the non-empty build values over it and answers with fixed fallback settings if
 * that throws. The settings types can also write themselves as JSON and list their validation
 * errors; loading does not run that validation, so it is left to the caller.
 */
#include "account/config/config_settings.h"

#include "account/account_build_settings.h"
#include "common/yaml_to_json.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"

#include <QFile>
#include <QUrl>

#include <exception>
#include <stdexcept>

namespace vesk::account {

namespace {

const FileLogger settingsLogger(QStringLiteral("config_file_loader"));

// Takes the array by reference so that its size is known at compile time, and drops the last byte
// as the terminator: an array of 6 bytes gives 5 bytes of text. The bytes must be UTF-8.
template <size_t N> QString fromBytes(const unsigned char (&value)[N])
{
    return QString::fromUtf8(reinterpret_cast<const char *>(value), qsizetype(N - 1));
}

// Hands out a reference to one process-wide path, created on first use. setPath writes through it
// and the readers look it up on each load; there is no lock around it.
QString &assetPath()
{
    static QString path = QStringLiteral(":/qt/qml/Vesk/assets/config/config.yaml");
    return path;
}

// Being noreturn, it lets the helpers below go on after the check as if the type were settled.
[[noreturn]] void wrongType(const QString &where, const char *expected)
{
    throw std::runtime_error(QStringLiteral("%1 must be %2").arg(where, QLatin1String(expected)).toStdString());
}

// A missing or null section reads as an empty map, so each key in it takes its default. The result
// refers either to the shared empty object or into parent, which must therefore outlive it.
const Json &section(const Json &parent, const char *key, const QString &where)
{
    static const Json empty = Json::object();
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return empty;
    if (!it->is_object())
        wrongType(where, "a map");
    return *it;
}

// No value means absent or null, while an empty text is a value. So value_or at the call sites
// does not replace an empty text with the default.
std::optional<QString> text(const Json &parent, const char *key, const QString &where)
{
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrongType(where, "a text");
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> integer(const Json &parent, const char *key, const QString &where)
{
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return std::nullopt;
    // Numbers with a fraction part are refused too: 10 passes, 10.0 does not.
    if (!it->is_number_integer())
        wrongType(where, "an integer");
    return it->get<qint64>();
}

// Stricter than BoardConfigAccessor::readBool: the text "true" or the number 1 throws here.
std::optional<bool> boolean(const Json &parent, const char *key, const QString &where)
{
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        wrongType(where, "a boolean");
    return it->get<bool>();
}

Json readFile()
{
    QFile file(assetPath());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + assetPath() + ": " + file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // The view points into bytes, which stays alive until the conversion has returned.
    return YamlToJson::parseAndConvert(std::string_view(bytes.constData(), size_t(bytes.size())));
}

QString shortUrl(const QString &url)
{
    // Longer addresses are cut to 30 characters before masking, so a 45-character one is logged as
    // its masked first 30 and "...".
    return url.size() > 30 ? maskUrl(url.left(30)) + QStringLiteral("...") : maskUrl(url);
}

} // namespace

// ---- JSON forms and validation

Json RemoteSourceConfig::toJson() const
{
    Json out = Json::object();
    out["name"] = name.toStdString();
    out["url"] = url.toStdString();
    // Headers and timeout are written only when set, so a reader can tell "not given" from an
    // empty map or a number.
    if (headers) {
        Json h = Json::object();
        for (const auto &[k, v] : *headers)
            h[k.toStdString()] = v.toStdString();
        out["headers"] = h;
    }
    if (timeout)
        out["timeoutSeconds"] = qint64(timeout->count());
    return out;
}

// Stops at the first problem, so the list holds one entry at most. The address is masked because
// the messages may be shown or logged.
QStringList RemoteSourceConfig::getValidationErrors() const
{
    if (url.isEmpty())
        return {QStringLiteral("Source URL cannot be empty")};
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return {QStringLiteral("Invalid URL: ") + maskUrl(url)};
    // A relative address such as "example.com/a" is valid to QUrl but has neither scheme nor host,
    // so it needs this separate check.
    if (parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return {QStringLiteral("Invalid URL format: ") + maskUrl(url)};
    return {};
}

Json RemoteConfigSettings::toJson() const
{
    Json list = Json::array();
    for (const auto &s : sources)
        list.push_back(s.toJson());
    // Durations are written as whole seconds, as the key names say.
    return Json{{"sources", list},
                {"maxRetries", maxRetries},
                {"timeoutSeconds", qint64(timeout.count())},
                {"retryDelaySeconds", qint64(retryDelay.count())}};
}

// Covers the presence of sources and the number ranges: 0 retries and a delay of 0 pass, a timeout
// of 0 does not. The address of each source is examined in getValidationErrors only.
bool RemoteConfigSettings::validate() const
{
    return !sources.isEmpty() && maxRetries >= 0 && timeout.count() >= 1 && retryDelay.count() >= 0;
}

QStringList RemoteConfigSettings::getValidationErrors() const
{
    QStringList out;
    if (sources.isEmpty())
        out << QStringLiteral("Remote config sources cannot be empty");
    if (maxRetries < 0)
        out << QStringLiteral("Max retries must be >= 0");
    if (timeout.count() < 1)
        out << QStringLiteral("Timeout must be greater than 0");
    // validate() refuses a negative delay; the list says why, so a refused configuration never comes without
    // a reason.
    if (retryDelay.count() < 0)
        out << QStringLiteral("Retry delay must be >= 0");
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // The index shows which source is meant, counted from 0: a second source without an
        // address gives "sources[1]: Source URL cannot be empty".
        for (const QString &e : sources[i].getValidationErrors())
            out << QStringLiteral("sources[%1]: ").arg(i) + e;
    }
    return out;
}

Json SubscriptionSettings::toJson() const
{
    return Json{{"preferEncrypt", preferEncrypt}};
}

Json LogSettings::toJson() const
{
    return Json{{"enabled", enabled}, {"level", level.toStdString()}, {"prefix", prefix.toStdString()}};
}

bool LogSettings::validate() const
{
    // Derived from the error list, so the verdict and the reasons cannot drift apart.
    return getValidationErrors().isEmpty();
}

QStringList LogSettings::getValidationErrors() const
{
    QStringList out;
    static const QStringList levels = {QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warning"),
                                       QStringLiteral("error")};
    // Compared in lower case, so "INFO" passes; the stored spelling is not changed.
    if (!levels.contains(level.toLower()))
        out << QStringLiteral("Invalid log level: ") + level;
    if (prefix.isEmpty())
        out << QStringLiteral("Log prefix cannot be empty");
    return out;
}

Json ConfigSettings::toJson() const
{
    return Json{{"currentProvider", currentProvider.toStdString()},
                {"apiPrefix", apiPrefix.toStdString()},
                {"remoteConfig", remoteConfig.toJson()},
                {"subscription", subscription.toJson()},
                {"log", log.toJson()}};
}

bool ConfigSettings::validate() const
{
    return remoteConfig.validate() && log.validate();
}

QStringList ConfigSettings::getValidationErrors() const
{
    return remoteConfig.getValidationErrors() + log.getValidationErrors();
}

// The settings used when the file cannot be loaded. It reads nothing and so does not depend on
// whatever failed. Fields not assigned here keep the defaults of their types.
ConfigSettings ConfigSettings::fallback()
{
    ConfigSettings s;
    s.currentProvider = QStringLiteral("Vesk");
    s.apiPrefix = QStringLiteral("/api/v1");
    s.remoteConfig.maxRetries = 0;
    s.remoteConfig.timeout = std::chrono::seconds(5);
    s.remoteConfig.retryDelay = std::chrono::seconds(2);
    s.log.prefix = QStringLiteral("[BoardConfig]");
    return s;
}

// ---- Build values

BuildConfigValues BuildConfigValues::fromBuild()
{
    // The values are matched to the fields by position, so this order must follow the declaration
    // of BuildConfigValues.
    return {
        {fromBytes(build::ossUrl1), fromBytes(build::ossUrl2), fromBytes(build::ossUrl3), fromBytes(build::ossUrl4)},
        fromBytes(build::panelType),
        fromBytes(build::apiPrefix),
        fromBytes(build::subscriptionEncrypted)};
}

// ---- Loader

void ConfigFileLoader::setPath(const QString &path)
{
    // Takes effect with the next load; settings already returned keep their values.
    assetPath() = path;
}

QString ConfigFileLoader::path()
{
    return assetPath();
}

// Throws on unreadable YAML or a wrongly typed key, and fills in defaults for absent ones. Ranges
// are not checked here: a max_retries of -1 is taken over and reported by getValidationErrors.
ConfigSettings ConfigFileLoader::parseYaml(const QString &yaml)
{
    const QByteArray bytes = yaml.toUtf8();
    const Json root = YamlToJson::parseAndConvert(std::string_view(bytes.constData(), size_t(bytes.size())));
    // The section and text helpers look up keys, so the root has to be a map before they are
    // called.
    if (!root.is_object())
        wrongType(QStringLiteral("the configuration"), "a map");
    ConfigSettings s;
    const auto provider = text(root, "provider", QStringLiteral("provider"));
    // panel_type comes before provider, and the built-in name is last. Since provider is read
    // beforehand, a wrongly typed one is refused even when panel_type is set.
    s.currentProvider =
        text(root, "panel_type", QStringLiteral("panel_type")).value_or(provider.value_or(QStringLiteral("vuzuzi")));
    s.apiPrefix = text(root, "api_prefix", QStringLiteral("api_prefix")).value_or(QStringLiteral("/api/v1"));

    const Json &remote = section(root, "remote_config", QStringLiteral("remote_config"));
    // An absent or null list leaves the sources as they are by default, whereas any other type
    // than a list is an error.
    if (const auto it = remote.find("sources"); it != remote.end() && !it->is_null()) {
        if (!it->is_array())
            wrongType(QStringLiteral("remote_config.sources"), "a list");
        for (size_t i = 0; i < it->size(); ++i) {
            const Json &entry = (*it)[i];
            // The path for the error messages, such as "remote_config.sources[0].url must be a
            // text".
            const QString where = QStringLiteral("remote_config.sources[%1]").arg(i);
            if (!entry.is_object())
                wrongType(where, "a map");
            RemoteSourceConfig source;
            const QString name = text(entry, "name", where + QStringLiteral(".name")).value_or(QString());
            // An unnamed source is called after its position: the third entry becomes "source_2".
            // A missing address is stored as an empty text, which validation reports.
            source.name = name.isEmpty() ? QStringLiteral("source_%1").arg(i) : name;
            source.url = text(entry, "url", where + QStringLiteral(".url")).value_or(QString());
            const Json &headers = section(entry, "headers", where + QStringLiteral(".headers"));
            // section returns an empty map for absent headers as well, so presence is checked
            // apart: "headers: {}" sets an empty map, no key leaves it unset. The contains test
            // must come first, as the const operator[] requires an existing key.
            if (entry.contains("headers") && !entry["headers"].is_null()) {
                models::OrderedMap<QString, QString> map;
                for (auto h = headers.begin(); h != headers.end(); ++h) {
                    if (!h->is_string())
                        wrongType(where + QStringLiteral(".headers"), "a map of texts");
                    map.insert(QString::fromStdString(h.key()), QString::fromStdString(h->get<std::string>()));
                }
                source.headers = map;
            }
            // Set only when the entry has its own timeout, so it stays distinguishable from the
            // common one read below.
            if (const auto t = integer(entry, "timeout_seconds", where + QStringLiteral(".timeout_seconds")))
                source.timeout = std::chrono::seconds(*t);
            s.remoteConfig.sources.push_back(source);
        }
    }
    s.remoteConfig.maxRetries =
        int(integer(remote, "max_retries", QStringLiteral("remote_config.max_retries")).value_or(3));
    s.remoteConfig.timeout = std::chrono::seconds(
        integer(remote, "timeout_seconds", QStringLiteral("remote_config.timeout_seconds")).value_or(10));
    s.remoteConfig.retryDelay = std::chrono::seconds(
        integer(remote, "retry_delay_seconds", QStringLiteral("remote_config.retry_delay_seconds")).value_or(2));

    const Json &subscription = section(root, "subscription", QStringLiteral("subscription"));
    s.subscription.preferEncrypt =
        boolean(subscription, "prefer_encrypt", QStringLiteral("subscription.prefer_encrypt")).value_or(false);
    const Json &log = section(root, "log", QStringLiteral("log"));
    s.log.enabled = boolean(log, "enabled", QStringLiteral("log.enabled")).value_or(true);
    s.log.level = text(log, "level", QStringLiteral("log.level")).value_or(QStringLiteral("info"));
    s.log.prefix = text(log, "prefix", QStringLiteral("log.prefix")).value_or(QStringLiteral("[Talmir]"));
    return s;
}

// Works on its own copy of the settings and returns it. An empty build value leaves what the file
// said.
ConfigSettings ConfigFileLoader::applyBuildValues(ConfigSettings settings, const BuildConfigValues &build)
{
    QStringList urls;
    for (const QString &u : build.ossUrls) {
        // Gaps close up: with only the first and third address set, they become source_0 and
        // source_1.
        if (!u.isEmpty())
            urls << u;
    }
    if (!build.panelType.isEmpty())
        settings.currentProvider = build.panelType;
    if (!build.apiPrefix.isEmpty())
        settings.apiPrefix = build.apiPrefix;
    settingsLogger.info(QStringLiteral("内置配置: %1 个远程配置地址, panel_type=%2, api_prefix=%3")
                            .arg(urls.size())
                            .arg(settings.currentProvider, settings.apiPrefix));
    // Without a built-in address the sources of the file stay in use; provider and prefix may
    // still have been replaced above.
    if (urls.isEmpty()) {
        settingsLogger.info(QStringLiteral("未内置远程配置地址 (OSS_URL_1..4 为空)，使用配置文件中的 %1 个源")
                                .arg(settings.remoteConfig.sources.size()));
        return settings;
    }
    QList<RemoteSourceConfig> sources;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        settingsLogger.info(QStringLiteral("  source_%1: %2").arg(i).arg(shortUrl(urls[i])));
        sources.push_back({QStringLiteral("source_%1").arg(i), urls[i], std::nullopt, std::nullopt, std::nullopt});
    }
    // The list is replaced as a whole, not merged, so the names, headers and timeouts of the
    // file's sources go with it.
    settings.remoteConfig.sources = sources;
    settingsLogger.info(QStringLiteral("远程配置源已替换为内置地址: %1 个").arg(sources.size()));
    return settings;
}

// Standard exceptions do not leave this method: a failure is logged and the caller gets the
// fallback settings, on which the build values are not laid.
ConfigSettings ConfigFileLoader::loadFromFile(const BuildConfigValues &build)
{
    try {
        settingsLogger.info(QStringLiteral("从 assets 加载配置: assets/config/config.yaml"));
        ConfigSettings parsed;
        try {
            QFile file(assetPath());
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(("cannot read the configuration file: " + file.errorString()).toStdString());
            parsed = parseYaml(QString::fromUtf8(file.readAll()));
        } catch (const std::exception &e) {
            settingsLogger.error(QStringLiteral("解析 YAML 配置失败"), QString::fromUtf8(e.what()));
            // Passed on to the outer handler, which logs it again as a load failure and picks the
            // fallback. The inner message tells reading and parsing errors from those in
            // applyBuildValues.
            throw;
        }
        return applyBuildValues(parsed, build);
    } catch (const std::exception &e) {
        settingsLogger.error(QStringLiteral("加载配置文件失败"), QString::fromUtf8(e.what()));
        return ConfigSettings::fallback();
    }
}

// Gives the whole document, including keys that parseYaml does not know. The file is read anew on
// each call, and an error or a root that is not a map yields an empty object.
Json ConfigFileLoader::loadExtendedConfig()
{
    try {
        Json root = readFile();
        return root.is_object() ? root : Json::object();
    } catch (const std::exception &e) {
        settingsLogger.error(QStringLiteral("加载扩展配置失败"), QString::fromUtf8(e.what()));
        return Json::object();
    }
}

SubscriptionSettings ConfigFileLoaderHelper::getSubscriptionSettings()
{
    try {
        // An unreadable file already arrives as an empty object, so the preference is then false.
        // The catch below handles a section or value of the wrong type.
        const Json root = ConfigFileLoader::loadExtendedConfig();
        const Json &subscription = section(root, "subscription", QStringLiteral("subscription"));
        return {boolean(subscription, "prefer_encrypt", QStringLiteral("subscription.prefer_encrypt")).value_or(false)};
    } catch (const std::exception &) {
        // A broken file means no preference; the build switch still applies.
        return {false};
    }
}

// The build switch can only turn the preference off: " No ", "false" and "0" do so without reading
// the file. Any other value, "yes" included, leaves the decision to the file.
bool ConfigFileLoaderHelper::getPreferEncrypt(const BuildConfigValues &build)
{
    const QString sw = build.subscriptionEncrypted.trimmed().toLower();
    if (sw == QLatin1String("no") || sw == QLatin1String("false") || sw == QLatin1String("0"))
        return false;
    try {
        return getSubscriptionSettings().preferEncrypt;
    } catch (const std::exception &) {
        return true;
    }
}

// Fixed values, not read from the configuration file.
Json ConfigFileLoaderHelper::getCertificateConfig()
{
    return Json{{"path", "assets/cer/client-cert.crt"}, {"enabled", false}};
}

} // namespace vesk::account
