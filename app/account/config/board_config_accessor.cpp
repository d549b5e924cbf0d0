/*
 * Turns the remote configuration document into typed values that callers read through getters, and
 * signals when they change. A document arrives either through refreshConfiguration, which fetches
 * and normalises it, or through loadParsedConfig, which is handed one; both end in process. There
 * the parser handles the typed part, while member, readText and readBool pick out the untyped
 * sections. The results are gathered in locals and then replace the stored fields together. Before
 * the first document is applied the getters answer with empty values, defaults or, for the panel
 * type, the constructor's provider.
 */
#include "account/config/board_config_accessor.h"

#include "account/common/board_exception.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"

#include <QMetaObject>

#include <exception>

namespace vesk::account {

namespace {

const FileLogger accessorLogger(QStringLiteral("board_config_accessor"));

// Objects compared key by key whatever their order; arrays in order.
bool sameDocument(const Json &a, const Json &b)
{
    // Dumping and reparsing turns both sides into plain nlohmann::json, whose objects are sorted
    // by key. So {"a":1,"b":2} equals {"b":2,"a":1}, while [1,2] and [2,1] differ.
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

// Gives null both for a missing key and for a value that is not an object, so lookups need no
// check beforehand. A key holding JSON null still gives a pointer, to that null. The pointer
// refers into the object and must not outlive it.
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Returns a copy, so the result does not depend on the source staying alive. A null pointer or a
// value of another type becomes an empty object, in which later lookups find nothing.
Json objectOf(const Json *value)
{
    return value && value->is_object() ? *value : Json::object();
}

// A token or id shown in the log: enough to tell which one, not enough to use it.
QString shortMasked(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("(empty)") : maskToken(value);
}

// A parse exception has its own toString, which is used instead of what(); the cast tries that
// type before the general case.
QString errorText(const std::exception &e)
{
    if (const auto *parse = dynamic_cast<const ConfigurationParseException *>(&e))
        return parse->toString();
    return QString::fromUtf8(e.what());
}

} // namespace

QString toString(ConfigAccessorState state)
{
    switch (state) {
    case ConfigAccessorState::uninitialized:
        return QStringLiteral("ConfigAccessorState.uninitialized");
    case ConfigAccessorState::loading:
        return QStringLiteral("ConfigAccessorState.loading");
    case ConfigAccessorState::ready:
        return QStringLiteral("ConfigAccessorState.ready");
    case ConfigAccessorState::error:
        return QStringLiteral("ConfigAccessorState.error");
    }
    // Reached only by a value outside the enumerators above.
    return {};
}

QString crispDefaultEmbedOrigin()
{
    return QStringLiteral("https://client.crisp.chat");
}

QString PanelService::toString() const
{
    // Both texts go into one arg call, which fills the places in a single pass, so a percent sign
    // in the provider name is not taken for a place marker.
    return QStringLiteral("PanelService(provider: %1, panels: %2)")
        .arg(panels.currentProvider, QString::number(getCurrentProviderPanels().size()));
}

// Distinct protocols in order of first appearance: proxies with a, b, a give a, b. The comparison
// is case-sensitive.
QStringList ProxyService::getAvailableProtocols() const
{
    QStringList out;
    for (const auto &p : proxies) {
        if (!out.contains(p.protocol))
            out << p.protocol;
    }
    return out;
}

QString ProxyService::toString() const
{
    return QStringLiteral("ProxyService(proxies: %1, protocols: %2)")
        .arg(proxies.size())
        .arg(getAvailableProtocols().join(QStringLiteral(", ")));
}

// Together with getInsecureWebSockets this splits the list in two by isSecure, each part in the
// original order, so the two sizes add up to the total in toString.
QList<WebSocketInfo> WebSocketService::getSecureWebSockets() const
{
    QList<WebSocketInfo> out;
    for (const auto &s : sockets) {
        if (s.isSecure())
            out << s;
    }
    return out;
}

QList<WebSocketInfo> WebSocketService::getInsecureWebSockets() const
{
    QList<WebSocketInfo> out;
    for (const auto &s : sockets) {
        if (!s.isSecure())
            out << s;
    }
    return out;
}

QString WebSocketService::toString() const
{
    return QStringLiteral("WebSocketService(webSockets: %1, secure: %2, insecure: %3)")
        .arg(sockets.size())
        .arg(getSecureWebSockets().size())
        .arg(getInsecureWebSockets().size());
}

// The prefix given here serves only until a document is applied, because process replaces the
// whole of v, including the prefix.
BoardConfigAccessor::BoardConfigAccessor(QString apiPrefix, QString provider, ConfigurationParser parser,
                                         std::shared_ptr<RemoteConfigManager> manager, QObject *parent)
    : QObject(parent), provider(std::move(provider)), parser(std::move(parser)), manager(std::move(manager))
{
    v.apiPrefix = std::move(apiPrefix);
}

// Setting the state it already has does nothing, so a second ready in a row gives no signal.
void BoardConfigAccessor::setState(ConfigAccessorState next)
{
    if (next == currentState)
        return;
    currentState = next;
    // The new state is captured by value: after loading and then ready, listeners get both in that
    // order, although state() may already say ready when the first arrives. Delivery needs a
    // running event loop in this object's thread, and calls still queued when the object is
    // destroyed are dropped.
    QMetaObject::invokeMethod(
        this, [this, next] { emit stateChanged(next); }, Qt::QueuedConnection);
}

// Goes from loading to ready, which process sets, or to error. The previous configuration stays
// readable while the fetch is pending, since nothing stored is touched before process swaps in the
// new one.
Task<void> BoardConfigAccessor::refreshConfiguration()
{
    setState(ConfigAccessorState::loading);
    error.reset();
    try {
        // A missing manager takes the same path as a failed fetch: the catch below records it and
        // passes it on.
        if (!manager)
            throw std::runtime_error("Remote config fetch failed");
        const MultiConfigResult results = co_await manager->fetchAllConfigs();
        // The primary result wins whenever it succeeded. If neither did, the backup is chosen and
        // the next check rejects it.
        const ConfigResult &chosen = results.primary.success ? results.primary : results.backup;
        if (!chosen.success || !chosen.data)
            throw std::runtime_error("Remote config fetch failed");
        const auto normalised = parser.extractConfigFromRemoteResult(*chosen.data);
        if (!normalised)
            throw std::runtime_error("Remote config fetch failed");
        process(*normalised, chosen.source);
    } catch (const std::exception &e) {
        // For an error out of process the text carries both prefixes: "Configuration refresh
        // failed: Failed to process config data: ...".
        error = QStringLiteral("Configuration refresh failed: ") + QString::fromUtf8(e.what());
        setState(ConfigAccessorState::error);
        accessorLogger.error(QStringLiteral("Configuration refresh failed"), QString::fromUtf8(e.what()));
        // Rethrown after the state and lastError are set, so a caller that catches it finds both
        // up to date.
        throw;
    }
}

// Has no loading step: success goes straight to ready, and a failure reaches the caller with the
// state and lastError left as they were.
Task<void> BoardConfigAccessor::loadParsedConfig(Json document, QString sourceName)
{
    process(document, sourceName);
    co_return;
}

// Does the fallible reading first and the assignments to the fields after it. Whatever standard
// exception is thrown leaves as a runtime_error with a common prefix.
void BoardConfigAccessor::process(const Json &document, const QString &sourceName)
{
    try {
        // Must be worked out before raw is overwritten below, or the document would be compared
        // with itself. For the first document raw is empty, so it counts as changed.
        const bool unchanged = raw && sameDocument(*raw, document);
        // The typed parse comes first, so a document the parser rejects by throwing stops here.
        ParsedConfiguration next = parser.parseFromJson(document, provider);

        // Everything below reads the document's untyped sections; it is built aside and swapped in at the end, so
        // a failure leaves the previous configuration whole.
        QList<RecommendApp> nextApps;
        if (const Json *list = member(document, "recommend_apps"); list && list->is_array()) {
            for (const auto &e : *list) {
                // Entries that do not yield an app are skipped one by one; the rest of the list is
                // kept in order.
                if (auto app = RecommendApp::fromJson(e))
                    nextApps << *app;
            }
        }
        // A copy that lives to the end of the block, so the pointers member returns into it stay
        // valid. A missing contact section reads as empty and leaves each text below empty.
        const Json contact = objectOf(member(document, "contact"));
        Values nv;
        nv.crispWebsiteId = readText(member(contact, "crisp_website_id"));
        nv.crispProxyUrl = readText(member(contact, "crisp_proxy_url"));
        nv.salesmartlyToken = readText(member(contact, "salesmartly_token"));
        nv.chatwootBaseUrl = readText(member(contact, "chatwoot_base_url"));
        nv.chatwootWebsiteToken = readText(member(contact, "chatwoot_website_token"));
        const QString nextProxyUrl = sanitizeProxyUrl(readText(member(contact, "api_proxy_url")));
        QStringList nextOrder;
        if (const Json *order = member(contact, "customer_service_order"); order && order->is_array()) {
            for (const auto &e : *order) {
                if (!e.is_string())
                    continue;
                // Names are normalised so they can be compared in lower case: " Crisp " is stored
                // as "crisp". Blank entries and values that are not strings are left out,
                // duplicates stay.
                const QString name = QString::fromStdString(e.get<std::string>()).trimmed().toLower();
                if (!name.isEmpty())
                    nextOrder << name;
            }
        }
        // A missing key is passed on as a JSON null, so parseNodeLines is called either way.
        const QList<NodeLine> nextLines =
            parseNodeLines(member(document, "node_lines") ? *member(document, "node_lines") : Json());
        models::TextMap nextGeox;
        if (const Json *geo = member(document, "geox_url"); geo && geo->is_object()) {
            for (auto it = geo->begin(); it != geo->end(); ++it) {
                if (it->is_string()) {
                    const QString url = QString::fromStdString(it->get<std::string>()).trimmed();
                    // Only non-blank text is stored, trimmed. The key is taken over unchanged.
                    if (!url.isEmpty())
                        nextGeox.insert(QString::fromStdString(it.key()), url);
                }
            }
        }
        // Collected for the log line below, which lists the keys but not their values.
        QStringList contactKeys;
        for (auto it = contact.begin(); it != contact.end(); ++it)
            contactKeys << QString::fromStdString(it.key());
        nv.websiteUrl = readText(member(contact, "website"));
        nv.inviteDomain = readText(member(contact, "invite_domain"));
        nv.fixedInviteCode = readText(member(contact, "fixed_invite_code")).trimmed();
        // telegram_group has priority; telegram is read only when the first is missing or empty.
        const QString group = readText(member(contact, "telegram_group"));
        nv.telegramGroupUrl = group.isEmpty() ? readText(member(contact, "telegram")) : group;
        // The temporary object from objectOf lasts until the end of this statement, and readText
        // has copied the text out by then.
        nv.imgbbApiKey = readText(member(objectOf(member(document, "ticket")), "imgbb_api_key"));
        const QString prefix = readText(member(document, "api_prefix"));
        // Without a prefix in the document the fixed "/api/v1" applies, not the one given to the
        // constructor.
        nv.apiPrefix = prefix.isEmpty() ? QStringLiteral("/api/v1") : prefix;
        const Json features = objectOf(member(document, "features"));
        // The fallback decides what a missing or unreadable switch means. The first six features
        // stay on unless the document turns them off; the three after them stay off unless it
        // turns them on.
        nv.trafficDetailsEnabled = readBool(member(features, "traffic_details_enabled"), true);
        nv.knowledgeBaseEnabled = readBool(member(features, "knowledge_base_enabled"), true);
        nv.giftCardEnabled = readBool(member(features, "gift_card_enabled"), true);
        nv.joinGroupEnabled = readBool(member(features, "join_group_enabled"), true);
        nv.couponEnabled = readBool(member(features, "coupon_enabled"), true);
        nv.inviteEnabled = readBool(member(features, "invite_enabled"), true);
        nv.checkinEnabled = readBool(member(features, "checkin_enabled"), false);
        nv.mailLoginEnabled = readBool(member(features, "mail_login_enabled"), false);
        nv.subscriptionEncrypted = readBool(member(features, "subscription_encrypted"), false);
        nv.subscriptionFlag = readText(member(features, "subscription_flag"));

        // Both services copy their part out of next, so they have to be built before next is moved
        // into parsed.
        panelService.emplace(next.panels);
        proxyService.emplace(next.proxy);
        parsed = std::move(next);
        raw = document;
        updatedAt = QDateTime::currentDateTime();
        // The swap also happens for an unchanged document; only the configChanged signal is left
        // out then.
        storedApiProxyUrl = nextProxyUrl;
        serviceOrder = nextOrder;
        apps = nextApps;
        lines = nextLines;
        geox = nextGeox;
        v = nv;

        accessorLogger.info(
            QStringLiteral("contact parsed: salesmartlyToken=%1, crispWebsiteId=%2, crispProxyUrl=%3, raw "
                           "contact keys: [%4]")
                .arg(shortMasked(v.salesmartlyToken), shortMasked(v.crispWebsiteId),
                     v.crispProxyUrl.isEmpty() ? QStringLiteral("(empty: the Crisp embed origin is used)")
                                               : maskUrl(v.crispProxyUrl),
                     contactKeys.join(QStringLiteral(", "))));
        // Queued ahead of configChanged, so a listener to both hears of the ready state first. If
        // the state was ready already, only configChanged can follow.
        setState(ConfigAccessorState::ready);
        if (unchanged) {
            accessorLogger.info(
                QStringLiteral("Configuration unchanged, skip configStream emit (免无谓 SDK 重建) from ") + sourceName);
        } else {
            QMetaObject::invokeMethod(
                this, [this] { emit configChanged(); }, Qt::QueuedConnection);
            accessorLogger.info(QStringLiteral("Configuration loaded from ") + sourceName);
        }
    } catch (const std::exception &e) {
        throw std::runtime_error((QStringLiteral("Failed to process config data: ") + errorText(e)).toStdString());
    }
}

// Once a document has been applied, its panel type is the only source, and an empty one throws
// instead of falling back to the provider. Before that the constructor's provider answers, and if
// it is empty the other error code tells the two cases apart.
QString BoardConfigAccessor::getPanelType() const
{
    if (parsed) {
        if (!parsed->panelType.isEmpty())
            return parsed->panelType;
        throw BoardConfigException(QStringLiteral("PANEL_TYPE_NOT_CONFIGURED"),
                                   QStringLiteral("配置文件中未指定面板类型 (panelType)"));
    }
    if (!provider.isEmpty())
        return provider;
    throw BoardConfigException(QStringLiteral("CONFIG_NOT_INITIALIZED"),
                               QStringLiteral("配置未初始化，无法获取面板类型"));
}

// Before the first document there is no panel service, and callers get an empty list.
QList<ConfigEntry> BoardConfigAccessor::getPanelConfigList() const
{
    return panelService ? panelService->getCurrentProviderPanels() : QList<ConfigEntry>{};
}

std::optional<QString> BoardConfigAccessor::getFirstPanelUrl() const
{
    return panelService ? panelService->getFirstPanelUrl() : std::nullopt;
}

QList<ProxyInfo> BoardConfigAccessor::getProxyConfigList() const
{
    return proxyService ? proxyService->getAllProxies() : QList<ProxyInfo>{};
}

QString BoardConfigAccessor::apiProxyUrl() const
{
    const QString lower = storedApiProxyUrl.toLower();
    return lower.startsWith(QLatin1String("socks5://")) || lower.startsWith(QLatin1String("socks5h://"))
               ? storedApiProxyUrl
               : QString();
}

QString BoardConfigAccessor::apiProxyNodeYaml() const
{
    // Trimmed again although sanitizeProxyUrl trims too: that one trims before it drops invisible
    // characters, so a space behind such a character can still be at the edge.
    const QString t = storedApiProxyUrl.trimmed();
    return t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}')) ? t : QString();
}

QString BoardConfigAccessor::crispEmbedBase() const
{
    QString base = v.crispProxyUrl.trimmed();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base.isEmpty() ? crispDefaultEmbedOrigin() : base;
}

Json BoardConfigAccessor::getConfigStats() const
{
    // The short form for a missing configuration has no entries for encrypted URLs, provider,
    // update time or source hash, so readers must not expect those keys.
    if (!parsed)
        return Json{{"panels", 0}, {"proxies", 0}, {"webSockets", 0}, {"updates", 0}, {"subscriptionUrls", 0}};
    qsizetype encryptUrls = 0;
    if (parsed->subscription)
        encryptUrls = parsed->subscription->encryptUrls().size();
    return Json{{"panels", parsed->panels.getAll().size()},
                {"proxies", parsed->proxy.size()},
                {"webSockets", parsed->ws.size()},
                {"updates", parsed->update && parsed->update->isNotEmpty()},
                {"subscriptionUrls", parsed->subscription ? parsed->subscription->urls.size() : 0},
                {"subscriptionEncryptUrls", encryptUrls},
                {"currentProvider", provider.toStdString()},
                {"lastUpdateTime", updatedAt ? Json(json::formatDateTime(*updatedAt).toStdString()) : Json()},
                {"sourceHash", parsed->sourceHash.toStdString()}};
}

QString BoardConfigAccessor::toString() const
{
    return QStringLiteral("BoardConfigAccessor(state: %1, provider: %2, hasConfig: %3)")
        .arg(account::toString(currentState), provider, parsed ? QStringLiteral("true") : QStringLiteral("false"));
}

// Accepts loosely typed switches: 0 is false and any other number true, " Yes " is true and "off"
// is false. A missing value, null, a list, a map or an unknown word such as "maybe" gives the
// fallback.
bool BoardConfigAccessor::readBool(const Json *value, bool fallback)
{
    if (!value)
        return fallback;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0.0;
    if (value->is_string()) {
        const QString t = QString::fromStdString(value->get<std::string>()).trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes") ||
            t == QLatin1String("on"))
            return true;
        if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no") ||
            t == QLatin1String("off"))
            return false;
    }
    return fallback;
}

QString BoardConfigAccessor::readText(const Json *value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    // Other types become their JSON text: 123 gives "123". A proxy written as a map comes out as
    // "{...}", which apiProxyNodeYaml then recognises. Strings are returned untrimmed, so callers
    // trim where it matters.
    return QString::fromStdString(value->dump());
}

QString BoardConfigAccessor::sanitizeProxyUrl(const QString &text)
{
    QString out;
    for (const QChar c : text.trimmed()) {
        const char16_t u = c.unicode();
        // Soft hyphen, zero-width characters, direction marks, word joiner and byte order mark:
        // invisible in copied text, yet enough to make the prefix tests in apiProxyUrl and
        // apiProxyNodeYaml fail. Ordinary spaces inside the text stay.
        if (u == 0x00AD || (u >= 0x200B && u <= 0x200F) || u == 0x2060 || u == 0xFEFF)
            continue;
        out += c;
    }
    return out;
}

} // namespace vesk::account
