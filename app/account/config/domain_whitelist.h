#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::account {

// Limits the panel URLs taken from the remote configuration to the provider's own domains, so that a tampered or
// misdirected document cannot send the account area to a foreign panel. The suffixes are a build setting; without
// any, every URL passes.
class DomainWhitelist {
public:
    static bool enabled();
    static QStringList filter(const QStringList &urls);
    static bool isAllowed(const QString &url);
    static bool isHostAllowed(const QString &host);
    // IP literals never match: the provider's panels are reached by name.
    static bool hostMatches(const QString &host, const QStringList &suffixes);
    // The lower-cased host of a URL or of a bare "host:port"; nothing when there is none or the text is ambiguous.
    static std::optional<QString> hostOf(const QString &url);

    // The suffixes as built from a comma-separated setting: trimmed, lower-cased, without empties and repeats.
    static QStringList parseSuffixes(const QString &setting);
    // Replaces the build's suffixes (tests); nothing restores the build's list.
    static void overrideSuffixes(const QStringList &suffixes);

private:
    static bool isIpLiteral(const QString &host);
};

} // namespace vesk::account
