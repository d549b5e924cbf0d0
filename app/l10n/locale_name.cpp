/*
 * Reads and writes locale names and matches them against a list of available ones. Locale::parse
 * is strict and refuses a name whose parts do not fit, while the l10n functions accept any string
 * and return what they cannot split unchanged. Those functions rest on separatorIndex, so they see
 * only the first separator, after a language of two or three characters.
 */
#include "l10n/locale_name.h"

#include <QRegularExpression>

#include <algorithm>

namespace vesk {

namespace {

bool isSeparator(QChar c)
{
    return c == u'-' || c == u'_';
}

// The separator stands third or, failing that, fourth; names shorter than five characters have none.
std::optional<qsizetype> separatorIndex(const QString &name)
{
    // This also keeps the reads at positions 2 and 3 inside the string.
    if (name.size() < 5) {
        return std::nullopt;
    }
    if (isSeparator(name.at(2))) {
        return 2;
    }
    if (isSeparator(name.at(3))) {
        return 3;
    }
    return std::nullopt;
}

bool isAsciiLetters(QStringView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(),
                                       [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

} // namespace

QString Locale::toString() const
{
    if (countryCode && countryCode->isEmpty()) {
        return languageCode;
    }
    QString name = languageCode;
    if (scriptCode) {
        name += u'_' + *scriptCode;
    }
    if (countryCode) {
        name += u'_' + *countryCode;
    }
    return name;
}

std::optional<Locale> Locale::parse(QStringView name)
{
    // An empty name still yields one empty part, so front() is valid and the letter test refuses
    // it.
    const auto parts = name.trimmed().split(QRegularExpression(QStringLiteral("[-_]")));
    if (parts.size() > 3 || !isAsciiLetters(parts.front())) {
        return std::nullopt;
    }
    Locale locale{parts.front().toString(), std::nullopt, std::nullopt};
    qsizetype next = 1;
    if (parts.size() == 3) {
        // With three parts the middle one must be a script of four letters: "zh_Hans_CN" passes,
        // "zh_CN_x" does not.
        if (parts.at(1).size() != 4 || !isAsciiLetters(parts.at(1))) {
            return std::nullopt;
        }
        locale.scriptCode = parts.at(1).toString();
        next = 2;
    } else if (parts.size() == 2 && parts.at(1).size() == 4 && isAsciiLetters(parts.at(1))) {
        locale.scriptCode = parts.at(1).toString();
        return locale;
    }
    if (next < parts.size()) {
        const QStringView country = parts.at(next);
        if (!std::all_of(country.begin(), country.end(), [](QChar c) { return c.isLetterOrNumber(); })) {
            return std::nullopt;
        }
        locale.countryCode = country.toString();
    }
    return locale;
}

Locale Locale::fromSetting(QStringView setting)
{
    return parse(setting).value_or(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
}

namespace l10n {

QString canonicalLocaleName(const QString &name)
{
    const auto sep = separatorIndex(name);
    if (!sep) {
        return name;
    }
    const QString before = name.left(*sep);
    QString after = name.mid(*sep + 1);
    // Up to three characters are taken for a country: "zh-cn" gives "zh_CN", while "zh-Hans" only
    // has its separator changed to "zh_Hans".
    if (after.size() <= 3) {
        after = after.toUpper();
    }
    return before + u'_' + after;
}

QString languagePart(const QString &name)
{
    if (const auto sep = separatorIndex(name)) {
        return name.left(*sep).toLower();
    }
    if (name.size() == 2 || name.size() == 3) {
        return name.toLower();
    }
    return name;
}

std::optional<QString> resolveLocaleName(const QString &name, const QStringList &names)
{
    // Ordered from most to least specific. "zh-TW" tries "zh-TW", "zh_TW" and "zh"; a list holding
    // only "zh_CN" gives no match, as no other country is tried.
    for (const QString &candidate : {name, canonicalLocaleName(name), languagePart(name)}) {
        if (names.contains(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace l10n
} // namespace vesk
