/*
 * Finds the translation of a message by its position in the key list that the catalogs share.
 * initializeMessages registers a catalog and setCurrentLocaleName chooses the locale; a
 * translation needs both, in either order, since each drops the cached choice. The free lookup
 * functions then ask currentCatalog, which resolves the locale name against the registered names
 * once and keeps the result. Without a catalog they use the caller's default text.
 */
#include "l10n/messages/message_lookup.h"

#include "l10n/locale_name.h"
#include "l10n/messages/messages_all.h"

#include <algorithm>
#include <utility>

namespace vesk::l10n {

namespace {

// Everything the lookups share. Touched only from the UI thread.
struct State {
    std::optional<QString> currentName;
    bool registryExists = false;
    // One catalog can stand here twice, under its own name and under the canonical form of it.
    std::vector<std::pair<QString, const MessageLookup *>> registry;
    // The catalog that currentName resolves to in the registry; dropped whenever either changes.
    std::optional<const MessageLookup *> resolved;
};

QString fromTable(std::u16string_view text)
{
    // The string points into the table without copying it, so the table's characters must outlive
    // the string and its shared copies.
    return QString::fromRawData(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

QStringView viewOf(std::u16string_view text)
{
    return QStringView(text.data(), static_cast<qsizetype>(text.size()));
}

State &state()
{
    static State s;
    return s;
}

QStringList registryNames()
{
    QStringList names;
    for (const auto &[name, catalog] : state().registry) {
        names.append(name);
    }
    return names;
}

const MessageLookup *currentCatalog()
{
    State &s = state();
    if (!s.registryExists) {
        return nullptr;
    }
    // An empty optional means not resolved yet; one holding null records that no catalog fits, so
    // a miss is not searched for again on each call.
    if (!s.resolved) {
        const MessageLookup *found = nullptr;
        if (s.currentName) {
            if (const auto name = resolveLocaleName(*s.currentName, registryNames())) {
                const auto it = std::find_if(s.registry.begin(), s.registry.end(),
                                             [&](const auto &entry) { return entry.first == *name; });
                // The name was picked from this same registry, so the search cannot end without a
                // hit.
                found = it->second;
            }
        }
        s.resolved = found;
    }
    return *s.resolved;
}

} // namespace

std::optional<int> keyIndex(QStringView key)
{
    // The binary search needs the keys sorted in the order of QStringView's case-sensitive
    // comparison; a key out of order could be missed.
    const auto keys = messageKeys();
    const auto it = std::lower_bound(keys.begin(), keys.end(), key, [](const MessageKey &entry, QStringView k) {
        return viewOf(entry.key).compare(k) < 0;
    });
    if (it == keys.end() || viewOf(it->key) != key) {
        return std::nullopt;
    }
    return static_cast<int>(it - keys.begin());
}

QString fillTemplate(QStringView text, const QStringList &args)
{
    QString out;
    out.reserve(text.size() + 16 * args.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u'{') {
            qsizetype j = i + 1;
            // isDigit also accepts digits of other scripts, hence the additional ASCII bound.
            while (j < text.size() && text.at(j).isDigit() && text.at(j).unicode() < 0x80) {
                ++j;
            }
            if (j > i + 1 && j < text.size() && text.at(j) == u'}') {
                bool ok = false;
                const int n = text.mid(i + 1, j - i - 1).toInt(&ok);
                // With two arguments "{1}" is replaced and "{2}" stays as written, as does a
                // number too large for int.
                if (ok && n < args.size()) {
                    out += args.at(n);
                    // Continues behind the placeholder in the template, so braces inside an
                    // inserted argument are not expanded.
                    i = j + 1;
                    continue;
                }
            }
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

QString textForm(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("null");
    }
    if (value.canConvert<QString>()) {
        return value.toString();
    }
    return QString::fromLatin1(value.typeName());
}

qint64 integerArgument(const QVariant &value)
{
    // A value that does not convert counts as 0.
    return value.toLongLong();
}

MessageLookup::MessageLookup(QString localeName, std::span<const std::u16string_view> table)
    : name(std::move(localeName))
{
    texts.reserve(table.size());
    for (const auto text : table) {
        texts.push_back(fromTable(text));
    }
}

std::optional<QString> MessageLookup::message(QStringView key) const
{
    const auto index = keyIndex(key);
    // Guards against a catalog with fewer texts than there are keys.
    if (!index || *index >= size()) {
        return std::nullopt;
    }
    return text(*index);
}

QString MessageLookup::lookup(int keyIndex, const QStringList &args) const
{
    // The index is used unchecked, so callers must pass one within the key list, as
    // localizedMessage does after its own test.
    if (messageKeys()[static_cast<size_t>(keyIndex)].kind == MessageKind::Template) {
        return fillTemplate(text(keyIndex), args);
    }
    return text(keyIndex);
}

QString localizedMessage(const QString &defaultText, const QString &key, const QStringList &args)
{
    const MessageLookup *catalog = currentCatalog();
    if (catalog == nullptr) {
        // The default comes back as it is, with no arguments filled in; templateMessage does fill
        // its default.
        return defaultText;
    }
    // Without a key the default text itself serves as the key.
    const auto index = keyIndex(key.isEmpty() ? defaultText : key);
    if (!index || *index >= catalog->size()) {
        return defaultText;
    }
    return catalog->lookup(*index, args);
}

QString message(int keyIndex, QStringView defaultText)
{
    const MessageLookup *catalog = currentCatalog();
    return catalog != nullptr ? catalog->text(keyIndex) : defaultText.toString();
}

QString templateMessage(int keyIndex, QStringView defaultTemplate, const QStringList &args)
{
    const MessageLookup *catalog = currentCatalog();
    return fillTemplate(catalog != nullptr ? QStringView(catalog->text(keyIndex)) : defaultTemplate, args);
}

bool initializeMessages(const QString &localeName)
{
    QStringList names;
    for (const auto &loader : deferredLibraries()) {
        names.append(fromTable(loader.name));
    }
    const auto resolvedName = resolveLocaleName(localeName, names);
    if (!resolvedName) {
        return false;
    }
    State &s = state();
    // Set once the name resolves, even before a catalog is added; until then currentCatalog
    // returns null without looking at the locale.
    s.registryExists = true;
    const QString name = *resolvedName;
    // Repeated calls for the same locale must not add a second entry.
    const bool registered =
        std::any_of(s.registry.begin(), s.registry.end(), [&](const auto &entry) { return entry.first == name; });
    if (!registered) {
        if (const MessageLookup *catalog = findGeneratedMessagesFor(canonicalLocaleName(name))) {
            s.registry.emplace_back(name, catalog);
            const QString canonical = canonicalLocaleName(name);
            if (canonical != name) {
                s.registry.emplace_back(canonical, catalog);
            }
        }
    }
    // An earlier lookup may have cached a miss that the new entry now satisfies.
    s.resolved.reset();
    return true;
}

const MessageLookup *findExact(QStringView name)
{
    for (const auto &loader : deferredLibraries()) {
        if (viewOf(loader.name) == name) {
            return &loader.messages();
        }
    }
    return nullptr;
}

const MessageLookup *findGeneratedMessagesFor(const QString &name)
{
    QStringList available;
    for (const auto &loader : deferredLibraries()) {
        const QString candidate = fromTable(loader.name);
        if (findExact(candidate) != nullptr) {
            available.append(candidate);
        }
    }
    const auto resolved = resolveLocaleName(name, available);
    return resolved ? findExact(*resolved) : nullptr;
}

std::optional<QString> currentLocaleName()
{
    return state().currentName;
}

void setCurrentLocaleName(const QString &name)
{
    state().currentName = name;
    // The cached catalog belongs to the previous name; keeping it would leave the texts in the old
    // language.
    state().resolved.reset();
}

QStringList registeredCatalogNames()
{
    return registryNames();
}

bool registryExists()
{
    return state().registryExists;
}

void resetForTesting()
{
    state() = State{};
}

} // namespace vesk::l10n
