#pragma once

#include "common/json.h"

#include <QList>
#include <QString>

#include <stdexcept>

namespace vesk::boardsdk {

// A failure of the SDK's adapters that is not a panel error ("Ticket detail is null"); its text carries the
// "Exception: " prefix that the error humaniser drops.
class GeneralError : public std::runtime_error {
public:
    explicit GeneralError(const QString &message);
    const QString &message() const { return text; }

private:
    QString text;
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

} // namespace vesk::boardsdk
