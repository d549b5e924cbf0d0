#pragma once

#include "runtime/json.h"
#include "runtime/task.h"

#include <QString>

namespace vesk {

// Whether the configuration has a node to connect through: a non-empty "proxy-providers" map, or a node map in
// "proxies" other than the API-fallback node.
bool rawConfigHasRealNodes(const Json &config);
// The same for YAML text; text that does not parse, or is not a mapping, has none. A profile over the conversion's
// caps raises ProfileTooLargeException: it is refused for its size, not for its nodes.
bool configHasRealNodes(const QString &yaml);
// The same check on a worker thread: a large profile takes a second or more to parse and convert, which the event
// loop never waits for. Raises ProfileTooLargeException as above.
Task<bool> configHasRealNodesOffThread(QString yaml);

// What profile text that is no YAML mapping looks like, for diagnostics: "empty", "html", "json", "base64" or
// "text".
QString classifyNonMapProfileText(const QString &text);

} // namespace vesk
