#include "account/features/proxy_chain/share_link_parser.h"

#include "account/features/proxy_chain/proxy_chain_checks.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringDecoder>
#include <QStringList>

#include <exception>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace vesk::account {
namespace {

// Raised by the readers for a link they cannot read; parse() turns it into "no node".
class BadLink : public std::runtime_error {
public:
    explicit BadLink(const char *why) : std::runtime_error(why) {}
};

struct UserHostPort {
    QString server;
    int port = 0;
    std::optional<QString> username;
    std::optional<QString> password;
};

using Query = QList<QPair<QString, QString>>;

std::string str(const QString &text)
{
    return text.toStdString();
}

QString afterScheme(const QString &link)
{
    return link.mid(link.indexOf(QStringLiteral("://")) + 3);
}

QString bare(const QString &link)
{
    const QString rest = afterScheme(link);
    const qsizetype hash = rest.indexOf(u'#');
    return hash < 0 ? rest : rest.left(hash);
}

QString dec(const QString &text)
{
    return ShareLinkParser::decodePercent(text).value_or(text);
}

QString nodeName(const QString &link, const QString &fallback)
{
    const qsizetype hash = link.indexOf(u'#');
    if (hash < 0) {
        return fallback;
    }
    const QString name = dec(link.mid(hash + 1)).trimmed();
    return name.isEmpty() ? fallback : name;
}

QString b64(const QString &text)
{
    const auto decoded = ShareLinkParser::decodeBase64(text);
    if (!decoded) {
        throw BadLink("not base64");
    }
    return *decoded;
}

int parsePort(const QString &text)
{
    if (text.isEmpty() || text.size() > 9) {
        throw BadLink("port");
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            throw BadLink("port");
        }
    }
    return text.toInt();
}

// "host:port", "[v6]:port" or, with a default port, either without its port. The authority ends at the first "/":
// what follows is a path (hysteria2 links often carry one) that no reader uses.
std::pair<QString, int> hostPort(const QString &part, std::optional<int> defaultPort = std::nullopt)
{
    QString text = part.trimmed();
    if (const qsizetype slash = text.indexOf(u'/'); slash >= 0) {
        text.truncate(slash);
    }
    const auto portOf = [&](const QString &port) {
        return port.isEmpty() && defaultPort ? *defaultPort : parsePort(port);
    };
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            throw BadLink("unclosed bracket");
        }
        QString port = text.mid(close + 1);
        if (port.startsWith(u':')) {
            port.remove(0, 1);
        }
        return {text.mid(1, close - 1), portOf(port)};
    }
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0) {
        if (!defaultPort) {
            throw BadLink("no port");
        }
        return {text, *defaultPort};
    }
    return {text.left(colon), portOf(text.mid(colon + 1))};
}

// The text before the first "?" and the query after it.
std::pair<QString, QString> splitQuery(const QString &text)
{
    const qsizetype question = text.indexOf(u'?');
    return question < 0 ? std::pair{text, QString()} : std::pair{text.left(question), text.mid(question + 1)};
}

Query parseQuery(const QString &query, bool plusIsSpace = true)
{
    Query result;
    for (const QString &pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        const QString key = equals < 0 ? pair : pair.left(equals);
        const QString value = equals < 0 ? QString() : pair.mid(equals + 1);
        auto decode = [plusIsSpace](const QString &raw) {
            return ShareLinkParser::decodePercent(raw, plusIsSpace).value_or(raw);
        };
        result.append({decode(key), decode(value)});
    }
    return result;
}

