#pragma once

#include "runtime/json.h"

#include <QString>

#include <optional>

namespace vesk::boardsdk {

// The daily check-in state of the user, read from loosely typed replies. Plain records: no value equality.
struct CheckinStatus {
    bool enabled = false;
    bool checkedToday = false;
    qint64 streak = 0;
    std::optional<QString> reason;

    // The status shown when the panel has none to give.
    static CheckinStatus neutral() { return {}; }
    static CheckinStatus fromJson(const Json &object);
};

struct CheckinResult {
    bool success = false;
    std::optional<QString> message;
    std::optional<qint64> streak;
    std::optional<QString> traffic;

    // `fallbackMessage` is the envelope's message, taken when the object has none.
    static CheckinResult fromJson(const Json &object, const std::optional<QString> &fallbackMessage);
};

} // namespace vesk::boardsdk
