#pragma once

#include "runtime/json.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace vesk::boardsdk {

class HttpService;
struct RequestExtras;

// What every panel API class holds: the SDK's one HTTP service, and which panel kind it speaks to (the two differ
// in reply forms and in the prefixes of their failure texts).
class PanelApiBase {
public:
    virtual ~PanelApiBase() = default;

protected:
    PanelApiBase(std::shared_ptr<HttpService> http, bool v2board) : http(std::move(http)), v2board(v2board) {}
    QString prefix(const char *v2boardPrefix, const char *vuzuziPrefix) const
    {
        return QString::fromUtf8(v2board ? v2boardPrefix : vuzuziPrefix);
    }

    std::shared_ptr<HttpService> http;
    bool v2board;
};

// A failure of the SDK's adapters that is not a panel error ("Ticket detail is null"); its text carries the
// "Exception: " prefix that the error humaniser drops.
class GeneralError : public std::runtime_error {
public:
    explicit GeneralError(const QString &message);
    const QString &message() const { return text; }

private:
    QString text;
};

// The two classes of a panel API class that tell it which panel kind it speaks to.
#define VESK_PANEL_API_PAIR(Base, V2BoardName, VUzuziName)                                                             \
    class V2BoardName : public Base {                                                                                  \
    public:                                                                                                            \
        explicit V2BoardName(std::shared_ptr<HttpService> http) : Base(std::move(http), true) {}                       \
    };                                                                                                                 \
    class VUzuziName : public Base {                                                                                   \
    public:                                                                                                            \
        explicit VUzuziName(std::shared_ptr<HttpService> http) : Base(std::move(http), false) {}                       \
    };

// Inside a catch block: SDK exceptions leave unchanged, any other failure as an ApiException without a code whose
// message is `prefix` followed by the failure's text.
[[noreturn]] void rethrowWrapped(const QString &prefix);
// The same, wrapping SDK exceptions too (by their text form).
[[noreturn]] void rethrowAllWrapped(const QString &prefix);

// The elements of a JSON list, each an object read by T::read; anything else fails with a type error.
template <typename T> QList<T> readRecordList(const Json &list, const QString &path = QStringLiteral("data"))
{
    if (!list.is_array())
        throw json::ReadError(path, QStringLiteral("expected array"));
    QList<T> out;
    out.reserve(qsizetype(list.size()));
    const json::Where root(path);
    for (size_t i = 0; i < list.size(); ++i)
        out.push_back(T::read(json::Reader(list[i], json::Where(root, qsizetype(i)))));
    return out;
}

template <typename T> T readRecord(const Json &object, const QString &path = QStringLiteral("data"))
{
    return T::read(json::Reader(object, path));
}

// The envelope's "data", or null when it has none.
const Json &envelopeData(const Json &envelope);
// The envelope's value under `key` when it is a text; none when absent or null; a type error otherwise.
std::optional<QString> optionalText(const Json &envelope, const char *key);
// The extras of an optional feature's request (login sessions, web login link, check-in): a 401 or 403 fails only that
// call and does not sign the user out.
RequestExtras optionalFeatureExtras();
// A value for a URL query: every character outside the unreserved set percent-encoded.
QString queryComponent(const QString &value);

} // namespace vesk::boardsdk
