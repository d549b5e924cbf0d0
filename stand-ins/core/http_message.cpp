/*
 * Turns received bytes into an HttpRequest and builds the bytes of responses, without touching a
 * socket. A caller appends what arrives to one buffer and parses it from the start again until
 * parseRequestHead stops answering Incomplete; what lies beyond headLength is body or later data.
 * The target is split first and percent-decoded afterwards, so an encoded separator stays inside
 * its segment or value. No function keeps state between calls.
 */
#include "http_message.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace vesk::stub {

namespace {

// Bounds how much piles up while the blank line is missing: 65536 bytes are still Incomplete,
// 65537 are Malformed.
constexpr qsizetype maxHeadSize = 64 * 1024;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// HTTP/1.0 closes unless the client asks to keep the connection; other versions keep it unless the
// client asks to close.
bool HttpRequest::keepAlive() const
{
    const QByteArray connection = header("connection").toLower();
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

// Collects bytes and converts them as UTF-8 at the end, because one character may span several
// escapes: "%C3%A9" becomes one "é". A cut or non-hex escape such as "%4" or "%zz" is copied
// through unchanged.
QString percentDecode(QByteArrayView text, bool plusIsSpace)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.append(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return QString::fromUtf8(out);
}

// For "a=1&a=2&b" the result holds a with "1" and b with an empty value, since try_emplace leaves
// an existing key alone.
std::map<QString, QString> parseQuery(QByteArrayView query)
{
    std::map<QString, QString> out;
    for (const QByteArrayView pair : QByteArray(query.data(), query.size()).split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QString key = percentDecode(eq < 0 ? pair : pair.first(eq), true);
        const QString value = eq < 0 ? QString() : percentDecode(pair.sliced(eq + 1), true);
        out.try_emplace(key, value);
    }
    return out;
}

// The request is overwritten once the first line has passed, so a bad header line after it leaves
// the request partly filled; use it on Complete. A repeated header keeps its last value.
HeadParse parseRequestHead(const QByteArray &data, HttpRequest &request, qsizetype &headLength)
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return data.size() > maxHeadSize ? HeadParse::Malformed : HeadParse::Incomplete;
    headLength = end + 4;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes.
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> first = lines.front().trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/"))
        return HeadParse::Malformed;
    request = HttpRequest{};
    request.method = first[0];
    request.target = first[1];
    request.version = first[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return HeadParse::Malformed;
        request.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
    }
    const qsizetype question = request.target.indexOf('?');
    const QByteArray path = question < 0 ? request.target : request.target.left(question);
    if (question >= 0)
        request.query = parseQuery(QByteArrayView(request.target).sliced(question + 1));
    // Empty segments are dropped, so "/proxies//a%2Fb/" gives "proxies" and "a/b".
    for (const QByteArray &segment : path.split('/'))
        if (!segment.isEmpty())
            request.segments.push_back(percentDecode(segment, false));
    return HeadParse::Complete;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Request Entity Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

QByteArray httpResponse(int status, const QByteArray &body, const QByteArray &contentType, bool keepAlive,
                        const QList<std::pair<QByteArray, QByteArray>> &extraHeaders)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    bool hasDate = false;
    for (const auto &[name, value] : extraHeaders) {
        out += name + ": " + value + "\r\n";
        hasDate = hasDate || name.toLower() == "date";
    }
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    // A caller's own Date (a scripted clock) replaces ours: two would be read as one joined value.
    if (!hasDate)
        out += "Date: " + httpDate() + "\r\n";
    // A 204 goes out with neither length nor body, even if the caller passed one.
    if (status != 204)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!keepAlive)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (status != 204)
        out += body;
    return out;
}

// The C locale keeps day and month names English, as HTTP dates require, whatever the system
// language.
QByteArray httpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
        .toLatin1();
}

// The size line is hexadecimal: 26 bytes are announced as "1a". Empty data gives "0" and a blank
// line, which ends a chunked body, so pass it as the last piece.
QByteArray chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace vesk::stub
