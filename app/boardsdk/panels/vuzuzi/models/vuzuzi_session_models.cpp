/*
 * Turns the session replies of two panels into sorted ActiveSession lists. Both readers skip
 * entries without an id and hand raw times to parsePanelTime, so one rule decides what counts as a
 * time. The V2Board reader also works out which entry belongs to the caller's token. A reply of
 * the wrong shape gives an empty list, while a numeric time outside the range of dates throws and
 * ends the whole parse.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_session_models.h"

#include "runtime/record_readers.h"

#include <QByteArray>
#include <QRegularExpression>

#include <algorithm>

namespace vesk::boardsdk {

namespace {

std::optional<QDateTime> fromPositiveSeconds(qint64 seconds)
{
    if (seconds <= 0)
        return std::nullopt;
    return record::fromUnixSeconds(seconds, json::Where());
}

// An absent key and an explicit null give the same result, so callers need not tell them apart.
std::optional<QString> textOrAbsent(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return record::textForm(*it);
}

std::optional<QString> stripBearer(const std::optional<QString> &token)
{
    if (!token)
        return std::nullopt;
    // Trimmed before the test, so blanks in front cannot hide the prefix; the 7 characters cut
    // include its blank, so " Bearer abc" becomes "abc".
    QString t = token->trimmed();
    if (t.startsWith(QLatin1String("bearer "), Qt::CaseInsensitive))
        t = t.mid(7).trimmed();
    return t;
}

// The "session" claim of a JWT, without checking its signature: it only tells which listed session is ours.
std::optional<QString> jwtSessionGuid(const std::optional<QString> &token)
{
    if (!token)
        return std::nullopt;
    const QStringList parts = token->split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    // The middle part of header.payload.signature holds the claims, in the URL-safe alphabet.
    // Aborting on errors makes a malformed part yield no id; by default Qt would skip bad
    // characters and decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto payload = json::parse(QByteArrayView(*decoded));
    if (!payload || !payload->is_object())
        return std::nullopt;
    const auto it = payload->find("session");
    if (it == payload->end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return json::toQString(*it);
}

// Newest first; sessions without a time last.
bool newerFirst(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (a && b)
        return *a > *b;
    // With one time known, that one sorts ahead; with neither, false both ways makes the two
    // equal, as a strict weak order needs.
    return a.has_value() && !b.has_value();
}

} // namespace

std::optional<QDateTime> parsePanelTime(const Json &value)
{
    if (value.is_number()) {
        // Positive is decided on the number itself: 0.5 s is the epoch, not "no time".
        if (!(value.get<double>() > 0))
            return std::nullopt;
        const auto seconds = record::parse::integer(value);
        if (!seconds)
            throw json::ReadError(
                QString(),
                QStringLiteral("RangeError: %1 seconds lie outside the range of dates").arg(value.get<double>()));
        return record::fromUnixSeconds(*seconds, json::Where());
    }
    if (!value.is_string())
        return std::nullopt;
    const QString text = json::toQString(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Whole-number text is taken as seconds before any date parsing; when integerText finds no
    // value, the result is no time and not an error.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (decimal.match(text).hasMatch()) {
        const auto n = record::parse::integerText(text);
        return n ? fromPositiveSeconds(*n) : std::nullopt;
    }
    QString iso = text;
    // The date yyyy-MM-dd fills positions 0 to 9, so a blank at 10 is the separator; the size
    // check keeps a bare date from being indexed past its end.
    if (iso.size() > 10 && iso[10] == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(iso, Qt::ISODate);
    return t.isValid() ? std::optional<QDateTime>(t.toLocalTime()) : std::nullopt;
}

QList<ActiveSession> parseV2BoardSessions(const Json &data, const std::optional<QString> &token)
{
    QList<ActiveSession> out;
    if (!data.is_object())
        return out;
    const auto stripped = stripBearer(token);
    const auto own = jwtSessionGuid(stripped);
    for (auto it = data.begin(); it != data.end(); ++it) {
        const QString id = QString::fromStdString(it.key());
        if (id.isEmpty())
            continue;
        const Json value = it.value().is_object() ? it.value() : Json::object();
        bool current = own && *own == id;
        // This serves tokens that are no JWT or whose claim names another id; an empty token is
        // kept out so that it cannot match an empty "auth_data".
        if (!current && stripped && !stripped->isEmpty()) {
            const auto auth = value.find("auth_data");
            current = auth != value.end() && auth->is_string() && json::toQString(*auth) == *stripped;
        }
        const auto login = value.find("login_at");
        out.push_back({id, textOrAbsent(value, "ip"), textOrAbsent(value, "ua"),
                       login == value.end() ? std::nullopt : parsePanelTime(*login), std::nullopt, current});
    }
    // Each row here has isCurrent set, so unequal means exactly one of the two is current. The
    // stable sort keeps the reply's order among equal rows.
    std::stable_sort(out.begin(), out.end(), [](const ActiveSession &a, const ActiveSession &b) {
        if (a.isCurrent != b.isCurrent)
            return a.isCurrent.value_or(false);
        return newerFirst(a.loginAt, b.loginAt);
    });
    return out;
}

QList<ActiveSession> parseVUzuziSessions(const Json &data)
{
    QList<ActiveSession> out;
    if (!data.is_array())
        return out;
    static const QString prefix = QStringLiteral("veskdev1|");
    for (const Json &e : data) {
        if (!e.is_object() || !textOrAbsent(e, "id"))
            continue;
        const QString name = textOrAbsent(e, "name").value_or(QString());
        std::optional<QString> ip, ua;
        if (name.startsWith(prefix)) {
            const QString rest = name.mid(prefix.size());
            // Only the first bar splits, so later ones stay in the user agent: "veskdev1|A|B|C"
            // gives ip "A" and ua "B|C". Without that bar both stay absent.
            if (const qsizetype bar = rest.indexOf(QLatin1Char('|')); bar >= 0) {
                const QString ipText = rest.left(bar).trimmed(), uaText = rest.mid(bar + 1).trimmed();
                if (!ipText.isEmpty())
                    ip = ipText;
                if (!uaText.isEmpty())
                    ua = uaText;
            }
        }
        const auto time = [&](const char *key) {
            const auto it = e.find(key);
            return it == e.end() ? std::nullopt : parsePanelTime(*it);
        };
        out.push_back({*textOrAbsent(e, "id"), ip, ua, time("created_at"), time("last_used_at"), std::nullopt});
    }
    // A token without a last use is ranked by its creation time, so it can stand ahead of one used
    // longer ago.
    std::stable_sort(out.begin(), out.end(), [](const ActiveSession &a, const ActiveSession &b) {
        return newerFirst(a.lastUsedAt ? a.lastUsedAt : a.loginAt, b.lastUsedAt ? b.lastUsedAt : b.loginAt);
    });
    return out;
}

} // namespace vesk::boardsdk
