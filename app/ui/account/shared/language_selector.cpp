/*
 * Turns a fixed language table into the menu's rows and writes the picked code back to the app
 * settings. Rows are built afresh on each read, from the table and the stored locale, so no
 * selection is kept here. A listener on the settings provider emits the change notice that makes
 * QML read the rows again.
 */
#include "ui/account/shared/language_selector.h"

#include "state/config_providers.h"

#include <QVariantMap>

#include <algorithm>
#include <array>

namespace vesk::account {

namespace {

struct LanguageEntry {
    const char *code;
    const char16_t *name;
    const char16_t *flag;
};

// Codes are compared as exact strings with the stored locale, so their spelling, underscore
// included, must match it.
constexpr std::array<LanguageEntry, 4> kLanguages{{
    {"zh_CN", u"中文", u"🇨🇳"},
    {"en", u"English", u"🌐"},
    {"ja", u"日本語", u"🇯🇵"},
    {"ru", u"Русский", u"🇷🇺"},
}};

} // namespace

LanguageSelectorModel::LanguageSelectorModel(QObject *parent) : QObject(parent)
{
    watch = state().listen(appSettingProvider, [this] { emit changed(); });
}

LanguageSelectorModel::LanguageSelectorModel(ProviderContainer &given, QObject *parent)
    : QObject(parent), container(&given)
{
    watch = state().listen(appSettingProvider, [this] { emit changed(); });
}

ProviderContainer &LanguageSelectorModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

std::optional<QString> LanguageSelectorModel::current() const
{
    return state().read(appSettingProvider).locale;
}

QVariantList LanguageSelectorModel::entries() const
{
    // With no stored locale the optional equals no code, so no row is marked.
    const std::optional<QString> now = current();
    QVariantList out;
    for (const LanguageEntry &e : kLanguages) {
        const QString code = QString::fromLatin1(e.code);
        out << QVariantMap{{QStringLiteral("code"), code},
                           {QStringLiteral("name"), QString::fromUtf16(e.name)},
                           {QStringLiteral("flag"), QString::fromUtf16(e.flag)},
                           {QStringLiteral("current"), now == code}};
    }
    return out;
}

void LanguageSelectorModel::choose(const QString &code)
{
    const bool known = std::any_of(kLanguages.begin(), kLanguages.end(),
                                   [&code](const LanguageEntry &e) { return code == QLatin1String(e.code); });
    if (!known || current() == code) {
        return;
    }
    // Copies the whole settings value and replaces only the locale, so the other settings survive.
    state().read(appSettingProvider.notifier()).updateState([&code](const models::AppSettingProps &props) {
        models::AppSettingProps next = props;
        next.locale = code;
        return next;
    });
}

} // namespace vesk::account
