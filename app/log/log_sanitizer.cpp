#include "log/log_sanitizer.h"

#include "runtime/clock.h"

#include <QHash>
#include <QStringMatcher>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <vector>

namespace vesk {
namespace {

using Match = QRegularExpressionMatch;
using Re = QRegularExpression;

Re compile(const QString &pattern, bool caseInsensitive = false)
{
    Re::PatternOptions options = Re::NoPatternOption;
    if (caseInsensitive) {
        options |= Re::CaseInsensitiveOption;
    }
    Re re(pattern, options);
    re.optimize();
    return re;
}

// The extension of our own source files: their locations in traces are masked, and their names
// are never taken for domains.
constexpr auto kSourceExtensions = "cpp|h";

// Most lines contain none of the literals a rule needs; checking for them first keeps the log
// path fast without changing any result.
bool has(const QString &text, QStringView literal)
{
    return text.contains(literal);
}
bool hasCi(const QString &text, QStringView literal)
{
    return text.contains(literal, Qt::CaseInsensitive);
}

// Whether the text holds `length` or more consecutive characters that `inRun` accepts.
template <typename Pred> bool hasRun(const QString &text, qsizetype length, Pred inRun)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = inRun(c.unicode()) ? run + 1 : 0;
        if (run >= length) {
            return true;
        }
    }
    return false;
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isTokenChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isDigit(c) || c == u'.' || c == u'_' || c == u'-' ||
           c == u'=' || c == u'+' || c == u'/';
}

QString maskValue(const QString &value)
{
    return value.size() > 4 ? value.left(4) + QStringLiteral("****") : QStringLiteral("****");
}

QString maskPlain(const QString &text)
{
    return text.size() > 10 ? text.left(6) + QStringLiteral("****") : QStringLiteral("****");
}

QString maskPathTokens(const QString &path)
{
    static const Re segment = compile(QStringLiteral(R"((?<=/)([A-Za-z0-9_-]{16,})(?=/|$))"));
    return replaceMatches(path, segment, [](const Match &m) { return m.captured(1).left(4) + QStringLiteral("****"); });
}

QString maskQueryParams(const QUrlQuery &query)
{
    // Each name once, in order of first appearance, with its last value.
    QStringList names;
    QHash<QString, QString> values;
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!values.contains(name)) {
            names.append(name);
        }
        values.insert(name, value);
    }
    QStringList parts;
    for (const QString &name : names) {
        const QString lower = name.toLower();
        const bool secret = lower.contains(QLatin1StringView("token")) || lower.contains(QLatin1StringView("key")) ||
                            lower.contains(QLatin1StringView("auth")) || lower.contains(QLatin1StringView("secret"));
        const QString &value = values[name];
        parts.append(name + QLatin1Char('=') + (secret ? maskValue(value) : value));
    }
    return parts.join(QLatin1Char('&'));
}

// ---- scrubForUser -------------------------------------------------------------------------------

QString maskSocksUrl(const QString &match)
{
    const qsizetype sep = match.indexOf(QLatin1StringView("://"));
    if (sep < 0) {
        return QStringLiteral("[redacted]");
    }
    const QString scheme = match.left(sep);
    QString host = match.mid(sep + 3);
    host = host.mid(host.lastIndexOf(QLatin1Char('@')) + 1);
    host = host.left(host.indexOf(QLatin1Char('/')) >= 0 ? host.indexOf(QLatin1Char('/')) : host.size());
    host = host.left(host.indexOf(QLatin1Char(':')) >= 0 ? host.indexOf(QLatin1Char(':')) : host.size());
    return scheme + QStringLiteral("://[user:pass]@") + maskDomain(host) + QStringLiteral(":****");
}

