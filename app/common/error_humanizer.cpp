/*
 * Turns error texts into something a user can read. humanizeError strips a leading "Exception: ",
 * tries translateInfraError, lets short or human-written texts pass and hands the rest to
 * classifyRawError. Recognition works by case-sensitive substrings, and the first match wins, so
 * the order of the tests is part of the behaviour. The sentences come from the installed provider
 * or, without one, from AppLocalizations.
 */
#include "common/error_humanizer.h"

#include "common/app_localizations.h"
#include "runtime/exceptions.h"

#include <initializer_list>

namespace vesk {
namespace {

std::function<ErrorTexts()> &providerSlot()
{
    // A function-local static exists from its first use, so a provider can be installed at any
    // point of start-up.
    static std::function<ErrorTexts()> provider;
    return provider;
}

ErrorTexts fromLocalizations()
{
    std::shared_ptr<AppLocalizations> l;
    try {
        l = AppLocalizations::current();
    } catch (const std::logic_error &) {
        // No language loaded yet (early start-up, tests): the key names show what is missing.
        return ErrorTexts::keyNames();
    }
    // A new field of ErrorTexts has to be filled here and in keyNames, or its message shows as an
    // empty string.
    ErrorTexts t;
    t.errConnTimeout = l->errConnTimeout();
    t.errSendTimeout = l->errSendTimeout();
    t.errRecvTimeout = l->errRecvTimeout();
    t.errConnRefused = l->errConnRefused();
    t.errConnReset = l->errConnReset();
    t.errDnsResolve = l->errDnsResolve();
    t.errSslHandshake = l->errSslHandshake();
    t.errBadResponse = l->errBadResponse();
    t.errConnFailed = l->errConnFailed();
    t.errTimeout = l->errTimeout();
    t.errRespParseFailed = l->errRespParseFailed();
    t.errClassNetDown = l->errClassNetDown();
    t.errClassSsl = l->errClassSsl();
    t.errClassTimeout = l->errClassTimeout();
    t.errClassBadData = l->errClassBadData();
    t.errClassParse = l->errClassParse();
    return t;
}

ErrorTexts texts()
{
    const auto &provider = providerSlot();
    // Nothing is cached: each lookup asks the source again and builds the whole set of texts.
    return provider ? provider() : fromLocalizations();
}

QString name(const char *typeName)
{
    return QString::fromLatin1(typeName);
}

bool containsAny(const QString &text, std::initializer_list<QString> markers)
{
    for (const QString &m : markers) {
        if (text.contains(m, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

// Texts in Chinese, Japanese or Russian are already written for people, whatever their length.
bool hasHumanScript(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // CJK ideographs, Japanese kana and the basic Russian letters; one such character anywhere
        // is enough.
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3040 && u <= 0x30FF) || (u >= 0x0410 && u <= 0x044F)) {
            return true;
        }
    }
    return false;
}

QString textOf(const std::exception &error)
{
    // The bytes of what() are read as UTF-8, so exception classes have to store their text that
    // way.
    return QString::fromUtf8(error.what());
}

} // namespace

ErrorTexts ErrorTexts::keyNames()
{
    ErrorTexts t;
    t.errConnTimeout = QStringLiteral("errConnTimeout");
    t.errSendTimeout = QStringLiteral("errSendTimeout");
    t.errRecvTimeout = QStringLiteral("errRecvTimeout");
    t.errConnRefused = QStringLiteral("errConnRefused");
    t.errConnReset = QStringLiteral("errConnReset");
    t.errDnsResolve = QStringLiteral("errDnsResolve");
    t.errSslHandshake = QStringLiteral("errSslHandshake");
    t.errBadResponse = QStringLiteral("errBadResponse");
    t.errConnFailed = QStringLiteral("errConnFailed");
    t.errTimeout = QStringLiteral("errTimeout");
    t.errRespParseFailed = QStringLiteral("errRespParseFailed");
    t.errClassNetDown = QStringLiteral("errClassNetDown");
    t.errClassSsl = QStringLiteral("errClassSsl");
    t.errClassTimeout = QStringLiteral("errClassTimeout");
    t.errClassBadData = QStringLiteral("errClassBadData");
    t.errClassParse = QStringLiteral("errClassParse");
    return t;
}

void setErrorTextsProvider(std::function<ErrorTexts()> provider)
{
    providerSlot() = std::move(provider);
}

// Closer causes are tested before general ones. A text with both the socket type name and
// "Connection refused" gets errConnRefused, because that test runs before the one for the type
// name.
std::optional<QString> translateInfraError(const QString &text)
{
    const QString socket = name(SocketException::typeName);
    const QString handshake = name(HandshakeException::typeName);
    const QString timeout = name(TimeoutException::typeName);
    const QString http = name(HttpClientException::typeName);

    if (containsAny(text, {QStringLiteral("connection took longer"), QStringLiteral("connectionTimeout"),
                           QStringLiteral("connectTimeout")})) {
        return texts().errConnTimeout;
    }
    if (text.contains(QLatin1String("sendTimeout"))) {
        return texts().errSendTimeout;
    }
    if (text.contains(QLatin1String("receiveTimeout"))) {
        return texts().errRecvTimeout;
    }
    if (text.contains(QLatin1String("Connection refused"))) {
        return texts().errConnRefused;
    }
    if (text.contains(QLatin1String("Connection reset"))) {
        return texts().errConnReset;
    }
    // The bare socket type name also lands here, once a refused or reset connection has been ruled
    // out.
    if (containsAny(text, {QStringLiteral("Failed host lookup"), socket})) {
        return texts().errDnsResolve;
    }
    if (containsAny(text, {handshake, QStringLiteral("CERTIFICATE")})) {
        return texts().errSslHandshake;
    }
    // The bracketed kind counts only directly after the client's type name, so "[badResponse]"
    // elsewhere in a text does not match.
    if (containsAny(text, {http + QStringLiteral(" [badResponse]"), http + QStringLiteral(" [bad response]")})) {
        return texts().errBadResponse;
    }
    // Reached only when the text names no closer cause, such as a refusal, a reset or a failed
    // lookup.
    if (text.contains(http + QStringLiteral(" [connectionError]"))) {
        return texts().errConnFailed;
    }
    // The catch-all for time-outs. Case matters: "sendTimeout" does not contain "timeout", so the
    // named phases need their own tests above.
    if (containsAny(text, {timeout, QStringLiteral("timeout")})) {
        return texts().errTimeout;
    }
    // This text and the next are Chinese, so hasHumanScript would pass them on unchanged; they
    // have to be caught here to appear in the user's language.
    if (text.contains(QStringLiteral("响应数据为空"))) {
        return texts().errBadResponse;
    }
    if (text.contains(QStringLiteral("响应数据格式异常"))) {
        return texts().errRespParseFailed;
    }
    return std::nullopt;
}

QString classifyRawError(const QString &text)
{
    // The markers of these first three tests are also caught by translateInfraError, so they
    // matter only to direct callers. Through humanizeError, a text gets no further than bad data,
    // parse failure or the cut.
    if (containsAny(text, {name(SocketException::typeName), QStringLiteral("Failed host lookup")})) {
        return texts().errClassNetDown;
    }
    if (containsAny(text, {name(HandshakeException::typeName), QStringLiteral("CERTIFICATE")})) {
        return texts().errClassSsl;
    }
    if (containsAny(text, {name(TimeoutException::typeName), QStringLiteral("timeout")})) {
        return texts().errClassTimeout;
    }
    // Both fragments are required, as in "type 'A' is not a subtype of type 'B'".
    if (text.contains(QLatin1String("type '")) && text.contains(QLatin1String("subtype"))) {
        return texts().errClassBadData;
    }
    if (text.contains(name(FormatException::typeName))) {
        return texts().errClassParse;
    }
    constexpr qsizetype maxLength = 60;
    if (text.size() <= maxLength) {
        return text;
    }
    // A text of 100 characters becomes 60 plus the ellipsis, 61 in all.
    return text.left(maxLength) + QChar(0x2026);
}

QString humanizeError(const QString &errorText)
{
    QString text = errorText;
    const QLatin1String prefix("Exception: ");
    if (text.startsWith(prefix)) {
        // Only one prefix goes: "Exception: Exception: x" becomes "Exception: x".
        text = text.mid(prefix.size());
    }
    // Comes before the length test, so that even a short "Connection refused" becomes a sentence.
    if (auto sentence = translateInfraError(text)) {
        return *sentence;
    }
    // A text of 80 characters passes whole, while one of 81 without human script is classified and
    // may be cut to 60.
    if (hasHumanScript(text) || text.size() <= 80) {
        return text;
    }
    return classifyRawError(text);
}

QString humanizeError(const std::exception &error)
{
    return humanizeError(textOf(error));
}

QString humanizeError(const std::exception_ptr &error)
{
    // rethrow_exception needs a non-null pointer, so a null one is treated as an empty text.
    if (!error) {
        return humanizeError(QString());
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return humanizeError(e);
    } catch (...) {
        // A thrown object outside std::exception offers no text to read, so a fixed one is used.
        return humanizeError(QStringLiteral("Unknown error"));
    }
}

} // namespace vesk
