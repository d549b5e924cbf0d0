#pragma once

#include "common/app_localizations.h"
#include "enum/enum.h"
#include "models/selector.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <memory>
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

// The language code of a locale name ("zh_CN" gives "zh").
QString languageCodeOf(const QString &localeName);

struct ExitCountryTexts {
    // The probing message.
    QString probing;
    // The ready message around the exit label.
    std::function<QString(const QString &label)> exit;
};

// What the exit-country label shows in a phase: nothing, the probing message or the exit message.
QString exitCountryText(models::ExitCountryPhase phase, const models::NetworkDetectionState &state,
                        const QString &languageCode, const ExitCountryTexts &texts);

class DetectionState;

// The exit-country label's decisions: its phase and text, from the connected state, the exit detection and the
// user-interface language. ExitCountryLabel draws them.
class ExitCountryLabelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool probing READ probing NOTIFY changed FINAL)
    Q_PROPERTY(bool ready READ ready NOTIFY changed FINAL)
    Q_PROPERTY(QString text READ text NOTIFY changed FINAL)

public:
    explicit ExitCountryLabelModel(QObject *parent = nullptr);
    // The same over another detection state and connected flag, for tests.
    ExitCountryLabelModel(DetectionState &detection, std::function<bool()> connected, QObject *parent = nullptr);
    ~ExitCountryLabelModel() override;

    models::ExitCountryPhase phase() const { return currentPhase; }
    bool probing() const { return currentPhase == models::ExitCountryPhase::probing; }
    bool ready() const { return currentPhase == models::ExitCountryPhase::ready; }
    QString text() const { return currentText; }
    // Recomputes; the connected flag's source calls it on change.
    void refresh();

signals:
    void changed();

private:
    struct Bindings;

    DetectionState &detection;
    std::function<bool()> connected;
    std::unique_ptr<Bindings> bindings;
    AppLocalizations localeWatch;
    models::ExitCountryPhase currentPhase = models::ExitCountryPhase::hidden;
    QString currentText;
};

} // namespace vesk