QString userRules(QString text)
{
    static const Re u1 = compile(QStringLiteral(R"(address\s*=\s*[A-Za-z0-9._-]+)"));
    static const Re u2 = compile(QStringLiteral(R"(https?://[A-Za-z0-9._:%-]+(?:/[A-Za-z0-9._/?=&%-]*)?)"));
    static const Re u3 = compile(QStringLiteral(R"(\b(weixin|wxpay|alipays?|mqqapi|upwallet)://[^\s")]+)"), true);
    static const Re u4 = compile(QStringLiteral(R"(socks5h?://(?:[^\s@/]+@)?[A-Za-z0-9._:%-]+(?:/[^\s]*)?)"), true);
    static const Re u5 = compile(QStringLiteral(R"(\b\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}\b)"));
    static const Re u6a = compile(QStringLiteral(R"(\[([0-9a-fA-F]{0,4}(?::[0-9a-fA-F]{0,4}){2,7})\])"));
    // A compressed address is masked whole, trailing groups included, and only where it stands on
    // its own: "Error::Foo" or "std::vector" are names, not addresses.
    static const Re u6b =
        compile(QStringLiteral(R"((?<![0-9A-Za-z_:.])(?:[0-9a-fA-F]{1,4}(?::[0-9a-fA-F]{1,4}){0,6})?)"
                               R"(::(?:[0-9a-fA-F]{1,4}(?::[0-9a-fA-F]{1,4}){0,6})?(?![0-9A-Za-z_:]))"));
    static const Re u6c = compile(QStringLiteral(R"(\b(?:[0-9a-fA-F]{1,4}:){7}[0-9a-fA-F]{1,4}\b)"));
    static const Re u7 =
        compile(QStringLiteral(R"(package:[a-z_][a-z0-9_]*/[A-Za-z0-9_./-]+\.(?:%1)\b(?::\d+(?::\d+)?)?)")
                    .arg(QLatin1StringView(kSourceExtensions)));

    const auto fixed = [](const char *replacement) {
        return [r = QString::fromLatin1(replacement)](const Match &) { return r; };
    };
    if (has(text, u"address")) {
        text = replaceMatches(text, u1, fixed("address = [redacted]"));
    }
    if (has(text, u"http")) {
        text = replaceMatches(text, u2, [](const Match &m) { return maskUrl(m.captured(0)); });
    }
    if (has(text, u"://")) {
        text = replaceMatches(text, u3, [](const Match &m) { return m.captured(1) + QStringLiteral("://[pay-link]"); });
        text = replaceMatches(text, u4, [](const Match &m) { return maskSocksUrl(m.captured(0)); });
    }
    if (text.contains(QLatin1Char('.'))) {
        text = replaceMatches(text, u5, fixed("[ip]"));
    }
    if (text.contains(QLatin1Char(':'))) {
        if (text.contains(QLatin1Char('['))) {
            // Three or more groups in brackets are also how times and versions are written ("[09:05:03]"); an
            // address of fewer than eight groups is always compressed, so only those two shapes are addresses.
            text = replaceMatches(text, u6a, [](const Match &m) {
                const QString inner = m.captured(1);
                return inner.contains(QStringLiteral("::")) || inner.count(QLatin1Char(':')) == 7
                           ? QStringLiteral("[ipv6]")
                           : m.captured(0);
            });
        }
        if (has(text, u"::")) {
            text = replaceMatches(text, u6b, fixed("[ipv6]"));
        }
        if (text.count(QLatin1Char(':')) >= 7) {
            text = replaceMatches(text, u6c, fixed("[ipv6]"));
        }
    }
    if (has(text, u"package:")) {
        text = replaceMatches(text, u7, fixed("package:****"));
    }
    return text;
}

// ---- scrubForLog --------------------------------------------------------------------------------

// How far an unquoted value runs after its key.
enum class ValueKind {
    // To a blank, quote, comma or closing bracket.
    word,
    // A password a person typed may hold blanks: to the next ",", ";", "&" or the end of the line.
    phrase,
    // A Cookie or Set-Cookie header: every "name=value" pair of the ";"-separated list.
    cookie,
};

struct KeyRule {
    QLatin1StringView key;
    ValueKind kind = ValueKind::word;
    Re pattern;
    QStringMatcher finder;
};

