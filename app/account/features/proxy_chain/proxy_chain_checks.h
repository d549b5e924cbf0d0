#pragma once

#include "runtime/json.h"

#include <QString>

namespace vesk::account {

// The node and group checks that the chain and the API fallback share.

// Whether a node map can go into the running configuration without the core refusing the whole file: name,
// server and a port from 1 to 65535, the fields its type needs, and the values the core accepts for them. With
// requireKnownType the type must also be one the core knows.
bool isUsableNode(const Json &node, bool requireKnownType = false);

// A certificate pin (hysteria2's "pinSHA256", the core's "fingerprint"): the SHA-256 as 64 hexadecimal digits, colons
// between the bytes allowed.
bool isSha256Pin(const QString &pin);

// Keeps a node out of a group that takes every node ("include-all" or "include-all-proxies" true) by adding
// "^name$" (escaped) to its backquote-separated "exclude-filter", once.
void excludeFromIncludeAll(Json &group, const QString &nodeName);

// Every character with a meaning in a regular expression ("." "*" "+" "?" "^" "$" "{" "}" "(" ")" "|" "[" "]" "\"
// "/") preceded by a backslash.
QString regexEscape(const QString &text);

} // namespace vesk::account