// The first value of a key, or nothing.
std::optional<QString> param(const Query &query, const QString &key)
{
    for (const auto &[name, value] : query) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

QString paramOr(const Query &query, const QString &key, const QString &fallback = QString())
{
    return param(query, key).value_or(fallback);
}

// Sets the key only for a non-empty text.
void putIfPresent(Json &node, const char *key, const std::optional<QString> &value)
{
    if (value && !value->isEmpty()) {
        node[key] = str(*value);
    }
}

bool truthy(const std::optional<QString> &value)
{
    return value && (*value == u"1" || *value == u"true" || *value == u"tls" || *value == u"reality");
}

Json startNode(const QString &name, const char *type, const QString &server, int port)
{
    Json node = Json::object();
    node["name"] = str(name);
    node["type"] = type;
    node["server"] = str(server);
    node["port"] = port;
    return node;
}

// "user:password@host:port", with the user part possibly in base64.
UserHostPort userHostPort(const QString &link)
{
    const QString head = splitQuery(bare(link)).first;
    UserHostPort result;
    QString hostPart = head;
    const qsizetype at = head.lastIndexOf(u'@');
    if (at >= 0) {
        QString user = head.left(at);
        hostPart = head.mid(at + 1);
        if (!user.contains(u':')) {
            if (const auto decoded = ShareLinkParser::decodeBase64(user); decoded && decoded->contains(u':')) {
                user = *decoded;
            }
        }
        const qsizetype colon = user.indexOf(u':');
        if (colon < 0) {
            const QString name = dec(user);
            if (!name.isEmpty()) {
                result.username = name;
            }
        } else {
            result.username = dec(user.left(colon));
            result.password = dec(user.mid(colon + 1));
        }
    }
    std::tie(result.server, result.port) = hostPort(hostPart);
    return result;
}

void putCredentials(Json &node, const UserHostPort &uhp)
{
    if (uhp.username) {
        node["username"] = str(*uhp.username);
    }
    if (uhp.password) {
        node["password"] = str(*uhp.password);
    }
}

Json readSocks(const QString &link)
{
    const UserHostPort uhp = userHostPort(link);
    Json node = startNode(nodeName(link, QStringLiteral("SOCKS5 ") + uhp.server), "socks5", uhp.server, uhp.port);
    node["udp"] = true;
    putCredentials(node, uhp);
    return node;
}

Json readHttp(const QString &link, bool https)
{
    const UserHostPort uhp = userHostPort(link);
    Json node = startNode(nodeName(link, QStringLiteral("HTTP ") + uhp.server), "http", uhp.server, uhp.port);
    if (https) {
        node["tls"] = true;
    }
    putCredentials(node, uhp);
    return node;
}

// The part before the last at sign, and the host part after it.
std::pair<QString, QString> splitAt(const QString &body)
{
    const qsizetype at = body.lastIndexOf(u'@');
    if (at < 0) {
        throw BadLink("no at sign");
    }
    return {body.left(at), body.mid(at + 1)};
}

// A URL-shaped link: the user part (as written), server, port and query. The user part ends at the last at sign
// before the query, so a password or an id that contains an unencoded "@" keeps it, and an "@" inside a query value
// is no separator.
struct LinkParts {
    QString user;
    QString server;
    int port = 0;
    Query query;
};

LinkParts linkParts(const QString &link, std::optional<int> defaultPort = std::nullopt)
{
    const auto [head, query] = splitQuery(bare(link));
    const auto [user, host] = splitAt(head);
    LinkParts parts;
    parts.user = user;
    std::tie(parts.server, parts.port) = hostPort(host, defaultPort);
    parts.query = parseQuery(query);
    return parts;
}

// A comma-separated parameter ("h2,http/1.1") as a list without blank items; nothing when none is left.
std::optional<Json> listOf(const QString &text)
{
    QStringList items;
    for (const QString &item : text.split(u',')) {
        if (const QString trimmed = item.trimmed(); !trimmed.isEmpty()) {
            items << trimmed;
        }
    }
    return items.isEmpty() ? std::nullopt : std::optional<Json>(json::fromStrings(items));
}

void putListIfPresent(Json &node, const char *key, const std::optional<QString> &value)
{
    if (value) {
        if (auto list = listOf(*value)) {
            node[key] = std::move(*list);
        }
    }
}

// What a link says about its transport, in the names of the core's options.
struct Transport {
    QString network; // lower-cased; empty when the link names none
    QString headerType;
    QString host;
    QString path;
    QString serviceName;
    QString method;
};

// Writes "network" and the options of its transport. A tcp transport with the HTTP header type is the core's "http"
// network; the "http" transport of the share-link formats is HTTP/2, the core's "h2". The header type only means
// something for tcp: over ws or grpc it is ignored rather than turning the node into an HTTP one.
void putTransport(Json &node, const Transport &transport)
{
    QString network = transport.network;
    if (network == u"tcp" && transport.headerType == u"http") {
        network = QStringLiteral("http");
    } else if (network == u"http") {
        network = QStringLiteral("h2");
    }
    node["network"] = str(network);
    const QString path = transport.path.isEmpty() ? QStringLiteral("/") : transport.path;
    if (network == u"ws") {
        Json ws = Json::object();
        ws["path"] = str(path);
        Json headers = Json::object();
        putIfPresent(headers, "Host", transport.host);
        ws["headers"] = headers;
        node["ws-opts"] = ws;
    } else if (network == u"grpc") {
        node["grpc-opts"] = {{"grpc-service-name", str(transport.serviceName)}};
    } else if (network == u"http") {
        Json http = Json::object();
        putIfPresent(http, "method", transport.method);
        http["path"] = json::fromStrings({path});
        Json headers = Json::object();
        if (auto hosts = listOf(transport.host)) {
            headers["Host"] = std::move(*hosts);
        }
        http["headers"] = headers;
        node["http-opts"] = http;
    } else if (network == u"h2") {
        Json h2 = Json::object();
        if (auto hosts = listOf(transport.host)) {
            h2["host"] = std::move(*hosts);
        }
        h2["path"] = str(path);
        node["h2-opts"] = h2;
    }
}

Transport queryTransport(const Query &params, const QString &fallbackNetwork)
{
    Transport transport;
    transport.network = paramOr(params, QStringLiteral("type"), fallbackNetwork).toLower();
    transport.headerType = paramOr(params, QStringLiteral("headerType")).toLower();
    transport.host = paramOr(params, QStringLiteral("host"));
    transport.path = paramOr(params, QStringLiteral("path"));
    transport.serviceName = paramOr(params, QStringLiteral("serviceName"));
    transport.method = paramOr(params, QStringLiteral("method"));
    return transport;
}

Json readTrojan(const QString &link)
{
    const LinkParts parts = linkParts(link);
    const Query &params = parts.query;
    Json node = startNode(nodeName(link, QStringLiteral("Trojan ") + parts.server), "trojan", parts.server, parts.port);
    node["password"] = str(dec(parts.user));
    node["udp"] = true;
    putIfPresent(node, "sni", param(params, QStringLiteral("sni")));
    if (truthy(param(params, QStringLiteral("allowInsecure")))) {
        // Only this node skips the check: the user asked for it on this link alone.
        node["skip-cert-verify"] = true;
    }
    // Unlike the core's own reader, no fingerprint is invented for a link that names none.
    putIfPresent(node, "client-fingerprint", param(params, QStringLiteral("fp")));
    putListIfPresent(node, "alpn", param(params, QStringLiteral("alpn")));
    // Trojan runs over plain TLS, ws or grpc; a link without "type" keeps the core's default.
    if (param(params, QStringLiteral("type"))) {
        putTransport(node, queryTransport(params, QString()));
    }
    return node;
}

Json readHysteria2(const QString &link)
{
    // The scheme's default port is 443. A link without an auth part is still refused, although the core takes it:
    // no server of this protocol lets a client in without one.
    const LinkParts parts = linkParts(link, 443);
    const Query &params = parts.query;
    Json node =
        startNode(nodeName(link, QStringLiteral("Hysteria2 ") + parts.server), "hysteria2", parts.server, parts.port);
    // Decoded, unlike the core, which hands the auth part on with its percent escapes.
    node["password"] = str(dec(parts.user));
    for (const char *key : {"sni", "obfs", "obfs-password", "up", "down"}) {
        putIfPresent(node, key, param(params, QString::fromLatin1(key)));
    }
    if (truthy(param(params, QStringLiteral("insecure")))) {
        node["skip-cert-verify"] = true;
    }
    putListIfPresent(node, "alpn", param(params, QStringLiteral("alpn")));
    if (const auto pin = param(params, QStringLiteral("pinSHA256")); pin && !pin->isEmpty()) {
        // A pin that cannot be honoured refuses the link: with "insecure" set, the node would verify nothing.
        if (!isSha256Pin(*pin)) {
            throw BadLink("pinSHA256");
        }
        node["fingerprint"] = str(*pin);
    }
    return node;
}

Json readTuic(const QString &link)
{
    const LinkParts parts = linkParts(link);
    const Query &params = parts.query;
    const qsizetype colon = parts.user.indexOf(u':');
    Json node = startNode(nodeName(link, QStringLiteral("TUIC ") + parts.server), "tuic", parts.server, parts.port);
    // Decoded like the vless id: a generator that percent-encodes one does so here too, and a plain UUID is unchanged.
    node["uuid"] = str(dec(colon < 0 ? parts.user : parts.user.left(colon)));
    node["password"] = str(colon < 0 ? QString() : dec(parts.user.mid(colon + 1)));
    node["udp"] = true;
    putIfPresent(node, "sni", param(params, QStringLiteral("sni")));
    putIfPresent(node, "congestion-controller", param(params, QStringLiteral("congestion_control")));
    putIfPresent(node, "udp-relay-mode", param(params, QStringLiteral("udp_relay_mode")));
    putListIfPresent(node, "alpn", param(params, QStringLiteral("alpn")));
    return node;
}

// The URL form that vless and vmess share: "id@host:port?type=…&security=…#name".
Json readVShare(const QString &link, bool vmess)
{
    const LinkParts parts = linkParts(link);
    const Query &params = parts.query;
    const QString security = paramOr(params, QStringLiteral("security")).toLower();
    const bool tls = security == u"tls" || security == u"reality";
    Json node =
        vmess ? startNode(nodeName(link, QStringLiteral("VMess ") + parts.server), "vmess", parts.server, parts.port)
              : startNode(nodeName(link, QStringLiteral("VLESS ") + parts.server), "vless", parts.server, parts.port);
    // Generators percent-encode ids that are not UUIDs (the core hashes those into one); the server expects the text.
    node["uuid"] = str(dec(parts.user));
    if (vmess) {
        node["alterId"] = 0;
        node["cipher"] = str(paramOr(params, QStringLiteral("encryption"), QStringLiteral("auto")));
    }
    node["udp"] = true;
    node["network"] = "tcp"; // its place in the node; putTransport writes the value
    if (!vmess) {
        putIfPresent(node, "flow", param(params, QStringLiteral("flow")));
    }
    if (tls) {
        node["tls"] = true;
        putIfPresent(node, "servername", param(params, QStringLiteral("sni")));
    }
    putIfPresent(node, "client-fingerprint", param(params, QStringLiteral("fp")));
    if (tls) {
        putListIfPresent(node, "alpn", param(params, QStringLiteral("alpn")));
    }
    if (!vmess && security == u"reality") {
        Json reality = Json::object();
        putIfPresent(reality, "public-key", param(params, QStringLiteral("pbk")));
        putIfPresent(reality, "short-id", param(params, QStringLiteral("sid")));
        node["reality-opts"] = reality;
    }
    putTransport(node, queryTransport(params, QStringLiteral("tcp")));
    return node;
}

// A field of the vmess document as text; absent or null is empty. Generators write numbers and flags as JSON numbers
// and booleans, so those count in their text form; an array or an object is no value of any field and refuses the
// link (writing it out as text would also recurse once per level of nesting).
QString field(const Json &document, const char *key)
{
    const auto it = document.find(key);
    if (it == document.end() || it->is_null()) {
        return {};
    }
    if (it->is_string()) {
        return json::toQString(*it);
    }
    if (it->is_structured()) {
        throw BadLink("vmess field");
    }
    return json::dumpString(*it);
}

int intOr(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

Json readVmess(const QString &link)
{
    // Base64 has no at sign: a link with one is the URL form.
    if (bare(link).contains(u'@')) {
        return readVShare(link, true);
    }
    const auto parsed = json::parse(b64(afterScheme(link)));
    if (!parsed || !parsed->is_object()) {
        throw BadLink("vmess document");
    }
    const Json &doc = *parsed;
    const QString tlsText = field(doc, "tls");
    const auto tlsValue = doc.find("tls");
    const bool tls = (tlsValue != doc.end() && *tlsValue == true) || tlsText == u"tls" || tlsText == u"reality";
    const QString net = field(doc, "net").toLower();
    const QString sni = field(doc, "sni");
    const QString serverName = sni.isEmpty() ? field(doc, "host") : sni;
    const QString ps = field(doc, "ps");
    const QString server = field(doc, "add");

    Json node = startNode(ps.isEmpty() ? QStringLiteral("VMess ") + server : ps, "vmess", server,
                          intOr(field(doc, "port"), 443));
    node["uuid"] = str(field(doc, "id"));
    node["alterId"] = intOr(field(doc, "aid"), 0);
    const QString cipher = field(doc, "scy");
    node["cipher"] = str(cipher.isEmpty() ? QStringLiteral("auto") : cipher);
    node["udp"] = true;
    node["network"] = "tcp"; // its place in the node; putTransport writes the value
    if (tls) {
        node["tls"] = true;
        putIfPresent(node, "servername", serverName);
        putListIfPresent(node, "alpn", field(doc, "alpn"));
    }
    // The document's "type" is the header type; grpc keeps its service name in "path".
    Transport transport;
    transport.network = net.isEmpty() ? QStringLiteral("tcp") : net;
    transport.headerType = field(doc, "type").toLower();
    transport.host = field(doc, "host");
    transport.path = field(doc, "path");
    transport.serviceName = transport.path;
    putTransport(node, transport);
    return node;
}

// "ssr://" and the base64 of "host:port:protocol:method:obfs:base64(password)/?obfsparam=…&protoparam=…&remarks=…",
// every parameter value base64 as well.
Json readSsr(const QString &link)
{
    QString body = b64(bare(link));
    QString query;
    if (const qsizetype question = body.indexOf(u'?'); question >= 0) {
        query = body.mid(question + 1);
        body.truncate(question);
    }
    while (body.endsWith(u'/')) {
        body.chop(1);
    }
    // The five fields after the host are taken from the right, so an IPv6 host keeps its colons (the core refuses
    // those links).
    QStringList fields = body.split(u':');
    if (fields.size() < 6) {
        throw BadLink("ssr fields");
    }
    const QString passwordText = fields.takeLast();
    const QString obfs = fields.takeLast();
    const QString method = fields.takeLast();
    const QString protocol = fields.takeLast();
    const QString port = fields.takeLast();
    QString server = fields.join(u':');
    if (server.startsWith(u'[') && server.endsWith(u']')) {
        server = server.mid(1, server.size() - 2);
    }
    if (server.isEmpty()) {
        throw BadLink("ssr host");
    }
    // Values are base64 of either alphabet: "+" is a digit here, not a space.
    const Query params = parseQuery(query, false);
    const auto decoded = [&params](const char *key) -> std::optional<QString> {
        const auto value = param(params, QString::fromLatin1(key));
        return value ? ShareLinkParser::decodeBase64(*value) : std::nullopt;
    };
    const QString remarks = decoded("remarks").value_or(QString()).trimmed();
    Json node =
        startNode(remarks.isEmpty() ? QStringLiteral("SSR ") + server : remarks, "ssr", server, parsePort(port));
    node["cipher"] = str(method);
    node["password"] = str(b64(passwordText));
    node["obfs"] = str(obfs);
    node["protocol"] = str(protocol);
    node["udp"] = true;
    putIfPresent(node, "obfs-param", decoded("obfsparam"));
    // Decoded like every other parameter; the core passes this one on still encoded.
    putIfPresent(node, "protocol-param", decoded("protoparam"));
    return node;
}

// The "plugin" parameter: "name;key=value;tls" with the SIP003 spellings of the core's options.
void putSsPlugin(Json &node, const QString &link)
{
    const qsizetype question = link.indexOf(u'?');
    if (question < 0) {
        return;
    }
    QString query = link.mid(question + 1);
    if (const qsizetype hash = query.indexOf(u'#'); hash >= 0) {
        query.truncate(hash);
    }
    const auto plugin = param(parseQuery(query), QStringLiteral("plugin"));
    if (!plugin) {
        return;
    }
    const QStringList parts = plugin->split(u';');
    QString name = parts.first();
    name.remove(QStringLiteral("-local"));
    node["plugin"] = str(name);
    Json options = Json::object();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts[i];
        const qsizetype equals = part.indexOf(u'=');
        if (equals > 0) {
            QString key = part.left(equals);
            if (key == u"obfs") {
                key = QStringLiteral("mode");
            } else if (key == u"obfs-host") {
                key = QStringLiteral("host");
            }
            options[str(key)] = str(part.mid(equals + 1));
        } else if (part.trimmed() == u"tls") {
            options["tls"] = true;
        }
    }
    if (name == u"v2ray-plugin") {
        const auto mode = options.find("mode");
        if (mode == options.end() || (mode->is_string() && mode->get_ref<const std::string &>().empty())) {
            options["mode"] = "websocket";
        }
    }
    if (!options.empty()) {
        node["plugin-opts"] = options;
    }
}

Json readSs(const QString &link)
{
    const QString body = bare(link);
    QString userInfo;
    QString hostPart;
    if (const qsizetype at = body.lastIndexOf(u'@'); at >= 0) {
        const QString user = body.left(at);
        userInfo = user.contains(u'%') || user.startsWith(QStringLiteral("2022-")) ? dec(user) : b64(user);
        hostPart = body.mid(at + 1);
        hostPart = splitQuery(hostPart).first;
        if (const qsizetype hash = hostPart.indexOf(u'#'); hash >= 0) {
            hostPart.truncate(hash);
        }
        if (hostPart.endsWith(u'/')) {
            hostPart.chop(1);
        }
    } else {
        std::tie(userInfo, hostPart) = splitAt(b64(body));
    }
    const qsizetype colon = userInfo.indexOf(u':');
    if (colon < 0) {
        throw BadLink("no cipher");
    }
    const auto [server, port] = hostPort(hostPart);
    Json node = startNode(nodeName(link, QStringLiteral("SS ") + server), "ss", server, port);
    node["cipher"] = str(userInfo.left(colon));
    node["password"] = str(userInfo.mid(colon + 1));
    node["udp"] = true;
    putSsPlugin(node, link);
    return node;
}

} // namespace