const std::vector<KeyRule> &keyRules()
{
    static const std::vector<KeyRule> rules = [] {
        using enum ValueKind;
        static const std::array keys = {
            std::pair{"host", word},
            std::pair{"hostname", word},
            std::pair{"domain", word},
            std::pair{"username", word},
            std::pair{"password", phrase},
            std::pair{"token", word},
            std::pair{"secret", word},
            std::pair{"xor_key", word},
            std::pair{"auth_data", word},
            std::pair{"website_token", word},
            std::pair{"crisp_id", word},
            std::pair{"salesmartly_token", word},
            std::pair{"baseurl", word},
            std::pair{"base_url", word},
            std::pair{"subscribe_url", word},
            std::pair{"panel_url", word},
            std::pair{"api_url", word},
            std::pair{"invite_code", word},
            std::pair{"invitation_code", word},
            std::pair{"trade_no", word},
            std::pair{"tradeno", word},
            std::pair{"coupon_code", word},
            std::pair{"couponcode", word},
            std::pair{"coupon", word},
            std::pair{"verify", word},
            std::pair{"passwd", phrase},
            std::pair{"pwd", phrase},
            std::pair{"uuid", word},
            std::pair{"cookie", cookie},
            std::pair{"api_key", word},
            std::pair{"apikey", word},
            std::pair{"x-api-key", word},
            std::pair{"access_key", word},
            // The header spelling, and the private keys of WireGuard and service accounts in both spellings.
            std::pair{"api-key", word},
            std::pair{"private_key", word},
            std::pair{"private-key", word},
        };
        // A cookie header: pairs separated by ";", the first one with a value.
        const QString cookiePair = QStringLiteral(R"re([^\s=;,"']+=[^;,\s"'}\]]*)re");
        const QString cookiePairs =
            QStringLiteral(R"re((%1(?:;[ \t]*[^\s=;,"']+(?:=[^;,\s"'}\]]*)?)*))re").arg(cookiePair);
        std::vector<KeyRule> out;
        out.reserve(keys.size());
        for (const auto &[key, kind] : keys) {
            // A quoted value runs to its closing quote, blanks and commas included, so no part of a secret is left
            // behind; the key and its value may also stand in a JSON text that was itself written as a string
            // (\"password\":\"...\").
            QString unquoted;
            switch (kind) {
            case word:
                unquoted = QStringLiteral(R"re(["']?([^"',\s}\]]+)["']?)re");
                break;
            case phrase:
                unquoted = QStringLiteral(R"re(([^"',;&\s][^,;&\r\n]*))re");
                break;
            case cookie:
                unquoted = cookiePairs + QStringLiteral(R"re(|["']?([^"',\s}\]]+)["']?)re");
                break;
            }
            const QString pattern =
                Re::escape(QLatin1StringView(key)) + QStringLiteral(R"re((?:\\?["'])?\s*[:=]\s*)re") +
                QStringLiteral(R"re((?:"((?:[^"\\\n]|\\.)+)"|'((?:[^'\\\n]|\\.)+)'|)re") +
                QStringLiteral(R"re(\\"((?:[^"\\\n]|\\[^"\n])+?)\\"|)re") + unquoted + QLatin1Char(')');
            out.push_back({QLatin1StringView(key), kind, compile(pattern, true),
                           QStringMatcher(QString::fromLatin1(key), Qt::CaseInsensitive)});
        }
        return out;
    }();
    return rules;
}

