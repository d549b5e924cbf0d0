/*
 * Swaps the server address of the nodes in a configuration for one chosen entry host, and keeps
 * track of which host is chosen. Offered lines come in as JSON, are checked by NodeLine::fromJson
 * and reduced to one per host by parseNodeLines. NodeLineNotifier holds the selection as its state
 * and mirrors it as text in the preferences. applyNodeLine rewrites the nodes, first saving the
 * old server name in the fields that TLS, HTTP or a plugin read, because it is lost once the
 * address is replaced.
 */
#include "state/node_line.h"

#include "log/common_print.h"
#include "state/global_state.h"
#include "state/preferences.h"

#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>

namespace vesk {

namespace {

const QRegularExpression &ipv4Pattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$)"));
    return re;
}

// Two or more labels of 1 to 63 characters, 253 in all, with no hyphen at either end of a label.
// The last label must hold a letter, so "1.2.3" is no domain. Only lower case matches, so the text
// has to be lowered beforehand.
const QRegularExpression &domainPattern()
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(?=.{1,253}$)(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?=[a-z0-9-]*[a-z])[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$)"));
    return re;
}

// A member as text: texts as they are, none as the empty text, anything else in its JSON form.
QString textOf(const Json *value)
{
    if (!value || value->is_null()) {
        return QString();
    }
    if (value->is_string()) {
        return json::toQString(*value);
    }
    return json::dumpString(*value);
}

// The pointer leads into the object itself. It is null for a missing member and for a value that
// is no map, which textOf and isBlank both accept, so lookups need no check of their own.
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// None, or a text that is empty once trimmed. A value of another kind is not blank.
bool isBlank(const Json *value)
{
    return !value || value->is_null() || (value->is_string() && json::toQString(*value).trimmed().isEmpty());
}

// The member as a map, created (or replaced, when it is not a map) as needed.
Json &ensureMap(Json &object, const char *key)
{
    Json &slot = object[key];
    if (!slot.is_object()) {
        slot = Json::object();
    }
    return slot;
}

// The name of the first header that is "host" in any case, if any.
std::optional<std::string> hostHeader(const Json &headers)
{
    for (const auto &[name, value] : headers.items()) {
        if (QString::fromStdString(name).compare(QLatin1String("host"), Qt::CaseInsensitive) == 0) {
            // Returned as spelled, so that a caller can fill an existing "HOST" in place instead
            // of adding a second header beside it.
            return name;
        }
    }
    return std::nullopt;
}

// The field that carries the TLS server name depends on the protocol; null means that the type has
// none handled here. Types are compared in lower case, as applyNodeLine passes them.
const char *serverNameMember(const QString &type)
{
    static const QStringList servername{QStringLiteral("vmess"), QStringLiteral("vless")};
    static const QStringList sni{QStringLiteral("trojan"), QStringLiteral("hysteria"), QStringLiteral("hysteria2"),
                                 QStringLiteral("tuic"),   QStringLiteral("anytls"),   QStringLiteral("http")};
    if (servername.contains(type)) {
        return "servername";
    }
    if (sni.contains(type)) {
        return "sni";
    }
    return nullptr;
}

