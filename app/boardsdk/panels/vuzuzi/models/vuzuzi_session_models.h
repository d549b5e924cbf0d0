#pragma once

#include "runtime/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vesk::boardsdk {

// One signed-in device of the account. A plain record: the login-devices view copies it with another `isCurrent`.
struct ActiveSession {
    QString id; // what signs the session out
    std::optional<QString> ip;
    std::optional<QString> ua;
    std::optional<QDateTime> loginAt;
    std::optional<QDateTime> lastUsedAt; // only VUzuzi reports it
    std::optional<bool> isCurrent;       // only the V2Board reader knows it

    ActiveSession withCurrent(std::optional<bool> current) const
    {
        ActiveSession copy = *this;
        copy.isCurrent = current;
        return copy;
    }
};

// A panel's time: a positive number (or decimal text) of Unix seconds, or an ISO 8601 text (a blank between date
// and time accepted, local time without a zone); anything else, zero and negative seconds included, is no time.
// Fails with json::ReadError only for seconds outside the range of dates.
std::optional<QDateTime> parsePanelTime(const Json &value);

// V2Board: an object keyed by session id. The session of `token` (named by the "session" claim of its JWT, or
// holding an equal "auth_data") is marked current; the current session comes first, then the newest sign-in.
QList<ActiveSession> parseV2BoardSessions(const Json &data, const std::optional<QString> &token);
// VUzuzi: a list of token records whose name "veskdev1|<ip>|<user agent>" carries the device; newest activity
// first.
QList<ActiveSession> parseVUzuziSessions(const Json &data);

} // namespace vesk::boardsdk
