#pragma once

#include "runtime/task.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesk {

// Opens an address with the desktop's handler for it (the system browser for a web page) and completes with why it
// could not, or none once a handler took it. The address is not checked here: callers check it first.
Task<std::optional<QString>> openOutside(QUrl url);

// A link the desktop could not open: the user is told, and the link is on the clipboard to paste into a browser.
// The client's own handling (clipboard and message layer) unless a sink was installed.
void reportUnopenedLink(const QString &link, const QString &why);
// Replaces how an unopened link is reported (tests); an empty sink restores the client's own.
void setUnopenedLinkSink(std::function<void(const QString &link, const QString &why)> sink);

// The client's handler of the web, mail and Telegram links that QDesktopServices opens: it waits for the
// desktop's answer, so that a link no browser opened is reported instead of lost. Installed by the start-up.
class ExternalLinkHandler : public QObject {
    Q_OBJECT
public:
    static void install();

public slots:
    void open(const QUrl &url);
};

} // namespace vesk
