/*
 * Holds the error wrapping and envelope access that the panel API classes share. The wrapping
 * functions work on the exception being handled, so they belong inside a catch block; called
 * elsewhere, their bare throw would end the program.
 */
#include "boardsdk/panels/shared/panel_call.h"

#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"

#include <QUrl>

#include <exception>

namespace vesk::boardsdk {

GeneralError::GeneralError(const QString &message)
    : std::runtime_error(("Exception: " + message).toStdString()), text(message)
{
}

namespace {
// The first matching handler wins, so the specific types must come before std::exception;
// GeneralError derives from it and would otherwise be caught there.
QString failureText()
{
    try {
        throw;
    } catch (const BoardException &e) {
        return e.toString();
    } catch (const json::ReadError &e) {
        return e.text();
    } catch (const GeneralError &e) {
        return QStringLiteral("Exception: ") + e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

void rethrowWrapped(const QString &prefix)
{
    try {
        throw;
    } catch (const BoardException &) {
        throw;
    } catch (...) {
        throw ApiException(prefix + failureText());
    }
}

void rethrowAllWrapped(const QString &prefix)
{
    throw ApiException(prefix + failureText());
}

const Json &envelopeData(const Json &envelope)
{
    // Static, so the reference stays valid after the return. In the other case the result points
    // into the envelope, which must outlive it: keep the reply in a local, do not pass a
    // temporary.
    static const Json none;
    if (!envelope.is_object())
        return none;
    const auto it = envelope.find("data");
    return it == envelope.end() ? none : *it;
}

std::optional<QString> optionalText(const Json &envelope, const char *key)
{
    const Json *value = envelope.is_object() && envelope.contains(key) ? &envelope[key] : nullptr;
    if (!value || value->is_null())
        return std::nullopt;
    return json::readText(*value, json::Where(QString::fromLatin1(key)));
}

RequestExtras optionalFeatureExtras()
{
    RequestExtras extras;
    extras.skipAuthError = true;
    return extras;
}

QString queryComponent(const QString &value)
{
    // The encoded form is pure ASCII, so Latin-1 loses nothing: "a b&c" becomes "a%20b%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace vesk::boardsdk
