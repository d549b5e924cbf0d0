/*
 * Passes log entries to a sink supplied by the application. The level methods all go through
 * log(), which masks secrets, lets the scrubber rewrite the message and then calls the sink. The
 * hooks are shared by the whole process and read without a lock, so set them before other threads
 * log.
 */
#include "boardsdk/core/sdk_logger.h"

#include <QRegularExpression>

#include <utility>

namespace vesk::boardsdk {

namespace {

struct Hooks {
    SdkLogger::Sink sink;
    SdkLogger::Scrubber scrubber;
};

Hooks &hooks()
{
    // Built on first use, so static initialisers elsewhere can already log.
    static Hooks value;
    return value;
}

} // namespace

void SdkLogger::setSink(Sink sink)
{
    hooks().sink = std::move(sink);
}

void SdkLogger::setScrubber(Scrubber scrubber)
{
    hooks().scrubber = std::move(scrubber);
}

bool SdkLogger::hasSink()
{
    return static_cast<bool>(hooks().sink);
}

void SdkLogger::d(const QString &message)
{
    log(debugLevel, message, std::nullopt, std::nullopt);
}

void SdkLogger::i(const QString &message)
{
    log(infoLevel, message, std::nullopt, std::nullopt);
}

void SdkLogger::w(const QString &message)
{
    log(warningLevel, message, std::nullopt, std::nullopt);
}

void SdkLogger::e(const QString &message, const std::optional<QString> &error, const std::optional<QString> &stackTrace)
{
    log(errorLevel, message, error, stackTrace);
}

// A query key must follow the start of the text, a space or one of ? & ; , so `?token=abc&x=1`
// becomes `?token=***&x=1`.
QString SdkLogger::redactSecrets(const QString &text)
{
    // key=value in queries and forms, "key": "value" in JSON, and Authorization headers.
    static const QRegularExpression query(
        QStringLiteral(R"re(((?:^|[?&\s;,])(?:token|verify|auth_data)=)[^&\s#"',;]*)re"),
        QRegularExpression::CaseInsensitiveOption);
    // Steps over backslash escapes, so an escaped quote does not end the value early. The closing
    // quote is consumed and put back by the replacement.
    static const QRegularExpression json(
        QStringLiteral(R"re(("(?:token|verify|auth_data)"\s*:\s*")(?:[^"\\]|\\.)*")re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression header(QStringLiteral(R"re((authorization\s*[:=]\s*)(?:bearer\s+)?[^\s,;"']+)re"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(query, QStringLiteral("\\1***"));
    out.replace(json, QStringLiteral("\\1***\""));
    out.replace(header, QStringLiteral("\\1***"));
    return out;
}

void SdkLogger::log(int level, const QString &message, const std::optional<QString> &error,
                    const std::optional<QString> &stackTrace)
{
    const auto &h = hooks();
    // Leaves before the regular expressions run, so entries cost little without a sink.
    if (!h.sink) {
        return;
    }
    QString text = redactSecrets(message);
    if (h.scrubber) {
        // With no result from the scrubber, the already masked text stays, not the raw message.
        if (auto scrubbed = h.scrubber(text)) {
            text = *scrubbed;
        }
    }
    const std::optional<QString> errorText = error ? std::optional<QString>(redactSecrets(*error)) : std::nullopt;
    h.sink(level, text, errorText, stackTrace);
}

} // namespace vesk::boardsdk