// Fills the members through which the far end recognises the node, where they are missing; never overwrites.
void keepIdentity(Json &node, const QString &type, const QString &serverName)
{
    const Json name(serverName);
    if (const char *key = serverNameMember(type); key && isBlank(member(node, key))) {
        const Json *tls = member(node, "tls");
        // An http node gets the name only when its "tls" is literally true; the other types get it
        // whatever "tls" says.
        if (type != QLatin1String("http") || (tls && tls->is_boolean() && tls->get<bool>())) {
            node[key] = name;
        }
    }

    const QString network = textOf(member(node, "network")).toLower();
    if (network == QLatin1String("ws")) {
        Json &headers = ensureMap(ensureMap(node, "ws-opts"), "headers");
        // A host header that is present but blank is filled under its own spelling; one with a
        // value stays.
        if (const auto existing = hostHeader(headers)) {
            if (isBlank(&headers[*existing])) {
                headers[*existing] = name;
            }
        } else {
            headers["Host"] = name;
        }
    } else if (network == QLatin1String("h2")) {
        Json &opts = ensureMap(node, "h2-opts");
        const Json *host = member(opts, "host");
        // For h2 the host is a list, so an empty list counts as missing too.
        if (isBlank(host) || (host->is_array() && host->empty())) {
            opts["host"] = Json::array({name});
        }
    } else if (network == QLatin1String("http")) {
        Json &headers = ensureMap(ensureMap(node, "http-opts"), "headers");
        // Header values are lists for this transport, and a host header that is already there is
        // left as it is.
        if (!hostHeader(headers)) {
            headers["Host"] = Json::array({name});
        }
    }

    if (type == QLatin1String("ss")) {
        static const QStringList plugins{QStringLiteral("shadow-tls"), QStringLiteral("v2ray-plugin"),
                                         QStringLiteral("obfs"), QStringLiteral("gost-plugin")};
        if (plugins.contains(textOf(member(node, "plugin")).toLower())) {
            // The options map is created if the plugin has none, since the host must be written
            // somewhere.
            Json &opts = ensureMap(node, "plugin-opts");
            if (isBlank(member(opts, "host"))) {
                opts["host"] = name;
            }
        }
    } else if (type == QLatin1String("snell")) {
        auto opts = node.find("obfs-opts");
        if (opts != node.end() && opts->is_object() && isBlank(member(*opts, "host")) &&
            !isBlank(member(*opts, "mode"))) {
            (*opts)["host"] = name;
        }
    } else if (type == QLatin1String("ssr")) {
        // A substring test, so every obfs name with "tls" in it qualifies.
        if (textOf(member(node, "obfs")).toLower().contains(QLatin1String("tls")) &&
            isBlank(member(node, "obfs-param"))) {
            node["obfs-param"] = name;
        }
    }
}

} // namespace

Json NodeLine::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    j["host"] = host;
    return j;
}

QString NodeLine::encode() const
{
    return json::dumpString(toJson());
}

QString NodeLine::toString() const
{
    return QStringLiteral("NodeLine(%1 → %2)").arg(name, host);
}

std::optional<NodeLine> NodeLine::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    QString name = textOf(member(value, "name")).trimmed();
    // Counted in code points, not UTF-16 units, so the cut cannot split a surrogate pair: 40 emoji
    // become 32, which still take 64 QChars.
    const QList<uint> codePoints = name.toUcs4();
    if (codePoints.size() > maxNameLength) {
        name = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), maxNameLength);
    }
    const QString host = textOf(member(value, "host")).trimmed().toLower();
    // The host is checked after lowering because the domain pattern knows lower case only.
    if (name.isEmpty() || !isValidLineHost(host)) {
        return std::nullopt;
    }
    return NodeLine{name, host};
}

// Empty text is how NodeLineNotifier::store records "no line", so it gives none without being
// parsed.
std::optional<NodeLine> NodeLine::decode(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const auto document = json::parse(*text);
    return document ? fromJson(*document) : std::nullopt;
}

// Hashes the same two fields that operator== compares, so equal lines get equal hashes.
size_t qHash(const NodeLine &line, size_t seed)
{
    return qHashMulti(seed, line.name, line.host);
}

QList<NodeLine> parseNodeLines(const Json &value)
{
    constexpr int maxLines = 20;
    QList<NodeLine> lines;
    if (!value.is_array()) {
        return lines;
    }
    for (const Json &item : value) {
        auto line = NodeLine::fromJson(item);
        // The first line with a given host wins, and rejected or repeated entries do not count
        // towards the limit. reconcile relies on the host to identify a line.
        if (!line || std::any_of(lines.begin(), lines.end(), [&](const NodeLine &l) { return l.host == line->host; })) {
            continue;
        }
        lines.append(std::move(*line));
        if (lines.size() == maxLines) {
            break;
        }
    }
    return lines;
}

