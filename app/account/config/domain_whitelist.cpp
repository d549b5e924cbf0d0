/*
 * Decides whether a URL may be used by comparing its host with a list of domain suffixes. filter
 * and isAllowed extract the host with hostOf and pass it to hostMatches; while the list is empty
 * they let everything through without looking at the host. The list is shared by the whole
 * process, filled from the build setting on first use and replaceable through overrideSuffixes.
 */
#include "account/config/domain_whitelist.h"

#include "account/account_build_settings.h"
#include "log/file_logger.h"

#include <QRegularExpression>
#include <QUrl>

namespace vesk::account {

namespace {

// Returns a reference so that overrideSuffixes replaces the very list that the checks read. The
// notice about an empty setting is logged once, when the list is first filled.
QStringList &suffixList()
{
    static QStringList suffixes = [] {
        const QStringList parsed =
            DomainWhitelist::parseSuffixes(QString::fromUtf8(reinterpret_cast<const char *>(build::allowedDomains)));
        if (parsed.isEmpty())
            FileLogger(QStringLiteral("domain_whitelist"))
                .info(QStringLiteral("VESK_ALLOWED_DOMAINS 为空：面板域名白名单未启用"));
        return parsed;
    }();
    return suffixes;
}

} // namespace

QStringList DomainWhitelist::parseSuffixes(const QString &setting)
{
    QStringList out;
    for (const QString &part : setting.split(QLatin1Char(','))) {
        const QString s = part.trimmed().toLower();
        if (!s.isEmpty() && !out.contains(s))
            out << s;
    }
    return out;
}

void DomainWhitelist::overrideSuffixes(const QStringList &suffixes)
{
    suffixList() = suffixes;
}

bool DomainWhitelist::enabled()
{
    return !suffixList().isEmpty();
}

QStringList DomainWhitelist::filter(const QStringList &urls)
{
    if (!enabled())
        return urls;
    QStringList out;
    for (const QString &u : urls) {
        if (isAllowed(u))
            out << u;
    }
    return out;
}

bool DomainWhitelist::isAllowed(const QString &url)
{
    if (!enabled())
        return true;
    // With a list in force, a URL whose host cannot be determined is refused.
    const auto host = hostOf(url);
    return host && isHostAllowed(*host);
}

bool DomainWhitelist::isHostAllowed(const QString &host)
{
    return !enabled() || hostMatches(host, suffixList());
}

bool DomainWhitelist::isIpLiteral(const QString &host)
{
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    return ipv4.match(host).hasMatch() || host.contains(QLatin1Char(':'));
}

bool DomainWhitelist::hostMatches(const QString &hostText, const QStringList &suffixes)
{
    const QString host = hostText.toLower();
    if (host.isEmpty() || isIpLiteral(host))
        return false;
    for (const QString &suffixText : suffixes) {
        const QString suffix = suffixText.toLower();
        if (suffix.isEmpty())
            continue;
        if (host == suffix || host.endsWith(QLatin1Char('.') + suffix))
            return true;
    }
    return false;
}

std::optional<QString> DomainWhitelist::hostOf(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://"));
    static const QRegularExpression cut(QStringLiteral("[/?#\\\\]"));
    const auto m = scheme.match(trimmed);
    const bool hasScheme = m.hasMatch();
    QString rest = hasScheme ? trimmed.mid(m.capturedLength()) : trimmed;
    const auto end = rest.indexOf(cut);
    if (end >= 0)
        rest = rest.left(end);
    if (rest.isEmpty())
        return std::nullopt;
    rest = rest.mid(rest.lastIndexOf(QLatin1Char('@')) + 1);
    if (rest.isEmpty())
        return std::nullopt;
    if (rest.startsWith(QLatin1Char('['))) {
        const auto close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        return rest.mid(1, close - 1).toLower();
    }
    // A single colon separates a port. Several mean an IPv6 address without brackets, which must
    // stay whole for isIpLiteral to recognise it.
    if (rest.count(QLatin1Char(':')) == 1)
        rest = rest.left(rest.indexOf(QLatin1Char(':')));
    // "a.test." names the same host as "a.test" but would miss the suffix comparison.
    if (rest.endsWith(QLatin1Char('.')))
        rest.chop(1);
    if (rest.isEmpty())
        return std::nullopt;
    const QString candidate = rest.toLower();
    if (!hasScheme)
        return candidate;
    // A URL parser and our cut must agree on the host, or the text means different things to different readers.
    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    QString host = parsed.host().toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host != candidate)
        return std::nullopt;
    return candidate;
}

} // namespace vesk::account
