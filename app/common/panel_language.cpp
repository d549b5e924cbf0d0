/*
 * Picks one of four panel language tags from the start of a locale text, English being the
 * fallback, and applies this to the interface's current locale.
 */
#include "common/panel_language.h"

#include "l10n/messages/message_lookup.h"

namespace vesk {

QString panelContentLanguage(const QString &locale)
{
    const QString tag = QString(locale).replace(u'_', u'-').toLower();
    if (tag.startsWith(QLatin1String("zh"))) {
        // Simplified is the default: "zh_Hant_TW" becomes "zh-hant-tw" and gives zh-TW, plain "zh"
        // gives zh-CN.
        const bool traditional = tag.contains(QLatin1String("tw")) || tag.contains(QLatin1String("hk")) ||
                                 tag.contains(QLatin1String("hant"));
        return traditional ? QStringLiteral("zh-TW") : QStringLiteral("zh-CN");
    }
    if (tag.startsWith(QLatin1String("ru"))) {
        return QStringLiteral("ru-RU");
    }
    return QStringLiteral("en-US");
}

QString currentPanelContentLanguage()
{
    return panelContentLanguage(l10n::currentLocaleName().value_or(QStringLiteral("en_US")));
}

} // namespace vesk
