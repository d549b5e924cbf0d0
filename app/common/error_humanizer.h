#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace vesk {

// The localized texts the humaniser shows, one per message key: by default those of the current
// AppLocalizations (the key names before any language is loaded); tests may install their own.
struct ErrorTexts {
    QString errConnTimeout;
    QString errSendTimeout;
    QString errRecvTimeout;
    QString errConnRefused;
    QString errConnReset;
    QString errDnsResolve;
    QString errSslHandshake;
    QString errBadResponse;
    QString errConnFailed;
    QString errTimeout;
    QString errRespParseFailed;
    QString errClassNetDown;
    QString errClassSsl;
    QString errClassTimeout;
    QString errClassBadData;
    QString errClassParse;

    // Every field holding its own key name: what shows until a real provider is installed.
    static ErrorTexts keyNames();
    bool operator==(const ErrorTexts &) const = default;
};

// Installs another source of the texts; it is asked on every call so a language switch takes effect at once.
// An empty function restores the AppLocalizations source.
void setErrorTextsProvider(std::function<ErrorTexts()> provider);

// Text to show the user for an error: infrastructure failures become sentences, texts meant for
// people pass unchanged, long raw texts are reduced to a class name or cut.
QString humanizeError(const QString &errorText);
QString humanizeError(const std::exception &error);
QString humanizeError(const std::exception_ptr &error);

// A full localized sentence for a known infrastructure failure, or none.
std::optional<QString> translateInfraError(const QString &text);

// A short localized class name of a raw error text, else the text (cut to 60 characters plus "…").
QString classifyRawError(const QString &text);

} // namespace vesk