int applyNodeLine(Json &config, const NodeLine &line, const std::function<bool(const Json &node)> &skip)
{
    if (!config.is_object()) {
        return 0;
    }
    const auto proxies = config.find("proxies");
    if (proxies == config.end() || !proxies->is_array()) {
        return 0;
    }
    int count = 0;
    for (Json &node : *proxies) {
        // An empty `skip` function selects nothing; calling it unchecked would throw.
        if (!node.is_object() || (skip && skip(node))) {
            continue;
        }
        const QString type = textOf(member(node, "type")).toLower();
        const QString server = textOf(member(node, "server")).trimmed();
        if (type == QLatin1String("wireguard") || server.isEmpty()) {
            continue;
        }
        // Must come before the server is overwritten. With the line "b.example.net", a vless node
        // at "a.example.com" gets servername "a.example.com" and then server "b.example.net". An
        // IP address is no name to keep, and a server equal to the line's host loses nothing.
        if (!isIpLiteral(server) && server.toLower() != line.host) {
            keepIdentity(node, type, server);
        }
        node["server"] = line.host;
        ++count;
    }
    return count;
}

bool isIpLiteral(const QString &text)
{
    // Digits and dots alone are judged by the strict pattern and never reach QHostAddress. Empty
    // text lands here too, and the pattern refuses it.
    const bool dottedOnly = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() || c == u'.'; });
    if (dottedOnly) {
        return ipv4Pattern().match(text).hasMatch();
    }
    if (!text.contains(u':') || text.contains(u'%')) {
        return false;
    }
    QHostAddress address;
    if (!address.setAddress(text)) {
        return false;
    }
    const QString tail = text.mid(text.lastIndexOf(u':') + 1);
    return !tail.contains(u'.') || ipv4Pattern().match(tail).hasMatch();
}

bool isValidLineHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253 || host.contains(u' ') || host.contains(u'@') || host.contains(u'/')) {
        return false;
    }
    // Tested before the colon check below, which would otherwise refuse every IPv6 address. A
    // colon left after this, as in "a.example:443", belongs to no acceptable host.
    if (isIpLiteral(host)) {
        return true;
    }
    if (host.contains(u':')) {
        return false;
    }
    return domainPattern().match(host).hasMatch();
}

// ---- NodeLineNotifier

std::optional<NodeLine> NodeLineNotifier::storedSelection()
{
    PreferencesStore *prefs = Preferences::instance().store();
    return prefs ? NodeLine::decode(prefs->getString(QString::fromLatin1(preferenceKey))) : std::nullopt;
}

// No line is written as empty text rather than by removing the key; decode reads both as none.
void NodeLineNotifier::store(const std::optional<NodeLine> &line)
{
    if (PreferencesStore *prefs = Preferences::instance().store()) {
        prefs->setString(QString::fromLatin1(preferenceKey), line ? line->encode() : QString());
    }
}

std::optional<NodeLine> NodeLineNotifier::build()
{
    // The preferences are in memory once open, so the stored line is the state from the start.
    return storedSelection();
}

Task<std::optional<NodeLine>> NodeLineNotifier::readSelected()
{
    co_return storedSelection();
}

Task<void> NodeLineNotifier::select(std::optional<NodeLine> line)
{
    // Choosing the current line again does nothing, which spares a needless new run of the
    // profile.
    if (line == state()) {
        co_return;
    }
    setState(line);
    // Stored before the profile is applied, because the setup pipeline takes the line from the
    // preferences through readSelected, not from this state.
    store(line);
    commonPrint().log(
        QStringLiteral("[node_line] 切换线路 → %1,重新套用订阅").arg(line ? line->name : QStringLiteral("默认")));
    if (AppControllerInterface *controller = globalState().appController()) {
        controller->applyProfileInBackground(true);
    }
}

Task<void> NodeLineNotifier::reconcile(QList<NodeLine> offered)
{
    const std::optional<NodeLine> current = state();
    if (!current) {
        co_return;
    }
    // Matched by host alone, so a line that was only renamed is still found. An empty offer
    // matches nothing and leads to the default line.
    const auto found =
        std::find_if(offered.begin(), offered.end(), [&](const NodeLine &l) { return l.host == current->host; });
    if (found == offered.end()) {
        commonPrint().log(
            QStringLiteral("[node_line] 选中的线路「%1」已不在 OSS 列表,回落默认线路").arg(current->name));
        co_await select(std::nullopt);
        co_return;
    }
    // With equal hosts only the name can differ. The nodes' addresses stay the same, so state and
    // storage are updated without going through select, which would apply the profile again.
    if (*found != *current) {
        setState(*found);
        store(*found);
    }
}

const NotifierProvider<NodeLineNotifier> nodeLineProvider;

} // namespace vesk
