/*
 * Decides whether a proxy node can go into the core's configuration, and keeps a named node out of
 * groups that collect nodes by themselves. A node passes the checks common to all types first,
 * then its type's required fields, then the type's own rules for ciphers, plugins, flows and keys;
 * the first failed check answers false. Values are read mostly as text, so a port given as a
 * number or as a quoted string is judged alike. The only state is constant tables, and
 * excludeFromIncludeAll is the one function that changes its argument.
 */
#include "account/features/proxy_chain/proxy_chain_checks.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vesk::account {
namespace {

// A number or boolean becomes its JSON text, so 443 gives "443". The word "null" does not reach
// the checks, because textAt filters null out before calling.
QString textOf(const Json &value)
{
    if (value.is_string()) {
        return json::toQString(value);
    }
    if (value.is_null()) {
        return QStringLiteral("null");
    }
    return json::dumpString(value);
}

// A missing key, a null and an empty string all come back as empty text; present tells the last
// from the other two.
QString textAt(const Json &node, const char *key)
{
    const auto it = node.find(key);
    return it == node.end() || it->is_null() ? QString() : textOf(*it);
}

// An empty string counts as present, so an empty hysteria2 fingerprint fails the pin check instead
// of being skipped.
bool present(const Json &node, const char *key)
{
    const auto it = node.find(key);
    return it != node.end() && !it->is_null();
}

// Consulted only when the caller of isUsableNode sets requireKnownType.
const QStringList knownTypes = {QStringLiteral("ss"),        QStringLiteral("ssr"),       QStringLiteral("vmess"),
                                QStringLiteral("vless"),     QStringLiteral("trojan"),    QStringLiteral("hysteria"),
                                QStringLiteral("hysteria2"), QStringLiteral("tuic"),      QStringLiteral("socks5"),
                                QStringLiteral("http"),      QStringLiteral("wireguard"), QStringLiteral("snell"),
                                QStringLiteral("mieru"),     QStringLiteral("anytls"),    QStringLiteral("ssh")};

// A type without an entry, such as snell, gets no field check; an empty list, as for socks5, has
// the same effect.
const std::map<QString, std::vector<const char *>> requiredFields = {
    {QStringLiteral("ss"), {"cipher", "password"}},
    {QStringLiteral("ssr"), {"cipher", "password", "obfs", "protocol"}},
    {QStringLiteral("vmess"), {"uuid"}},
    {QStringLiteral("vless"), {"uuid"}},
    {QStringLiteral("trojan"), {"password"}},
    {QStringLiteral("hysteria2"), {"password"}},
    {QStringLiteral("tuic"), {"uuid"}},
    {QStringLiteral("socks5"), {}},
    {QStringLiteral("http"), {}},
    {QStringLiteral("wireguard"), {"private-key", "public-key", "ip"}},
};

// Compared with case, so "AES-128-GCM" is not found.
const QStringList ssCiphers = {
    QStringLiteral("aes-128-gcm"),
    QStringLiteral("aes-192-gcm"),
    QStringLiteral("aes-256-gcm"),
    QStringLiteral("aes-128-cfb"),
    QStringLiteral("aes-192-cfb"),
    QStringLiteral("aes-256-cfb"),
    QStringLiteral("aes-128-ctr"),
    QStringLiteral("aes-192-ctr"),
    QStringLiteral("aes-256-ctr"),
    QStringLiteral("rc4-md5"),
    QStringLiteral("chacha20-ietf"),
    QStringLiteral("xchacha20"),
    QStringLiteral("chacha20-ietf-poly1305"),
    QStringLiteral("xchacha20-ietf-poly1305"),
    QStringLiteral("2022-blake3-aes-128-gcm"),
    QStringLiteral("2022-blake3-aes-256-gcm"),
    QStringLiteral("2022-blake3-chacha20-poly1305"),
    QStringLiteral("none"),
    QStringLiteral("plain"),
};

bool validPort(const Json &node)
{
    const QString text = textAt(node, "port");
    // toInt alone would also take a sign or surrounding blanks. Letting only ASCII digits through
    // refuses "+443", " 443" and 443.0.
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > 127) {
            return false;
        }
    }
    // Empty text passes the loop above, and a number too large for int does too; both leave ok
    // false here.
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

