#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace vesk::boardsdk {

// The panel's time as estimated from the Date headers of its replies. Differences under 30 s are
// treated as none, so the local clock is used unless the two clearly disagree.
class ServerClock {
public:
    // Takes a reply's Date header (IMF-fixdate, RFC 850 or asctime form); an unreadable one is ignored.
    static void recordDateHeader(const std::optional<QString> &header);
    // Local time plus the skew.
    static QDateTime now();
    static std::chrono::microseconds skew();
    // Parses an HTTP date in any of its three forms (UTC); none when it is not one.
    static std::optional<QDateTime> parseHttpDate(const QString &text);
    // Tests start from a zero skew.
    static void reset();
};

} // namespace vesk::boardsdk
