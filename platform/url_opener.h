#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesk::platform {

// Hands an address (a web page, a mail or a Telegram link) to the desktop's handler for its scheme, the system
// browser for a web page, and tells whether one took it. On Windows this is the shell's "open" verb on the address;
// on Linux xdg-open, which ends at once with a failure when the desktop has no handler (a desktop without a
// browser), while a handler it started keeps it running or ends it with success. Tests install a recording fake.
class UrlOpener {
public:
    // None when a handler took the address; else why not.
    using Done = std::function<void(std::optional<QString>)>;

    virtual ~UrlOpener() = default;
    // Calls `done` once, later, on the event loop.
    virtual void open(const QUrl &url, Done done) = 0;

    static UrlOpener &instance();
    // Installs an opener for the whole process (tests); nullptr restores the default. Not owned.
    static void setInstance(UrlOpener *opener);
};

// "xdg-open <address>", started from an argument list, never through a shell. Its exit status is the answer; a
// handler still running `settleMs` after the start has taken the address (a browser started in the foreground).
class XdgUrlOpener final : public UrlOpener {
public:
    static constexpr int kSettleMs = 3000;

    // `program`: the xdg-open found on the search path when empty.
    explicit XdgUrlOpener(QString program = {}, int settleMs = kSettleMs);
    void open(const QUrl &url, Done done) override;
    static QStringList arguments(const QUrl &url);

private:
    QString program;
    int settleMs;
};

} // namespace vesk::platform
