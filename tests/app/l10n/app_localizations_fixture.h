#pragma once

#include "common/app_localizations.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

// What the localisation tests share, in C++ and through QML: a locale spelled briefly, and a fixture that starts
// and ends each test with no catalog loaded.
namespace vesk::test {

inline Locale locale(const char *language, std::optional<QString> country = std::nullopt,
                     std::optional<QString> script = std::nullopt)
{
    return Locale{QString::fromLatin1(language), std::move(script), std::move(country)};
}

class AppLocalizationsFixture : public ::testing::Test {
protected:
    void SetUp() override { AppLocalizations::resetForTesting(); }
    void TearDown() override { AppLocalizations::resetForTesting(); }
};

} // namespace vesk::test