std::optional<QString> ShareLinkParser::decodeBase64(const QString &text)
{
    QString normalized = text;
    normalized.replace(u'-', u'+').replace(u'_', u'/');
    normalized = normalized.trimmed();
    while (normalized.size() % 4 != 0) {
        normalized += u'=';
    }
    for (const QChar c : normalized) {
        if (c.unicode() > 127) {
            return std::nullopt;
        }
    }
    const auto decoded = QByteArray::fromBase64Encoding(normalized.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    // Malformed sequences become U+FFFD instead of failing the link.
    return QString::fromUtf8(decoded.decoded);
}

std::optional<QString> ShareLinkParser::decodePercent(const QString &text, bool plusIsSpace)
{
    if (!text.contains(u'%') && !(plusIsSpace && text.contains(u'+'))) {
        return text;
    }
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '%') {
            const auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') {
                    return h - '0';
                }
                if (h >= 'a' && h <= 'f') {
                    return h - 'a' + 10;
                }
                if (h >= 'A' && h <= 'F') {
                    return h - 'A' + 10;
                }
                return -1;
            };
            const int high = i + 1 < utf8.size() ? hex(utf8[i + 1]) : -1;
            const int low = i + 2 < utf8.size() ? hex(utf8[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            bytes.append(char(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            bytes.append(' ');
        } else {
            bytes.append(c);
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return result;
}

std::optional<Json> ShareLinkParser::parse(const QString &input)
{
    const QString link = input.trimmed();
    const qsizetype separator = link.indexOf(QStringLiteral("://"));
    if (link.isEmpty() || separator < 0) {
        return std::nullopt;
    }
    const QString scheme = link.left(separator).toLower();
    try {
        if (scheme == u"ss") {
            return readSs(link);
        }
        if (scheme == u"vmess") {
            return readVmess(link);
        }
        if (scheme == u"vless") {
            return readVShare(link, false);
        }
        if (scheme == u"ssr") {
            return readSsr(link);
        }
        if (scheme == u"trojan") {
            return readTrojan(link);
        }
        if (scheme == u"hysteria2" || scheme == u"hy2") {
            return readHysteria2(link);
        }
        if (scheme == u"tuic") {
            return readTuic(link);
        }
        if (scheme == u"socks5" || scheme == u"socks") {
            return readSocks(link);
        }
        if (scheme == u"http" || scheme == u"https") {
            return readHttp(link, scheme == u"https");
        }
    } catch (const std::exception &) {
        // A link that cannot be read is simply not a node; the caller counts what was accepted.
    }
    return std::nullopt;
}

namespace {

// A subscription body as providers serve it and users copy it: the base64 of the link lines, possibly wrapped. The
// decoded lines, or nothing when the text is something else (links, or base64 that holds none).
std::optional<QString> subscriptionBody(const QString &text)
{
    if (text.contains(QStringLiteral("://"))) {
        return std::nullopt;
    }
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace()) {
            compact += c;
        }
    }
    if (compact.isEmpty()) {
        return std::nullopt;
    }
    auto decoded = ShareLinkParser::decodeBase64(compact);
    if (!decoded || !decoded->contains(QStringLiteral("://"))) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace

std::vector<Json> ShareLinkParser::parseMany(const QString &pasted)
{
    const std::optional<QString> body = subscriptionBody(pasted);
    const QString &text = body ? *body : pasted;
    std::vector<Json> nodes;
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        const QString line = text.mid(start, end - start).trimmed();
        if (!line.isEmpty()) {
            if (auto node = parse(line)) {
                nodes.push_back(std::move(*node));
            }
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            flush(i);
            start = i + 1;
        }
    }
    flush(text.size());
    return nodes;
}

} // namespace vesk::account
