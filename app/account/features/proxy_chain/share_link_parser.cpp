#include "account/features/proxy_chain/share_link_parser.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringDecoder>
#include <QStringList>

#include <exception>
#include <stdexcept>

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

std::pair<QString, int> hostPort(const QString &part)
{
    QString text = part.trimmed();
    while (text.endsWith(u'/')) {
        text.chop(1);
    }
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            throw BadLink("unclosed bracket");
        }
        QString port = text.mid(close + 1);
        if (port.startsWith(u':')) {
            port.remove(0, 1);
        }
        return {text.mid(1, close - 1), parsePort(port)};
    }
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0) {
        throw BadLink("no port");
    }
    return {text.left(colon), parsePort(text.mid(colon + 1))};
}

// The text before the first "?" and the query after it.
std::pair<QString, QString> splitQuery(const QString &text)
{
    const qsizetype question = text.indexOf(u'?');
    return question < 0 ? std::pair{text, QString()} : std::pair{text.left(question), text.mid(question + 1)};
}

Query parseQuery(const QString &query)
{
    Query result;
    for (const QString &pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        const QString key = equals < 0 ? pair : pair.left(equals);
        const QString value = equals < 0 ? QString() : pair.mid(equals + 1);
        auto decode = [](const QString &raw) { return ShareLinkParser::decodePercent(raw, true).value_or(raw); };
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

// The part before the at sign (the last or the first one), and the host part with its query.
std::pair<QString, QString> splitAt(const QString &body, bool last)
{
    const qsizetype at = last ? body.lastIndexOf(u'@') : body.indexOf(u'@');
    if (at < 0) {
        throw BadLink("no at sign");
    }
    return {body.left(at), body.mid(at + 1)};
}

Json readTrojan(const QString &link)
{
    const auto [user, rest] = splitAt(bare(link), true);
    const auto [host, query] = splitQuery(rest);
    const auto [server, port] = hostPort(host);
    const Query params = parseQuery(query);
    Json node = startNode(nodeName(link, QStringLiteral("Trojan ") + server), "trojan", server, port);
    node["password"] = str(dec(user));
    node["udp"] = true;
    putIfPresent(node, "sni", param(params, QStringLiteral("sni")));
    if (truthy(param(params, QStringLiteral("allowInsecure")))) {
        // Only this node skips the check: the user asked for it on this link alone.
        node["skip-cert-verify"] = true;
    }
    return node;
}

Json readHysteria2(const QString &link)
{
    const auto [user, rest] = splitAt(bare(link), false);
    const auto [host, query] = splitQuery(rest);
    const auto [server, port] = hostPort(host);
    const Query params = parseQuery(query);
    Json node = startNode(nodeName(link, QStringLiteral("Hysteria2 ") + server), "hysteria2", server, port);
    node["password"] = str(dec(user));
    for (const char *key : {"sni", "obfs", "obfs-password", "up", "down"}) {
        putIfPresent(node, key, param(params, QString::fromLatin1(key)));
    }
    if (truthy(param(params, QStringLiteral("insecure")))) {
        node["skip-cert-verify"] = true;
    }
    return node;
}

Json readTuic(const QString &link)
{
    const auto [user, rest] = splitAt(bare(link), false);
    const auto [host, query] = splitQuery(rest);
    const auto [server, port] = hostPort(host);
    const Query params = parseQuery(query);
    const qsizetype colon = user.indexOf(u':');
    Json node = startNode(nodeName(link, QStringLiteral("TUIC ") + server), "tuic", server, port);
    node["uuid"] = str(colon < 0 ? user : user.left(colon));
    node["password"] = str(colon < 0 ? QString() : dec(user.mid(colon + 1)));
    node["udp"] = true;
    putIfPresent(node, "sni", param(params, QStringLiteral("sni")));
    putIfPresent(node, "congestion-controller", param(params, QStringLiteral("congestion_control")));
    putIfPresent(node, "udp-relay-mode", param(params, QStringLiteral("udp_relay_mode")));
    if (const auto alpn = param(params, QStringLiteral("alpn")); alpn && !alpn->isEmpty()) {
        node["alpn"] = json::fromStrings(alpn->split(u','));
    }
    return node;
}

Json readVless(const QString &link)
{
    const auto [uuid, rest] = splitAt(bare(link), false);
    const auto [host, query] = splitQuery(rest);
    const auto [server, port] = hostPort(host);
    const Query params = parseQuery(query);
    const QString security = paramOr(params, QStringLiteral("security"));
    const bool tls = security == u"tls" || security == u"reality";
    const QString network = paramOr(params, QStringLiteral("type"), QStringLiteral("tcp"));
    Json node = startNode(nodeName(link, QStringLiteral("VLESS ") + server), "vless", server, port);
    node["uuid"] = str(uuid);
    node["udp"] = true;
    node["network"] = str(network);
    putIfPresent(node, "flow", param(params, QStringLiteral("flow")));
    if (tls) {
        node["tls"] = true;
        putIfPresent(node, "servername", param(params, QStringLiteral("sni")));
    }
    putIfPresent(node, "client-fingerprint", param(params, QStringLiteral("fp")));
    if (security == u"reality") {
        Json reality = Json::object();
        putIfPresent(reality, "public-key", param(params, QStringLiteral("pbk")));
        putIfPresent(reality, "short-id", param(params, QStringLiteral("sid")));
        node["reality-opts"] = reality;
    }
    if (network == u"ws") {
        Json ws = Json::object();
        ws["path"] = str(paramOr(params, QStringLiteral("path"), QStringLiteral("/")));
        Json headers = Json::object();
        putIfPresent(headers, "Host", param(params, QStringLiteral("host")));
        ws["headers"] = headers;
        node["ws-opts"] = ws;
    }
    if (network == u"grpc") {
        node["grpc-opts"] = {{"grpc-service-name", str(paramOr(params, QStringLiteral("serviceName")))}};
    }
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
    const auto parsed = json::parse(b64(afterScheme(link)));
    if (!parsed || !parsed->is_object()) {
        throw BadLink("vmess document");
    }
    const Json &doc = *parsed;
    const QString tlsText = field(doc, "tls");
    const auto tlsValue = doc.find("tls");
    const bool tls = (tlsValue != doc.end() && *tlsValue == true) || tlsText == u"tls" || tlsText == u"reality";
    const QString net = field(doc, "net");
    const QString network = net.isEmpty() ? QStringLiteral("tcp") : net;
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
    node["network"] = str(network);
    if (tls) {
        node["tls"] = true;
        putIfPresent(node, "servername", serverName);
    }
    if (network == u"ws") {
        const QString path = field(doc, "path");
        Json ws = Json::object();
        ws["path"] = str(path.isEmpty() ? QStringLiteral("/") : path);
        Json headers = Json::object();
        putIfPresent(headers, "Host", field(doc, "host"));
        ws["headers"] = headers;
        node["ws-opts"] = ws;
    }
    if (network == u"grpc") {
        node["grpc-opts"] = {{"grpc-service-name", str(field(doc, "path"))}};
    }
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
        std::tie(userInfo, hostPart) = splitAt(b64(body), true);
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
            return readVless(link);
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

std::vector<Json> ShareLinkParser::parseMany(const QString &text)
{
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
