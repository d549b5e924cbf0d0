#pragma once

#include "l10n/locale_name.h"
#include "state/provider_container.h"

#include <QString>

#include <optional>

namespace vesk {

// The screens' localisation scope: the locale setting, resolved against the supported locales, is loaded when the
// scope starts and again whenever the result changes, so a language picked in a menu shows on every screen at once
// (every text binding depends on the localisations' change signal).
class LocaleScope {
public:
    explicit LocaleScope(ProviderContainer &container);

    void start();
    // The supported locale the setting leads to: its own when it is one, else the first of its language, else the
    // first supported locale. zh_CN when the setting is unset or does not read as a locale.
    static Locale resolve(const std::optional<QString> &setting);

private:
    void follow(const std::optional<QString> &setting);

    ProviderContainer &container;
    std::optional<ProviderSubscription> subscription;
    std::optional<Locale> loaded;
};

} // namespace vesk
