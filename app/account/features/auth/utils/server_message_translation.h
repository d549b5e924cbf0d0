#pragma once

#include <QString>

#include <optional>

namespace vesk::account {

// The panels answer failed account requests with short English texts. For a Chinese, Japanese or Russian
// interface this gives the text in that language: a whole-message table first, then a short ordered list of
// patterns. None for English, any other language, or a text neither knows; the caller keeps its own fallback.
std::optional<QString> translateServerMessage(const QString &message);
// The same for a given language code ("zh", "ja", "ru"; anything else gives none).
std::optional<QString> translateServerMessage(const QString &message, const QString &language);

// The language part of the message catalogs' current locale, lower-cased: "zh" for "zh_CN" and for
// "zh-Hans-CN"; "en" when no locale is set.
QString currentLocaleShort();
QString localeShort(const QString &localeName);

} // namespace vesk::account
