/*
 * Turns the remote configuration document into typed records and back, and answers questions about
 * them, such as which subscription URL to use. The records from ConfigEntry to ConfigMetadata are
 * driven by constexpr field tables that serve both reading and writing, so a key is spelled once
 * for both directions. ParsedConfiguration::fromJson takes the whole document: it settles the
 * panel type first, because the panels need it, and then hands the sections to their own readers.
 * The one piece of shared mutable state is the installed flag function, which is consulted when an
 * encrypted subscription URL is built.
 */
#include "account/config/remote_config_models.h"

#include "log/log_sanitizer.h"
#include "runtime/record_fields.h"

#include <functional>
#include <string>
#include <utility>

namespace vesk::account {

namespace {

using namespace record;

// Optional members are written only when present.
Json withoutAbsent(Json object)
{
    // Erasing invalidates the iterator, so the loop goes on from the one erase() returns. Only the
    // top level is walked: a null nested inside "metadata" stays.
    for (auto it = object.begin(); it != object.end();) {
        if (it->is_null())
            it = object.erase(it);
        else
            ++it;
    }
    return object;
}

QString orNull(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("null");
}

QString boolText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// A text that is blank after trimming counts as absent.
std::optional<QString> readNonBlank(const json::Reader &in, std::string_view key)
{
    auto text = in.optText(key);
    if (text && text->trimmed().isEmpty())
        return std::nullopt;
    // Trimming only decides presence; a text that counts as present keeps its surrounding spaces.
    return text;
}

constexpr auto configEntryFields =
    describe("ConfigEntry", field("url", &ConfigEntry::url), field("description", &ConfigEntry::description),
             field("metadata", &ConfigEntry::metadata));

constexpr auto proxyInfoFields =
    describe("ProxyInfo", field("url", &ProxyInfo::url), field("description", &ProxyInfo::description),
             field("metadata", &ProxyInfo::metadata), field("protocol", &ProxyInfo::protocol),
             field("username", &ProxyInfo::username), field("password", &ProxyInfo::password),
             field("host", &ProxyInfo::host), field("port", &ProxyInfo::port), field("region", &ProxyInfo::region));

// The key "timeout" fills timeoutMs, a plain count of milliseconds; WebSocketInfo::timeout() wraps
// it in a chrono type.
constexpr auto webSocketInfoFields =
    describe("WebSocketInfo", field("url", &WebSocketInfo::url), field("description", &WebSocketInfo::description),
             field("metadata", &WebSocketInfo::metadata), field("headers", &WebSocketInfo::headers),
             field("timeout", &WebSocketInfo::timeoutMs), field("region", &WebSocketInfo::region),
             field("supportsPing", &WebSocketInfo::supportsPing));

constexpr auto endpointFields = describe(
    "SubscriptionEndpoint", field("path", &SubscriptionEndpoint::path),
    field("requiresToken", &SubscriptionEndpoint::requiresToken), field("method", &SubscriptionEndpoint::method),
    field("description", &SubscriptionEndpoint::description), field("isEncrypt", &SubscriptionEndpoint::isEncrypt));

// Endpoint values that are not objects are skipped, not refused.
models::OrderedMap<QString, SubscriptionEndpoint> readEndpoints(const json::Reader &in, std::string_view key)
{
    models::OrderedMap<QString, SubscriptionEndpoint> out;
    const auto object = in.optObject(key);
    if (!object)
        return out;
    // Walked as raw JSON because the endpoint names are free keys, which a fixed field table
    // cannot list.
    const Json &all = object->json();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->is_object())
            out.insert(QString::fromStdString(it.key()),
                       SubscriptionEndpoint::read(json::Reader(*it, *object, it.key())));
    }
    return out;
}

// Endpoints need their own reader so that one malformed value costs only itself and not the whole
// section.
constexpr auto subscriptionUrlFields =
    describe("SubscriptionUrlInfo", field("url", &SubscriptionUrlInfo::url),
             field("description", &SubscriptionUrlInfo::description),
             field("endpoints", &SubscriptionUrlInfo::endpoints).readWith(readEndpoints),
             field("supportEncrypt", &SubscriptionUrlInfo::supportEncrypt));

constexpr auto subscriptionInfoFields =
    describe("SubscriptionInfo", field("urls", &SubscriptionInfo::urls),
             field("enableEncrypt", &SubscriptionInfo::enableEncrypt),
             field("preferredEncryptVersion", &SubscriptionInfo::preferredEncryptVersion));