// The password may hold several keys separated by colons, and each must decode to the cipher's key
// length: 16 bytes for the aes-128 variant, 32 for the others. An empty password, or an empty part
// between colons, decodes to 0 bytes and fails.
bool blake3KeysFit(const QString &cipher, const QString &password)
{
    const int length = cipher.contains(QStringLiteral("128")) ? 16 : 32;
    for (const QString &part : password.split(u':')) {
        QByteArray base64 = part.toLatin1();
        // Padding is dropped so that both spellings are accepted: a 16-byte key is 24 characters
        // with "==" and 22 without.
        while (base64.endsWith('=')) {
            base64.chop(1);
        }
        const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        // The round trip through Latin-1 catches characters that toLatin1 could not represent and
        // replaced.
        if (!decoded || QString::fromLatin1(part.toLatin1()) != part || decoded.decoded.size() != length) {
            return false;
        }
    }
    return true;
}

bool ssUsable(const Json &node)
{
    const QString plugin = textAt(node, "plugin");
    QString mode;
    // Without a plugin-opts map the mode stays empty, which both plugin checks below refuse.
    if (const auto opts = node.find("plugin-opts"); opts != node.end() && opts->is_object()) {
        mode = textAt(*opts, "mode");
    }
    if (plugin == u"obfs" && mode != u"http" && mode != u"tls") {
        return false;
    }
    if (plugin == u"v2ray-plugin" && mode.isEmpty()) {
        return false;
    }
    const QString cipher = textAt(node, "cipher");
    if (!ssCiphers.contains(cipher)) {
        return false;
    }
    // Only the 2022-blake3 ciphers need a key of fixed length; for the others the password is free
    // text.
    return !cipher.startsWith(QStringLiteral("2022-blake3-")) || blake3KeysFit(cipher, textAt(node, "password"));
}

// A host name or an address literal: a server with an at sign, a slash, a query or a fragment mark, or a blank in it
// was cut from a link at the wrong place (older versions split "id@host" at the first at sign), and the core would
// dial nothing useful.
bool looksLikeHost(const QString &server)
{
    if (server.trimmed().isEmpty()) {
        return false;
    }
    return std::none_of(server.begin(), server.end(), [](QChar c) {
        return c == u'@' || c == u'/' || c == u'?' || c == u'#' || c == u'\\' || c.isSpace() ||
               c.category() == QChar::Other_Control;
    });
}

// The core's SSR takes only the stream ciphers, and only the obfuscations and protocols it implements; anything else
// refuses the whole configuration.
bool ssrUsable(const Json &node)
{
    static const QStringList obfs = {
        QStringLiteral("plain"),       QStringLiteral("http_simple"),        QStringLiteral("http_post"),
        QStringLiteral("random_head"), QStringLiteral("tls1.2_ticket_auth"), QStringLiteral("tls1.2_ticket_fastauth")};
    static const QStringList protocols = {QStringLiteral("origin"),          QStringLiteral("auth_sha1_v4"),
                                          QStringLiteral("auth_aes128_md5"), QStringLiteral("auth_aes128_sha1"),
                                          QStringLiteral("auth_chain_a"),    QStringLiteral("auth_chain_b")};
    const QString cipher = textAt(node, "cipher");
    // AEAD ciphers are recognised by parts of their names: "aes-256-gcm" is refused, "aes-256-cfb"
    // passes. An empty cipher would pass too, but the required fields have already refused it.
    const bool aead = cipher.contains(QStringLiteral("gcm")) || cipher.contains(QStringLiteral("poly1305")) ||
                      cipher.startsWith(QStringLiteral("2022-"));
    return !aead && obfs.contains(textAt(node, "obfs")) && protocols.contains(textAt(node, "protocol"));
}

} // namespace

