/*
 * Offers the fixed list of interface locales, judges a locale against it by language alone and
 * passes the loading on to AppLocalizations.
 */
#include "l10n/l10n.h"

#include "common/app_localizations.h"

#include <algorithm>

namespace vesk {

QList<Locale> AppLocalizationDelegate::supportedLocales()
{
    return {
        Locale{QStringLiteral("en"), std::nullopt, std::nullopt},
        Locale{QStringLiteral("ja"), std::nullopt, std::nullopt},
        Locale{QStringLiteral("ru"), std::nullopt, std::nullopt},
        Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")},
    };
}

bool AppLocalizationDelegate::isSupported(const Locale &locale) const
{
    const auto supported = supportedLocales();
    // zh_TW counts as supported because zh_CN shares its language, so a true result does not mean
    // the exact locale is in the list.
    return std::any_of(supported.begin(), supported.end(),
                       [&](const Locale &s) { return s.languageCode == locale.languageCode; });
}

std::shared_ptr<AppLocalizations> AppLocalizationDelegate::load(const Locale &locale) const
{
    return AppLocalizations::load(locale);
}

bool AppLocalizationDelegate::shouldReload(const AppLocalizationDelegate &) const
{
    return false;
}

} // namespace vesk
