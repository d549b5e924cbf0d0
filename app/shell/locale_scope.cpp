/*
 * Keeps the loaded translations in step with the locale setting: start() subscribes to it,
 * follow() resolves each value delivered, and a load happens only when the result differs from the
 * last.
 */
#include "shell/locale_scope.h"

#include "common/utils.h"
#include "l10n/l10n.h"
#include "state/config_providers.h"

#include <QList>

namespace vesk {

LocaleScope::LocaleScope(ProviderContainer &container) : container(container) {}

Locale LocaleScope::resolve(const std::optional<QString> &setting)
{
    std::optional<Locale> read = utils::getLocaleForString(setting);
    const Locale wanted = read && !read->languageCode.isEmpty() ? *read : Locale::fromSetting(u"zh_CN");
    const QList<Locale> supported = AppLocalizationDelegate::supportedLocales();
    for (const Locale &s : supported) {
        if (s.languageCode == wanted.languageCode && s.countryCode == wanted.countryCode) {
            return s;
        }
    }
    // With en_US as the only supported English, en_GB finds no match above and gets en_US here.
    for (const Locale &s : supported) {
        if (s.languageCode == wanted.languageCode) {
            return s;
        }
    }
    // first() needs a non-empty list, so at least one locale must stay supported.
    return supported.first();
}

void LocaleScope::start()
{
    subscription.emplace(container.listen(
        appSettingProvider.select([](const models::AppSettingProps &s) { return s.locale; }),
        [this](const std::optional<QString> *, const std::optional<QString> &next) { follow(next); },
        ListenOptions{.fireImmediately = true}));
}

void LocaleScope::follow(const std::optional<QString> &setting)
{
    const Locale next = resolve(setting);
    // Different settings can resolve to the same locale.
    if (loaded == next) {
        return;
    }
    loaded = next;
    AppLocalizationDelegate().load(next);
}

} // namespace vesk
