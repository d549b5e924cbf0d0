#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace vesk {

// Stands in for the system's URL opener (QDesktopServices::setUrlHandler) so no browser starts.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace vesk
