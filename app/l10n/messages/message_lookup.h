#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::l10n {

enum class MessageKind { Simple, Template };

// One message key, the same in every catalog. The table is generated from the catalog data and ordered by
// key in UTF-16 code units, so a key's position is its index in every catalog.
struct MessageKey {
    std::u16string_view key;
    MessageKind kind = MessageKind::Simple;
    int templateNumber = -1; // the n of "mn" for templates, -1 for simple messages
    int placeholderCount = 0;
    bool hasMember = false;
};

std::span<const MessageKey> messageKeys();
std::optional<int> keyIndex(QStringView key);

// Puts the arguments into the placeholders {0}, {1}, … in one pass: an argument's own text is never scanned
// again, so braces or "%1" inside it stay as they are. A placeholder without an argument stays literal.
QString fillTemplate(QStringView text, const QStringList &args);

// The text form of an argument of a member that takes any value.
QString textForm(const QVariant &value);
// An integer argument as it arrives from QML (a JS number or a numeric text).
qint64 integerArgument(const QVariant &value);

// One catalog: a text for every message key, in key order. The texts point into the program's constant
// data; nothing is copied or read from storage.
class MessageLookup {
public:
    MessageLookup(QString localeName, std::span<const std::u16string_view> texts);

    const QString &localeName() const { return name; }
    int size() const { return static_cast<int>(texts.size()); }
    // The entry for a key, or none when the catalog has no such key.
    std::optional<QString> message(QStringView key) const;
    const QString &text(int keyIndex) const { return texts[static_cast<size_t>(keyIndex)]; }
    // The text of a key, filled with the arguments when the key is a template.
    QString lookup(int keyIndex, const QStringList &args) const;

private:
    QString name;
    std::vector<QString> texts;
};

// The general lookup: the current locale's text for the key (the default text serves as key when none is
// given), filled with the arguments; the default text when no catalog is reached or it lacks the key.
QString localizedMessage(const QString &defaultText, const QString &key = {}, const QStringList &args = {});

// What the members of AppLocalizations call: the same lookup by key index. A template's default text is
// filled only when it is the answer.
QString message(int keyIndex, QStringView defaultText);
QString templateMessage(int keyIndex, QStringView defaultTemplate, const QStringList &args);

// Loads the catalog that the locale name resolves to and registers it. False when no catalog matches.
bool initializeMessages(const QString &localeName);

// The process-wide current locale name: none until the first load.
std::optional<QString> currentLocaleName();
void setCurrentLocaleName(const QString &name);

// The names under which catalogs are registered, in registration order; empty before any load found one.
QStringList registeredCatalogNames();
bool registryExists();

// Forgets the locale name and the registry, as at process start. Tests only (through
// AppLocalizations::resetForTesting): the product loads forward and never unloads.
void resetForTesting();

} // namespace vesk::l10n