// With readNonBlank a "sha256" of "  " is read as absent, so toJson() leaves the key out and
// toString() reports it as missing.
constexpr auto platformFields = describe(
    "UpdatePlatformInfo", field("version", &UpdatePlatformInfo::version), field("url", &UpdatePlatformInfo::url),
    field("force", &UpdatePlatformInfo::force), field("sha256", &UpdatePlatformInfo::sha256).readWith(readNonBlank),
    field("sig", &UpdatePlatformInfo::sig).readWith(readNonBlank));

constexpr auto updateFields =
    describe("UpdateRichConfig", field("min_version", &UpdateRichConfig::minVersion),
             field("changelog", &UpdateRichConfig::changelog), field("latest", &UpdateRichConfig::latest));

// Falls back to the current time both when the key is absent and when its text does not parse, so
// two reads of such a document can give different values.
QDateTime readLastUpdated(const json::Reader &in, std::string_view key)
{
    const auto text = in.optText(key);
    if (text) {
        if (auto parsed = json::parseDateTime(*text))
            return *parsed;
    }
    return QDateTime::currentDateTime();
}

constexpr auto metadataFields =
    describe("ConfigMetadata", field("sources", &ConfigMetadata::sources),
             field("lastUpdated", &ConfigMetadata::lastUpdated).readWith(readLastUpdated),
             field("version", &ConfigMetadata::version), field("statistics", &ConfigMetadata::statistics));

// A function-local static is constructed on first use, so the slot is ready even if it is reached
// during static initialization elsewhere. The setter and the URL builder share it without a lock:
// install the function before other threads build URLs.
EncryptedFlagEnsurer &flagEnsurer()
{
    static EncryptedFlagEnsurer ensurer;
    return ensurer;
}

// Puts a single slash at the joint when each side brings at most one: "base/" with "/sub" and
// "base" with "sub" both give "base/sub". An empty path still adds the slash to a base that lacks
// it.
QString joinPath(const QString &base, const QString &path)
{
    if (base.endsWith(QLatin1Char('/')))
        return base + (path.startsWith(QLatin1Char('/')) ? path.mid(1) : path);
    return base + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

} // namespace

// ---- ConfigEntry and its kinds

ConfigEntry ConfigEntry::read(const json::Reader &in)
{
    return record::read(in, configEntryFields);
}
Json ConfigEntry::toJson() const
{
    return withoutAbsent(record::write(*this, configEntryFields));
}
QString ConfigEntry::toString() const
{
    return QStringLiteral("ConfigEntry(url: %1, description: %2)").arg(maskUrl(url), description);
}

ProxyInfo ProxyInfo::read(const json::Reader &in)
{
    return record::read(in, proxyInfoFields);
}
Json ProxyInfo::toJson() const
{
    // Unlike toString(), this carries the URL, user name and password as they are, so the result
    // does not belong in a log line.
    return withoutAbsent(record::write(*this, proxyInfoFields));
}
QString ProxyInfo::toString() const
{
    // The user name and password are left out of the text altogether; an absent host or port shows
    // as "null".
    return QStringLiteral("ProxyInfo(url: %1, protocol: %2, host: %3, port: %4)")
        .arg(maskUrl(url), protocol, host ? maskDomain(*host) : QStringLiteral("null"),
             port ? QString::number(*port) : QStringLiteral("null"));
}

WebSocketInfo WebSocketInfo::read(const json::Reader &in)
{
    return record::read(in, webSocketInfoFields);
}
Json WebSocketInfo::toJson() const
{
    return withoutAbsent(record::write(*this, webSocketInfoFields));
}
QString WebSocketInfo::toString() const
{
    return QStringLiteral("WebSocketInfo(url: %1, protocol: %2, region: %3)")
        .arg(maskUrl(url), protocol(), orNull(region));
}

// ---- Subscription sources

SubscriptionEndpoint SubscriptionEndpoint::read(const json::Reader &in)
{
    return record::read(in, endpointFields);
}
Json SubscriptionEndpoint::toJson() const
{
    // This record has no optional members, so there are no absent ones to strip.
    return record::write(*this, endpointFields);
}
QString SubscriptionEndpoint::toString() const
{
    return QStringLiteral("SubscriptionEndpoint(path: %1, method: %2, encrypt: %3)")
        .arg(path, method, boolText(isEncrypt));
}

// Replaces whatever was installed before; passing an empty function goes back to leaving encrypted
// URLs as they are.
void setEncryptedFlagEnsurer(EncryptedFlagEnsurer ensurer)
{
    flagEnsurer() = std::move(ensurer);
}

