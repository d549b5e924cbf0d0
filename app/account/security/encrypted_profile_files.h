#pragma once

#include "account/security/encrypted_profile_io.h"
#include "account/security/profile_key.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QString>

#include <expected>
#include <memory>
#include <variant>

namespace vesk::account {

// Whole-file access to profile files and the proxy-chain file, encrypted at rest with the installation's profile
// key. Reads decrypt files that carry the format's magic and return others unchanged; writes replace the target
// atomically (a temporary file beside it, flushed, then renamed over it), one after another per path in the order
// they were issued. A failed write leaves the previous content and does not hold up later writes.
class EncryptedProfileFiles final : public EncryptedProfileIo {
public:
    // key: none means the process's profile key.
    explicit EncryptedProfileFiles(ProfileKey *key = nullptr);

    Task<QByteArray> readAsBytes(QString path);
    // Also a FormatException when the content is not UTF-8.
    Task<QString> readAsString(const QString &path) override;
    Task<void> writeAsString(QString path, QString text);
    Task<void> writeAsBytes(QString path, QByteArray bytes);
    // For content that is already in the encrypted format.
    Task<void> writeRawBytes(QString path, QByteArray bytes);

    // Data the user wrote themselves (the proxy chain) is not encrypted under a temporary key: a restart with a
    // readable secure store could not read it back. False then, and nothing is written; the caller keeps the
    // change in memory and tells the user it will not survive a restart.
    Task<bool> writeUserDataAsString(QString path, QString text);
    // Moves a file that cannot be decrypted aside, to "<path>.corrupt" (or "<path>.<UTC time>.corrupt" when that
    // exists), so a new one can be saved; the copy's path, or why it could not be moved.
    static std::expected<QString, QString> moveAsideCorrupt(const QString &path);

    // Whether a file name is one of the temporaries a write of `targetName` makes beside it
    // ("<target>.<time>.<n>.tmp"). A write cut off by a killed process leaves it behind.
    static bool isTemporaryName(const QString &fileName, const QString &targetName);

    // Paths with a write still queued (for tests of the queue).
    int pendingWrites() const { return int(queue->entries.size()); }

private:
    struct Queued {
        QFuture<void> done;
        quint64 id = 0;
    };

    // What a write is given: bytes, or text stored as UTF-8.
    using Content = std::variant<QByteArray, QString>;

    ProfileKey &key() const;
    // Queued behind the pending write of the same path; encrypts with the profile key when asked.
    Task<void> atomicWrite(QString path, Content content, bool encrypt);
    static QByteArray utf8Of(const Content &content);
    static void atomicWriteBytesNow(const QString &path, const QByteArray &bytes);

    struct WriteQueue {
        QHash<QString, Queued> entries;
        quint64 lastId = 0;
    };

    ProfileKey *keyOverride;
    // Shared with the reads and writes in flight: their workers may end after this object did (a store dropped
    // while it wrote), so after a wait they touch only this and the key, never the object.
    std::shared_ptr<WriteQueue> queue = std::make_shared<WriteQueue>();
};

} // namespace vesk::account