// Matches wherever any key rule could: most lines match none, and one pass over them is much
// cheaper than 33.
const Re &anyKeyGate()
{
    static const Re gate = [] {
        QStringList keys;
        for (const KeyRule &rule : keyRules()) {
            keys.append(Re::escape(rule.key));
        }
        return compile(QStringLiteral(R"((?:%1)(?:\\?["'])?\s*[:=])").arg(keys.join(QLatin1Char('|'))), true);
    }();
    return gate;
}

// A secret is masked whole unless it is long enough that four characters at each end give nothing away: eight of
// nine characters would be the secret itself.
QString maskSecret(const QString &value)
{
    constexpr qsizetype minimumShown = 24;
    return value.size() < minimumShown ? QStringLiteral("****") : maskToken(value);
}

// Every pair of a cookie header keeps its name and loses its value; attributes without a value stay.
QString maskCookiePairs(const QString &pairs)
{
    QStringList out;
    for (const QString &pair : pairs.split(QLatin1Char(';'))) {
        const QString trimmed = pair.trimmed();
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        out.append(eq < 0 ? trimmed : trimmed.left(eq) + QStringLiteral("=****"));
    }
    return out.join(QStringLiteral("; "));
}

QString maskKeyValue(const KeyRule &rule, const Match &m)
{
    // Only the alternative that matched has captured; the cookie pairs are the fourth group.
    const int group = m.lastCapturedIndex();
    if (rule.kind == ValueKind::cookie && group == 4) {
        return maskCookiePairs(m.captured(group));
    }
    return maskSecret(m.captured(group));
}

// Authorization values and Bearer tokens, in whatever form they were written.
QString maskAuthorization(QString text)
{
    // Whatever the scheme (Bearer, Basic, Digest...) its credentials go, every parameter of them, also where the
    // header is a JSON member (the value then runs to its closing quote, which stays).
    static const Re l3 = [] {
        const QString param = QStringLiteral(R"([A-Za-z0-9_-]+[ \t]*=[ \t]*(?:"(?:[^"\\\n]|\\.)*"|[^\s,"'\\]*))");
        return compile(
            QStringLiteral(R"(Authorization(?:\\?["'])?\s*[:=]\s*(?:)") +
                QStringLiteral(R"("(?:[^"\\\n]|\\.)*(?=")|'(?:[^'\\\n]|\\.)*(?=')|)") +
                QStringLiteral(R"(\\"(?:[^"\\\n]|\\[^"\n])*?(?=\\")|)") +
                QStringLiteral(R"((?:[A-Za-z][A-Za-z0-9._~+/-]*[ \t]+)?(?:%1(?:[ \t]*,[ \t]*%1)*|[^\s,"'\\]+)))")
                    .arg(param),
            true);
    }();
    static const Re l4 = compile(QStringLiteral(R"(Bearer\s+([A-Za-z0-9._\-=+/|]{8,}))"));
    if (hasCi(text, u"authorization")) {
        text = replaceMatches(text, l3, [](const Match &) { return QStringLiteral("Authorization: [redacted]"); });
    }
    if (has(text, u"Bearer")) {
        text = replaceMatches(text, l4,
                              [](const Match &m) { return QStringLiteral("Bearer ") + maskSecret(m.captured(1)); });
    }
    return text;
}

// The values of the key rules that `applies` accepts.
template <typename Filter> QString maskKeyValues(QString text, Filter applies)
{
    if ((!text.contains(QLatin1Char(':')) && !text.contains(QLatin1Char('='))) ||
        !anyKeyGate().match(text).hasMatch()) {
        return text;
    }
    for (const KeyRule &rule : keyRules()) {
        if (!applies(rule) || rule.finder.indexIn(text) < 0) {
            continue;
        }
        text = replaceMatches(text, rule.pattern, [&rule](const Match &m) {
            return QString(rule.key) + QLatin1Char('=') + maskKeyValue(rule, m);
        });
    }
    return text;
}

QString logRules(QString text)
{
    static const Re l1 = compile(QStringLiteral(R"(\(([a-zA-Z][a-zA-Z0-9_]*(?:\.[a-zA-Z0-9_]+){1,}), uid=(\d+)\))"));
    static const Re l2 = compile(QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})"));
    static const Re l6 = compile(
        QStringLiteral(R"(\b(vmess|vless|trojan|ssr?|hysteria2?|hy2|tuic|anytls|snell|wireguard)://[^@\s/]+@)"), true);
    static const Re l7 = compile(QStringLiteral(R"(https?%3A%2F%2F[^\s&"]+)"), true);
    static const Re l8 = compile(QStringLiteral(R"(\b\d{18,}\b)"));
    static const Re l9 = compile(QStringLiteral(R"(\b[A-Za-z0-9._\-=+/]{32,}\b)"));

    if (has(text, u", uid=")) {
        text = replaceMatches(
            text, l1, [](const Match &m) { return QStringLiteral("([pkg], uid=") + m.captured(2) + QLatin1Char(')'); });
    }
    if (text.contains(QLatin1Char('@'))) {
        text = replaceMatches(text, l2, [](const Match &m) { return maskEmail(m.captured(0)); });
    }
    text = maskAuthorization(std::move(text));
    text = maskKeyValues(std::move(text), [](const KeyRule &) { return true; });
    if (has(text, u"://") && text.contains(QLatin1Char('@'))) {
        text = replaceMatches(text, l6, [](const Match &m) { return m.captured(1) + QStringLiteral("://****@"); });
    }
    if (hasCi(text, u"%3A%2F%2F")) {
        text = replaceMatches(text, l7, [](const Match &) { return QStringLiteral("[encoded-url]"); });
    }
    if (hasRun(text, 18, isDigit)) {
        text = replaceMatches(text, l8, [](const Match &m) { return m.captured(0).left(4) + QStringLiteral("****"); });
    }
    if (hasRun(text, 32, isTokenChar)) {
        text = replaceMatches(text, l9, [](const Match &m) { return maskToken(m.captured(0)); });
    }
    return text;
}

// ---- scrubSecrets -------------------------------------------------------------------------------

// The key rules whose values are credentials. The others name hosts, addresses, order numbers or codes that a
// person quotes to support.
bool isCredentialKey(const KeyRule &rule)
{
    static const std::array keys = {
        "password",     "passwd",     "pwd",         "token",       "secret",        "xor_key",
        "auth_data",    "uuid",       "cookie",      "api_key",     "apikey",        "x-api-key",
        "api-key",      "access_key", "private_key", "private-key", "website_token", "salesmartly_token",
        "subscribe_url"};
    return std::ranges::any_of(keys, [&rule](const char *key) { return rule.key == QLatin1StringView(key); });
}

// Inside a URL only its user information and the query parameters named as credentials go; the rest of a URL is
// what support needs.
QString secretsInUrl(QString url)
{
    // A URL's user information is a credential whatever its scheme: a proxy link's id, a SOCKS user and password.
    static const Re userInfo = compile(QStringLiteral(R"(^([a-z][a-z0-9+.-]*://)[^@/?#]+@)"), true);
    // A query parameter named as a credential (an access token, a signed link's signature, an API key).
    static const Re queryCredential =
        compile(QStringLiteral(R"(([?&][^=&#]*(?:token|key|auth|secret|pass|pwd|sign)[^=&#]*=)[^&#]+)"), true);
    url = replaceMatches(url, userInfo, [](const Match &m) { return m.captured(1) + QStringLiteral("****@"); });
    return replaceMatches(url, queryCredential, [](const Match &m) { return m.captured(1) + QStringLiteral("****"); });
}

// The credentials of plain text: authorisation values and the values of keys that name a credential.
QString secretsInText(QString text)
{
    text = maskAuthorization(std::move(text));
    return maskKeyValues(std::move(text), isCredentialKey);
}

QString secretRules(const QString &text)
{
    static const Re url = compile(QStringLiteral(R"(\b[a-z][a-z0-9+.-]*://[^\s"'<>]+)"), true);
    if (!has(text, u"://")) {
        return secretsInText(text);
    }
    QString out;
    qsizetype last = 0;
    for (auto it = url.globalMatch(text); it.hasNext();) {
        const Match m = it.next();
        out += secretsInText(text.mid(last, m.capturedStart() - last));
        out += secretsInUrl(m.captured(0));
        last = m.capturedEnd();
    }
    return out + secretsInText(text.mid(last));
}

// ---- scrubForTelemetry --------------------------------------------------------------------------

struct TelemetryRules {
    Re t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12;
};

const TelemetryRules &telemetryRules()
{
    static const TelemetryRules rules = [] {
        // Built-in outbounds and protocol words that are not node names.
        const QString exclusion =
            QStringLiteral(R"((?:DIRECT|REJECT|REJECT-DROP|PASS|COMPATIBLE|GLOBAL)\b|HTTP/|X25519|TLS|h[23]\b)");
        const QString extensions =
            QLatin1StringView(kSourceExtensions) +
            QStringLiteral("|log|txt|yaml|yml|json|kt|kts|go|so|aar|jar|png|jpg|jpeg|webp|gif|svg|zip|apk|js|html|"
                           "xml|db|sock|conf|lock|md|dll|exe|plist|sh|py|gradle|properties|ttf|otf|mp4|dat|mmdb|bin|"
                           "tmp");
        const QString label = QStringLiteral(R"([^\s':,)\]])");
        return TelemetryRules{
            compile(QStringLiteral(R"(\busing (?!%1)[^\n"]+)").arg(exclusion)),
            compile(QStringLiteral(R"(\bdial (?!%1)[^\s(]+(?= \(match))").arg(exclusion)),
            compile(QStringLiteral(R"((Health Check(?:ed|ing), proxy: )[^,\n]+)")),
            compile(QStringLiteral(R"((Closing outdated proxy )\[[^\n]*)")),
            compile(QStringLiteral(R"((\[global-seed\][^:\n]*: )[^\n(]+)")),
            compile(QStringLiteral(R"((\[节点\] )[^\n]*?(?=: ))")),
            compile(QStringLiteral(R"(((?:resolve|lookup:?|-->|host:?)\s*'?)%1*[A-Za-z\x{80}-\x{FFFF}]%1*\.%1+)")
                        .arg(label),
                    true),
            compile(
                QStringLiteral(
                    R"((?<![A-Za-z0-9_-])(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?!(?:%1)\b)[a-z]{2,24}\b(?![.(]))")
                    .arg(extensions)),
            compile(QStringLiteral(R"((?<![A-Za-z0-9*])[A-Za-z0-9-]{1,3}\*\*\*[A-Za-z0-9-]{0,3}(?![A-Za-z0-9*]))")),
            compile(QStringLiteral(R"((://)[^/\s:]*\*{3,}[^/\s:]*)")),
            compile(QStringLiteral(R"(\b(DomainKeyword|DomainSuffix|DomainRegex|DomainWildcard|Domain|GeoSite|RuleSet|)"
                                   R"(ProcessName|ProcessPath|ProcessNameRegex|ProcessPathRegex)\(([^)]*)\))")),
            compile(QStringLiteral(R"((:\d+)\([^()\n]+\)(\s*-->))")),
        };
    }();
    return rules;
}

QString telemetryRulesApplied(QString text)
{
    const TelemetryRules &r = telemetryRules();
    const auto group1 = [](const char *suffix) {
        return [s = QString::fromLatin1(suffix)](const Match &m) { return m.captured(1) + s; };
    };
    if (has(text, u"using ")) {
        text = replaceMatches(text, r.t1, [](const Match &) { return QStringLiteral("using [proxy]"); });
    }
    if (has(text, u"dial ")) {
        text = replaceMatches(text, r.t2, [](const Match &) { return QStringLiteral("dial [proxy]"); });
    }
    if (has(text, u"Health Check")) {
        text = replaceMatches(text, r.t3, group1("[proxy]"));
    }
    if (has(text, u"Closing outdated proxy ")) {
        text = replaceMatches(text, r.t4, group1("[proxy]"));
    }
    if (has(text, u"[global-seed]")) {
        text = replaceMatches(text, r.t5, group1("[proxy]"));
    }
    if (text.contains(QStringLiteral("[节点] "))) {
        text = replaceMatches(text, r.t6, group1("[proxy]"));
    }
    if (text.contains(QLatin1Char('.'))) {
        text = replaceMatches(text, r.t7, group1("[domain]"));
        text = replaceMatches(text, r.t8, [](const Match &) { return QStringLiteral("[domain]"); });
    }
    if (has(text, u"***")) {
        text = replaceMatches(text, r.t9, [](const Match &) { return QStringLiteral("[domain]"); });
        text = replaceMatches(text, r.t10, group1("[domain]"));
    }
    if (text.contains(QLatin1Char('('))) {
        text = replaceMatches(text, r.t11, group1("([rule])"));
        text = replaceMatches(
            text, r.t12, [](const Match &m) { return m.captured(1) + QStringLiteral("([proc])") + m.captured(2); });
    }
    return text;
}

// One half of a surrogate pair (a text cut in the middle of an emoji) would let the whole line through unscrubbed.
// Such a half becomes U+FFFD, as it would when the text is written out as UTF-8 anyway.
QString wellFormed(const QString &text)
{
    const auto broken = [&text](qsizetype i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
        }
        return c.isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate());
    };
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSurrogate() || !broken(i)) {
            continue;
        }
        if (out.isNull()) {
            out = text;
        }
        out[i] = QChar::ReplacementCharacter;
    }
    return out.isNull() ? text : out;
}

quint32 fnv1a(const QByteArray &bytes)
{
    quint32 hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<quint8>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

QString replaceMatches(const QString &text, const QRegularExpression &pattern,
                       const std::function<QString(const QRegularExpressionMatch &)> &replacement)
{
    auto it = pattern.globalMatch(text);
    if (!it.hasNext()) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 16);
    qsizetype last = 0;
    while (it.hasNext()) {
        const Match m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replacement(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString maskToken(const QString &token)
{
    if (token.size() < 9) {
        return QStringLiteral("****");
    }
    return token.left(4) + QStringLiteral("...") + token.right(4);
}

QString maskDomain(const QString &host)
{
    static const Re ipv4 = compile(QStringLiteral(R"(^\d{1,3}(\.\d{1,3}){3}$)"));
    if (host.isEmpty()) {
        return host;
    }
    if (ipv4.match(host).hasMatch()) {
        const QStringList parts = host.split(QLatin1Char('.'));
        return parts.first() + QStringLiteral(".***.***.") + parts.last();
    }
    if (host.size() <= 6) {
        return host.left(1) + QStringLiteral("***");
    }
    return host.left(3) + QStringLiteral("***") + host.right(3);
}

QString maskEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 1) {
        return email;
    }
    const QString rest = email.mid(at);
    if (at == 2) {
        return email.left(1) + QLatin1Char('*') + rest;
    }
    return email.left(1) + QString(at - 2, QLatin1Char('*')) + email.mid(at - 1, 1) + rest;
}

QString maskUrl(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return maskPlain(text);
    }
    QString out = url.scheme() + QStringLiteral("://") + maskDomain(url.host());
    if (url.port() >= 0) {
        out += QLatin1Char(':') + QString::number(url.port());
    }
    out += maskPathTokens(url.path(QUrl::FullyEncoded));
    if (url.hasQuery()) {
        const QString query = maskQueryParams(QUrlQuery(url));
        if (!query.isEmpty()) {
            out += QLatin1Char('?') + query;
        }
    }
    return out;
}

QString wellFormedText(const QString &text)
{
    return wellFormed(text);
}

QString scrubForUser(const QString &text)
{
    return userRules(wellFormed(text));
}

QString scrubForLog(const QString &text)
{
    return logRules(userRules(wellFormed(text)));
}

QString scrubSecrets(const QString &text)
{
    return secretRules(wellFormed(text));
}

QString scrubForTelemetry(const QString &text)
{
    return telemetryRulesApplied(scrubForLog(text));
}

QString generateDiagnosticId(const QString &kind, qint64 elapsedMs)
{
    const qint64 seconds = Clock::instance().now().toSecsSinceEpoch();
    const QString input =
        kind + QLatin1Char('|') + QString::number(seconds) + QLatin1Char('|') + QString::number(elapsedMs);
    return QStringLiteral("ERR-%1").arg(fnv1a(input.toUtf8()), 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace vesk