namespace {
// Chooses in three steps: the first endpoint whose flag matches, then the one under the fallback
// name, then the first of the map. Only an empty map gives nothing, so the result may have the
// opposite flag. For example, with only "v1" present, not encrypted, a request for the encrypted
// kind finds no match and no "v2" and returns "v1".
std::optional<SubscriptionEndpoint> pickEndpoint(const models::OrderedMap<QString, SubscriptionEndpoint> &endpoints,
                                                 bool encrypt, const QString &fallbackName)
{
    for (const auto &[name, endpoint] : endpoints) {
        if (endpoint.isEncrypt == encrypt)
            return endpoint;
    }
    // Reached only when no endpoint has the wanted flag, so a hit here is of the other kind.
    if (const auto *named = endpoints.find(fallbackName))
        return *named;
    if (!endpoints.isEmpty())
        return endpoints.begin()->second;
    return std::nullopt;
}
} // namespace

std::optional<SubscriptionEndpoint> SubscriptionUrlInfo::normalEndpoint() const
{
    return pickEndpoint(endpoints, false, QStringLiteral("v1"));
}

std::optional<SubscriptionEndpoint> SubscriptionUrlInfo::encryptEndpoint() const
{
    return pickEndpoint(endpoints, true, QStringLiteral("v2"));
}

QString SubscriptionUrlInfo::buildSubscriptionUrl(const QString &token, bool encrypt) const
{
    const auto endpoint = encrypt ? encryptEndpoint() : normalEndpoint();
    // Happens only with no endpoints at all; the base URL is then returned without token or flag.
    if (!endpoint)
        return url;
    QString path = endpoint->path;
    // Every "{token}" is replaced, and the token goes in as given, without percent-encoding. Doing
    // this before the join keeps the base URL out of the replacement.
    path.replace(QStringLiteral("{token}"), token);
    const QString joined = joinPath(url, path);
    if (encrypt) {
        // An empty std::function throws when called, hence the test before the call.
        const auto &ensure = flagEnsurer();
        return ensure ? ensure(joined) : joined;
    }
    // The separator depends on whether a query has begun: "base/sub/abc" becomes
    // "base/sub/abc?flag=meta", while "base/sub?t=abc" becomes "base/sub?t=abc&flag=meta".
    return joined + (joined.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
           QStringLiteral("flag=meta");
}

SubscriptionUrlInfo SubscriptionUrlInfo::read(const json::Reader &in)
{
    return record::read(in, subscriptionUrlFields);
}
Json SubscriptionUrlInfo::toJson() const
{
    return record::write(*this, subscriptionUrlFields);
}
QString SubscriptionUrlInfo::toString() const
{
    return QStringLiteral("SubscriptionUrlInfo(url: %1, encrypt: %2, endpoints: %3)")
        .arg(maskUrl(url), boolText(supportEncrypt), QString::number(endpoints.size()));
}

// Strict, unlike firstEncryptUrl(): the list is empty when no entry supports encryption.
QList<SubscriptionUrlInfo> SubscriptionInfo::encryptUrls() const
{
    QList<SubscriptionUrlInfo> out;
    for (const auto &u : urls) {
        if (u.supportEncrypt)
            out.push_back(u);
    }
    return out;
}

std::optional<SubscriptionUrlInfo> SubscriptionInfo::firstEncryptUrl() const
{
    for (const auto &u : urls) {
        if (u.supportEncrypt)
            return u;
    }
    // Without an entry that supports encryption the first one serves, so callers who need the
    // support must check supportEncrypt on the result.
    if (!urls.isEmpty())
        return urls.first();
    return std::nullopt;
}

std::optional<QString> SubscriptionInfo::buildSubscriptionUrl(const QString &token, bool preferEncrypt) const
{
    // This check is what allows both the dereference of firstEncryptUrl() and urls.first() below;
    // each needs a non-empty list.
    if (urls.isEmpty())
        return std::nullopt;
    // The caller's preference affects only which entry is picked. With preferEncrypt true and
    // enableEncrypt false, the first entry supporting encryption is taken, but its normal URL is
    // built, ending in "flag=meta".
    const SubscriptionUrlInfo entry = preferEncrypt || enableEncrypt ? *firstEncryptUrl() : urls.first();
    // The section decides the variant, not the caller.
    return entry.buildSubscriptionUrl(token, enableEncrypt);
}

SubscriptionInfo SubscriptionInfo::read(const json::Reader &in)
{
    return record::read(in, subscriptionInfoFields);
}
Json SubscriptionInfo::toJson() const
{
    return record::write(*this, subscriptionInfoFields);
}
QString SubscriptionInfo::toString() const
{
    // Chained arg() calls work here because the first value is a number and cannot bring in a "%2"
    // of its own.
    return QStringLiteral("SubscriptionInfo(urls: %1, encrypt: %2)").arg(urls.size()).arg(boolText(enableEncrypt));
}

// ---- Update information

UpdatePlatformInfo UpdatePlatformInfo::read(const json::Reader &in)
{
    return record::read(in, platformFields);
}
Json UpdatePlatformInfo::toJson() const
{
    return withoutAbsent(record::write(*this, platformFields));
}
QString UpdatePlatformInfo::toString() const
{
    // Only the presence of the checksum is told, not its value.
    return QStringLiteral("UpdatePlatformInfo(version: %1, force: %2, sha256: %3)")
        .arg(version, boolText(force), sha256 ? QStringLiteral("[present]") : QStringLiteral("[missing]"));
}

QString canonicalPlatform(const QString &key)
{
    const QString k = key.trimmed().toLower();
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("win"), QStringLiteral("windows")},     {QStringLiteral("win32"), QStringLiteral("windows")},
        {QStringLiteral("win64"), QStringLiteral("windows")},   {QStringLiteral("windows"), QStringLiteral("windows")},
        {QStringLiteral("mac"), QStringLiteral("macos")},       {QStringLiteral("osx"), QStringLiteral("macos")},
        {QStringLiteral("darwin"), QStringLiteral("macos")},    {QStringLiteral("macos"), QStringLiteral("macos")},
        {QStringLiteral("android"), QStringLiteral("android")}, {QStringLiteral("apk"), QStringLiteral("android")},
        {QStringLiteral("linux"), QStringLiteral("linux")}};
    // An unknown name comes back in its normalized form rather than failing: " FreeBSD " gives
    // "freebsd".
    return aliases.value(k, k);
}

