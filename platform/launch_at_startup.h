#pragma once

#include <QString>
#include <QStringList>

namespace vesk::platform {

// Starting the client when the user signs in. Windows keeps a value under the current user's Run key and an
// approval entry under StartupApproved; here the same job is an XDG autostart entry, whose
// "X-GNOME-Autostart-enabled" and "Hidden" keys play the approval entry's part. Every call throws on failure.
class LaunchAtStartup {
public:
    virtual ~LaunchAtStartup() = default;
    virtual bool isEnabled() = 0;
    // The place that holds the approval state exists afterwards (Windows: the StartupApproved key).
    virtual void ensureApprovalStore() = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;

    // Windows' key paths, kept for the command lines and tests that name them.
    static QString runKey();
    static QString startupApprovedKey();
};

class XdgAutostart final : public LaunchAtStartup {
public:
    // `autostartDir` is usually "$XDG_CONFIG_HOME/autostart"; the entry is "<fileStem>.desktop" in it.
    XdgAutostart(QString autostartDir, QString appName, QString executablePath,
                 QString fileStem = QStringLiteral("vesk"));

    bool isEnabled() override;
    void ensureApprovalStore() override;
    void enable() override;
    void disable() override;

    QString entryPath() const;
    // The entry's text; throws std::invalid_argument for a path that no desktop entry can carry.
    QString entryText() const;

    // The default folder: "$XDG_CONFIG_HOME/autostart", else "~/.config/autostart".
    static QString defaultDir();

private:
    QString dir;
    QString appName;
    QString executablePath;
    QString fileStem;
};

// One argument quoted for a desktop entry's Exec key, so the desktop reads it back as the same single argument
// (quoting rules, then the string escape of the key's value). Throws std::invalid_argument for text that
// cannot be carried (control characters, line breaks).
QString desktopExecArgument(const QString &argument);

// Writes a desktop entry (readable by all, as the session reads it) through the atomic writer; throws
// std::runtime_error on failure, which the caller reports.
void writeDesktopFile(const QString &path, const QByteArray &text);

} // namespace vesk::platform
