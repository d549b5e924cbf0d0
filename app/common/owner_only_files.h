#pragma once

#include <QString>
#include <QStringList>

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
    // a folder of this user that no one else may write, else the first of temporaryRuntimeCandidates that is (or
    // can be made) this user's own, else homeRuntimeFolder. A candidate that is a link or another user's is passed
    // over: nothing is written or read through it. None when no folder at all can be had.
    static std::optional<QString> privateRuntimeFolder();
    // The folders in the shared temporary folder that may be this user's runtime folder, in the order they are
    // tried: "vesk-<uid>", then "vesk-<uid>-1" to "vesk-<uid>-7" for when someone else made the earlier ones first.
    static QStringList temporaryRuntimeCandidates();
    // The last resort when the shared temporary folder has none of ours: ".vesk-runtime" in the user's home,
    // created owner-only, used only while it is a folder (not a link) of this user with mode 0700 in a home that
    // no one else may write. The first time it is chosen (or cannot be had) says so in the log.
    static std::optional<QString> homeRuntimeFolder();
    // Where homeRuntimeFolder is; nothing is made.
    static QString homeRuntimePath();
    // True for a plain file (not a link) that this user owns.
    static bool isOwnPlainFile(const QString &path);
};

} // namespace vesk
