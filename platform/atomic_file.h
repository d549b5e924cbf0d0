#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <expected>
#include <functional>

namespace vesk::platform {

// Why a write did not replace its file: a text for the log and for the callers' own errors, and the errno of the
// step that failed (EEXIST when a create-only write found the file there).
struct AtomicWriteError {
    QString message;
    int code = 0;
};

struct AtomicWriteOptions {
    // Owner-only (0600) before the first byte; otherwise 0644.
    bool ownerOnly = true;
    // Synced to the disk before the rename, and the folder after it. Off only for files that are cheap to make
    // again (caches, markers).
    bool durable = true;
    // False: create the file only when none is there; an existing file is kept and the write fails with EEXIST.
    bool replace = true;
    // Makes the target's folder when it is missing; otherwise a missing folder fails the write (ENOENT).
    bool createFolder = true;
    // A failure loses something of the user's (their settings, profiles, secrets): the user is told, once a run,
    // through the installed save-failure sink. Off where the caller tells the user itself or nothing is lost.
    bool userData = true;
};

// The one way the client writes a file. The bytes go to a temporary file beside the target; every write's result,
// the sync and the written size are checked before it is renamed over the target, so the target holds either its
// old content or all of the new one. On any failure the temporary file is removed and the target is left as it was.
// Qt's QSaveFile is not enough: on a full disk it renames an empty file over the target and reports success.
std::expected<void, AtomicWriteError> writeFileAtomically(const QString &path, QByteArrayView bytes,
                                                          const AtomicWriteOptions &options = {});

// Whether a file name is one of this writer's temporaries ("<name>.<6 characters>.tmp"), so a sweep at start can
// remove those a killed process left behind.
bool isAtomicWriteTemporary(QStringView fileName);

// Told of the first failed write of the user's data in a run (path and why); called on the writing thread. The
// start-up installs one that tells the user. A failure before any is installed is passed on when one is; later
// failures of the run are only logged. Empty uninstalls.
using SaveFailureSink = std::function<void(const QString &path, const QString &why)>;
void setSaveFailureSink(SaveFailureSink sink);
bool hasSaveFailureSink();
// Tests: forget that this run's failure was told.
void resetSaveFailureReportForTesting();

} // namespace vesk::platform
