#pragma once

#include "l10n/locale_name.h"

#include <QList>

#include <memory>

namespace vesk {

class AppLocalizations;

// How the view layer loads the app's texts: which locales the app offers and how one is loaded.
class AppLocalizationDelegate {
public:
    // en, ja, ru (language only) and zh_CN, in this order; the shell offers the same list to the user.
    static QList<Locale> supportedLocales();

    // True when the locale's language is that of a supported locale; script and country do not matter.
    bool isSupported(const Locale &locale) const;
    std::shared_ptr<AppLocalizations> load(const Locale &locale) const;
    // Loads happen only when the locale changes, never because the delegate was replaced.
    bool shouldReload(const AppLocalizationDelegate &previous) const;
};

} // namespace vesk
