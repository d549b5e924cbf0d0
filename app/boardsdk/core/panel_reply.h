#pragma once

#include "runtime/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reading reply bodies, shared by the stages that shape replies and those that turn failures into messages.
namespace vesk::boardsdk::detail {

// A string value as it is, any other value in its JSON text.
QString jsonText(const Json &value);
// The body as JSON when it looks like JSON and decodes; else none (it is then kept as text).
std::optional<Json> parseBody(const QByteArray &body);

} // namespace vesk::boardsdk::detail
