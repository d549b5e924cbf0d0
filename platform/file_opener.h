#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::platform {

// Hands a local file to the system to open, detached: the client does not wait for what it starts and keeps
// running. On Windows this is the shell's "open" verb on the file with no arguments (an installer runs); on Linux
// the desktop's handler for the file's type opens it. Tests install a recording fake.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // None when the system took the file; else why it could not.
    virtual std::optional<QString> openDetached(const QString &path) = 0;

    static FileOpener &instance();
    // Installs an opener for the whole process (tests); nullptr restores the default. Not owned.
    static void setInstance(FileOpener *opener);
};

// "xdg-open <path>", started detached from an argument list, never through a shell.
class XdgFileOpener final : public FileOpener {
public:
    std::optional<QString> openDetached(const QString &path) override;
    static QStringList arguments(const QString &path);
};

} // namespace vesk::platform