std::optional<UpdatePlatformInfo> UpdateRichConfig::platformInfo() const
{
    // The exact key goes first so that "windows" wins even when an alias such as "win64" stands
    // before it in the map.
    if (const auto *exact = latest.find(QStringLiteral("windows")))
        return *exact;
    // Among aliases the first in map order wins; with "win32" before "win64", the "win32" entry is
    // returned.
    for (const auto &[key, info] : latest) {
        if (canonicalPlatform(key) == QLatin1String("windows"))
            return info;
    }
    return std::nullopt;
}

UpdateRichConfig UpdateRichConfig::read(const json::Reader &in)
{
    return record::read(in, updateFields);
}
Json UpdateRichConfig::toJson() const
{
    Json out = withoutAbsent(record::write(*this, updateFields));
    return out;
}
QString UpdateRichConfig::toString() const
{
    QStringList keys;
    for (const auto &[key, info] : latest)
        keys.push_back(key);
    return QStringLiteral("UpdateRichConfig(platforms: %1, minVersion: %2)")
        .arg(keys.join(QStringLiteral(", ")), orNull(minVersion));
}

// ---- Metadata

ConfigMetadata ConfigMetadata::read(const json::Reader &in)
{
    return record::read(in, metadataFields);
}
Json ConfigMetadata::toJson() const
{
    return record::write(*this, metadataFields);
}
QString ConfigMetadata::toString() const
{
    return record::text(*this, metadataFields);
}

// ---- Panels and the whole document

PanelConfiguration PanelConfiguration::fromJson(const Json &panels, const QString &currentProvider)
{
    PanelConfiguration out;
    out.currentProvider = currentProvider;
    // A null section gives no providers, but the current provider is already set by then.
    if (panels.is_null())
        return out;
    const json::Reader reader(panels, QStringLiteral("panels"));
    for (auto it = panels.begin(); it != panels.end(); ++it) {
        if (!it->is_array())
            continue;
        QList<ConfigEntry> entries;
        for (size_t i = 0; i < it->size(); ++i)
            entries.push_back(ConfigEntry::read(json::Reader((*it)[i], reader, it.key(), qsizetype(i))));
        // An empty array is stored too, so its provider still appears in availableProviders().
        out.providerPanels.insert(QString::fromStdString(it.key()), entries);
    }
    return out;
}

Json PanelConfiguration::toJson() const
{
    // Only the provider map is written; currentProvider is not part of the output and has to be
    // passed to fromJson() again.
    return record::writeValue(providerPanels);
}

QString PanelConfiguration::toString() const
{
    return QStringLiteral("PanelConfiguration(currentProvider: %1, providers: %2)")
        .arg(currentProvider, availableProviders().join(QStringLiteral(", ")));
}

QList<ConfigEntry> PanelConfiguration::currentProviderPanels() const
{
    return providerPanels.value(currentProvider);
}

