#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vesk::boardsdk {

// The SDK's logger: no state beyond two hooks that the application installs at start-up. Without a
// sink every entry is dropped. Values of "token", "verify" and "auth_data" are masked in the message
// and the error text before anything else sees them, whether or not a scrubber is installed.
class SdkLogger {
public:
    enum Level : int { debugLevel = 500, infoLevel = 800, warningLevel = 900, errorLevel = 1000 };

    using Sink = std::function<void(int level, const QString &message, const std::optional<QString> &error,
                                    const std::optional<QString> &stackTrace)>;
    // Gives none to keep the message as it was.
    using Scrubber = std::function<std::optional<QString>(const QString &message)>;

    static void setSink(Sink sink);
    static void setScrubber(Scrubber scrubber);
    static bool hasSink();

    static void d(const QString &message);
    static void i(const QString &message);
    static void w(const QString &message);
    static void e(const QString &message, const std::optional<QString> &error = std::nullopt,
                  const std::optional<QString> &stackTrace = std::nullopt);

    // Masks the values of the secret keys ("token", "verify", "auth_data") in query, JSON and header forms.
    static QString redactSecrets(const QString &text);

private:
    static void log(int level, const QString &message, const std::optional<QString> &error,
                    const std::optional<QString> &stackTrace);
};

} // namespace vesk::boardsdk
