#pragma once

#include "l10n/messages/message_lookup.h"

#include <span>
#include <string_view>

namespace vesk::l10n {

// A catalog built into the program and the function that makes it on first use.
struct CatalogLoader {
    std::u16string_view name;
    const MessageLookup &(*messages)();
};

// The catalogs built into this program, ordered by name (generated from the build's locale list).
std::span<const CatalogLoader> deferredLibraries();

// The catalog whose name is exactly the given one, or none.
const MessageLookup *findExact(QStringView name);

// The catalog that the name resolves to among the built catalogs, or none.
const MessageLookup *findGeneratedMessagesFor(const QString &name);

} // namespace vesk::l10n
