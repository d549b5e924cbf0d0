#pragma once

#include <QString>

namespace vesk {

// The content language asked of the provider's web panel ("Content-Language"): "zh-CN", "zh-TW", "ru-RU" or
// "en-US", from a locale text such as "zh_Hant_TW" or "ru".
QString panelContentLanguage(const QString &locale);
// The panel content language of the current user-interface locale ("en_US" before one is loaded).
QString currentPanelContentLanguage();

} // namespace vesk