QString regexEscape(const QString &text)
{
    static const QString special = QStringLiteral(".*+?^${}()|[]\\/");
    QString out;
    // Room for the worst case, in which each character gets a backslash.
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c)) {
            out += u'\\';
        }
        out += c;
    }
    return out;
}

// The order matters: the type rules at the end rely on the required fields having been checked.
// Without requireKnownType, a type that has no rules here passes on name, server and port alone.
bool isUsableNode(const Json &node, bool requireKnownType)
{
    if (!node.is_object() || !present(node, "name") || !present(node, "server") || !present(node, "port")) {
        return false;
    }
    if (!validPort(node) || !looksLikeHost(textAt(node, "server"))) {
        return false;
    }
    const QString type = textAt(node, "type");
    if (requireKnownType && !knownTypes.contains(type)) {
        return false;
    }
    if (const auto it = requiredFields.find(type); it != requiredFields.end()) {
        for (const char *field : it->second) {
            const auto value = node.find(field);
            // Only strings are tested for emptiness, so a password written as a bare number still
            // counts as filled in.
            if (value == node.end() || value->is_null() ||
                (value->is_string() && value->get_ref<const std::string &>().empty())) {
                return false;
            }
        }
    }
    if (type == u"vless") {
        const QString flow = textAt(node, "flow");
        // A vless node without a flow is fine; one with a flow must use one of these two.
        if (!flow.isEmpty() && flow != u"xtls-rprx-vision" && flow != u"xtls-rprx-vision-udp443") {
            return false;
        }
    }
    if (type == u"vmess") {
        const QString cipher = textAt(node, "cipher");
        static const QStringList allowed = {QStringLiteral("auto"), QStringLiteral("none"), QStringLiteral("zero"),
                                            QStringLiteral("aes-128-gcm"), QStringLiteral("chacha20-poly1305")};
        if (!cipher.isEmpty() && !allowed.contains(cipher)) {
            return false;
        }
    }
    if (type == u"hysteria2") {
        if (!textAt(node, "obfs").isEmpty() && textAt(node, "obfs-password").isEmpty()) {
            return false;
        }
        if (present(node, "fingerprint") && !isSha256Pin(textAt(node, "fingerprint"))) {
            return false;
        }
    }
    if (type == u"ssr" && !ssrUsable(node)) {
        return false;
    }
    return type != u"ss" || ssUsable(node);
}

bool isSha256Pin(const QString &pin)
{
    // Colons are dropped wherever they stand, so the 95 characters of "AA:BB:..." (64 digits and
    // 31 colons) shrink to 64.
    QString digits = pin;
    digits.remove(u':');
    return digits.size() == 64 && std::all_of(digits.begin(), digits.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
           });
}

void excludeFromIncludeAll(Json &group, const QString &nodeName)
{
    if (!group.is_object()) {
        return;
    }
    // Only a JSON true counts; the string "true" or the number 1 leaves the group alone.
    const bool includeAll =
        group.value("include-all", Json()) == true || group.value("include-all-proxies", Json()) == true;
    if (!includeAll) {
        return;
    }
    const QString pattern = u'^' + regexEscape(nodeName) + u'$';
    const QString current = textAt(group, "exclude-filter");
    // Whole entries are compared, not substrings, so a second call with the same name changes
    // nothing, while a filter for "^HK 2$" does not hide that "^HK$" is still absent.
    if (current.split(u'`').contains(pattern)) {
        return;
    }
    // With "foo" already there and a node named "a.b", the filter becomes "foo`^a\.b$".
    group["exclude-filter"] = (current.isEmpty() ? pattern : current + u'`' + pattern).toStdString();
}

} // namespace vesk::account
