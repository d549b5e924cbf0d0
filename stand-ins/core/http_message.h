#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace vesk::stub {

struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<QString> segments;                  // the path split at "/", each segment percent-decoded once
    std::map<QString, QString> query;         // first value of each key, "+" read as a blank
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &lowerName) const
    {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? QByteArray() : it->second;
    }
    QString queryValue(const QString &key) const
    {
        const auto it = query.find(key);
        return it == query.end() ? QString() : it->second;
    }
    bool keepAlive() const;
};

enum class HeadParse { Incomplete, Complete, Malformed };

// Reads a request head from the front of `data`; on Complete, `headLength` is its size including the blank line.
HeadParse parseRequestHead(const QByteArray &data, HttpRequest &request, qsizetype &headLength);

QString percentDecode(QByteArrayView text, bool plusIsSpace);
std::map<QString, QString> parseQuery(QByteArrayView query);

QByteArray reasonPhrase(int status);
QByteArray httpDate();
QByteArray httpResponse(int status, const QByteArray &body, const QByteArray &contentType, bool keepAlive,
                        const QList<std::pair<QByteArray, QByteArray>> &extraHeaders = {});
QByteArray chunk(const QByteArray &data);

} // namespace vesk::stub
