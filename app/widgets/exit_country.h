#pragma once

#include "enum/enum.h"
#include "models/selector.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace vesk {

// Display names of a country: Chinese, English, Japanese, Russian.
struct CountryNames {
    const char16_t *zh;
    const char16_t *en;
    const char16_t *ja;
    const char16_t *ru;
};

// The countries the exit label names; others show their code.
std::optional<CountryNames> countryNames(QStringView upperCaseCode);

// hidden while disconnected; ready once an address looked up while connected has a country with a flag; probing
// while a lookup runs or only the disconnected lookup's answer is known.
models::ExitCountryPhase exitCountryPhase(bool connected, const models::NetworkDetectionState &state,
                                          bool foundWhileConnected);
// The two regional indicator symbols of a two-letter code; empty for anything else.
QString flagEmojiForCountryCode(const QString &code);
// The name in "zh", "ja" or "ru", English for any other language; the upper-case code for unknown countries.
QString countryNameForCode(const QString &code, const QString &languageCode);
// Flag, a space and the name; empty without a flag.
QString exitCountryLabel(const QString &code, const QString &languageCode);

} // namespace vesk
