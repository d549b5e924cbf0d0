#pragma once

#include <QString>

#include <optional>

namespace vesk {

// What the client keeps on disk holds node passwords, the controller's secret and account data: it is for the user
// alone. New files and folders are made owner-only through the process umask (the core, a child, inherits it);
// what an older version left wider is tightened once at start-up.
class OwnerOnlyFiles {
public:
    OwnerOnlyFiles() = delete;

    // Sets the umask to 077 and returns the one it replaces.
    static unsigned restrictNewFiles();
    // Makes the folder and everything below it owner-only: folders 0700, files keep only their owner's bits
    // (0644 becomes 0600, an executable 0755 becomes 0700). Links are not followed and what another user owns is
    // left alone. A root that is not a folder of this user, or is a shared one (sticky, such as /tmp, or the user's
    // home itself), is refused: false.
    static bool tightenTree(const QString &root);
    // The client's private runtime folder, created owner-only when missing: "vesk" in XDG_RUNTIME_DIR when that is
    // a folder of this user that no one else may write, else "vesk-<uid>" in the temporary folder. None when the
    // folder there is not this user's own (a link, or another user's): nothing may be written or read through it.
    static std::optional<QString> privateRuntimeFolder();
    // True for a plain file (not a link) that this user owns.
    static bool isOwnPlainFile(const QString &path);
};

} // namespace vesk