std::optional<QString> PanelConfiguration::firstUrl() const
{
    const auto panels = currentProviderPanels();
    // first() requires a non-empty list, so a provider without panels has to leave here.
    if (panels.isEmpty())
        return std::nullopt;
    return panels.first().url;
}

// Flattens the panels of all providers, one provider after another, regardless of the current one.
QList<ConfigEntry> PanelConfiguration::getAll() const
{
    QList<ConfigEntry> out;
    for (const auto &[provider, entries] : providerPanels)
        out.append(entries);
    return out;
}

QStringList PanelConfiguration::availableProviders() const
{
    QStringList out;
    for (const auto &[provider, entries] : providerPanels)
        out.push_back(provider);
    return out;
}

ParsedConfiguration ParsedConfiguration::fromJson(const Json &document, const QString &defaultPanelType)
{
    const json::Reader in(document);
    ParsedConfiguration out;
    const QString panelType = in.text("panelType");
    const QString aliasType = in.text("panel_type");
    // "panelType" goes before "panel_type", and the caller's default comes last. An empty text
    // falls through to the next choice, but one made of spaces does not, since nothing is trimmed.
    out.panelType = !panelType.isEmpty() ? panelType : !aliasType.isEmpty() ? aliasType : defaultPanelType;
    if (const Json *panels = in.find("panels")) {
        // The temporary is built just for the check in its constructor. It has to come before the
        // next step, which walks the value by key.
        json::Reader(*panels, json::Where(in, "panels")); // an object, or the whole parse fails
        out.panels = PanelConfiguration::fromJson(*panels, out.panelType);
    } else {
        // Keeps currentProvider equal to panelType whether or not the document has panels.
        out.panels.currentProvider = out.panelType;
    }
    out.proxy = in.value("proxy", QList<ProxyInfo>{}, record::readValue<QList<ProxyInfo>>);
    out.ws = in.value("ws", QList<WebSocketInfo>{}, record::readValue<QList<WebSocketInfo>>);
    if (auto update = in.optObject("update"))
        out.update = UpdateRichConfig::read(*update);
    if (auto subscription = in.optObject("subscription"))
        out.subscription = SubscriptionInfo::read(*subscription);
    // Metadata is not optional in the result: without the section it is read from an empty object,
    // which makes lastUpdated the current time.
    out.metadata = in.optObject("metadata") ? ConfigMetadata::read(*in.optObject("metadata"))
                                            : ConfigMetadata::read(json::Reader(Json::object()));
    // The defaulted operator== includes this time, so two parses of the same document normally
    // compare unequal; compare sourceHash to detect a change of content.
    out.parsedAt = QDateTime::currentDateTime();
    // A content hash: the same document always gives the same text, which is what readers compare.
    out.sourceHash = QString::number(std::hash<std::string>{}(document.dump()));
    return out;
}

// Sections that are absent are omitted rather than written as null. "parsedAt" and "sourceHash"
// are for information: fromJson() does not read them back but sets both afresh.
Json ParsedConfiguration::toJson() const
{
    Json out = Json::object();
    out["panels"] = panels.toJson();
    out["proxy"] = record::writeValue(proxy);
    out["ws"] = record::writeValue(ws);
    if (update)
        out["update"] = update->toJson();
    if (subscription)
        out["subscription"] = subscription->toJson();
    out["parsedAt"] = json::formatDateTime(parsedAt).toStdString();
    out["sourceHash"] = sourceHash.toStdString();
    out["metadata"] = metadata.toJson();
    return out;
}

// The update part shows "none" when there is no update section and "null" when there is one
// without a minimum version.
QString ParsedConfiguration::toString() const
{
    return QStringLiteral("ParsedConfiguration(panels: %1, proxies: %2, ws: %3, update: %4, subscription: %5)")
        // One substitution for all: a document's texts may hold "%2" and the like, which a chain of arg() calls
        // would fill in as well.
        .arg(panels.toString(), QString::number(proxy.size()), QString::number(ws.size()),
             update ? orNull(update->minVersion) : QStringLiteral("none"),
             QString::number(subscription ? subscription->urls.size() : 0));
}

std::optional<RecommendApp> RecommendApp::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json::Reader in(value, QStringLiteral("recommend_apps"));
    const auto name = in.optText("name");
    const auto logo = in.optText("logo");
    const auto url = in.optText("url");
    // Tested only after all three reads, so a "logo" of the wrong type throws even when the name
    // is missing.
    if (!name || !url)
        return std::nullopt;
    // Only presence was tested, so a blank name or URL passes and becomes empty; a missing logo
    // becomes empty too.
    return RecommendApp{name->trimmed(), logo.value_or(QString()).trimmed(), url->trimmed()};
}

} // namespace vesk::account
