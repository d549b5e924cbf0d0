#pragma once

#include "runtime/task.h"

#include <QString>
#include <QUrl>

#include <chrono>

namespace vesk::account {

// Uploads one picture of a ticket or a reply to the imgbb image host and gives back its public URL; the panel only
// ever receives that URL inside the ticket text. Made anew for every upload with the key read at that moment.
// Failures are std::runtime_error whose text is "Exception: " and one of the messages below, or the transport's
// own exception (TimeoutException after 30 s).
class ImgBBService {
public:
    static constexpr qint64 maxBytes = 5 * 1024 * 1024;
    static constexpr std::chrono::seconds requestLimit{30};

    explicit ImgBBService(QString apiKey) : key(std::move(apiKey)) {}

    // The upload host, "https://api.imgbb.com" unless set; the stand-ins and tests point it at loopback.
    static QString uploadHost();
    static void setUploadHost(const QString &host);
    // "<host>/1/upload?key=<key>", the key percent-encoded by the query builder so that it can never add a
    // parameter of its own.
    static QUrl uploadUrl(const QString &host, const QString &key);

    // The file at `path`, checked for size before a byte of it is read.
    Task<QString> uploadImage(QString path) const;
    // The reply of a finished request as the upload's result: the URL, or the failure thrown.
    static QString readReply(int status, const QByteArray &body);

private:
    QString key;
};

} // namespace vesk::account
