#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace vesk {

// A locale as the app setting and the view layer name it. Kept apart from QLocale on purpose: QLocale
// normalises names its own way (zh alone becomes zh_CN), while catalog resolution must see the name as given.
struct Locale {
    QString languageCode;
    std::optional<QString> scriptCode;
    std::optional<QString> countryCode;

    // "zh_CN", "en", "zh_Hans_CN": language, then script, then a non-empty country, joined by "_".
    QString toString() const;
    // Reads "zh_CN", "zh-cn", "zh_Hans_CN" or "en"; none for an empty or malformed name.
    static std::optional<Locale> parse(QStringView name);
    // The user-interface locale for the app's locale setting: zh_CN when it is unset or does not read as a
    // locale. The system's locale is never consulted.
    static Locale fromSetting(QStringView setting);

    bool operator==(const Locale &) const = default;
};

namespace l10n {

// "zh-cn" -> "zh_CN", "en-us" -> "en_US"; "zh_Hans" and names without a separator stay as they are.
QString canonicalLocaleName(const QString &name);
// "zh_CN" -> "zh", "EN" -> "en"; a name of another length without a separator stays as it is.
QString languagePart(const QString &name);
// The name itself, else its canonical form, else its language part, whichever is among the names.
std::optional<QString> resolveLocaleName(const QString &name, const QStringList &names);

} // namespace l10n
} // namespace vesk
