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

// What a failed reply's body says: its kind for the log ("Map", "List", "String", "empty", "other"), the message
// shown for it, and whether a 429 is the panel's own answer rather than a gateway's.
struct FailureReading {
    QString bodyKind;
    QString message;
    bool panelAnswer = false;
};
// Reads the body in one pass that touches no state: a body may be as large as the caps allow, and is then read on a
// worker.
FailureReading readFailure(const QByteArray &body, int status);

} // namespace vesk::boardsdk::detail
