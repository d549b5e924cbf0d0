#include "account/security/encrypted_profile_files.h"

#include "account/security/profile_crypto.h"
#include "account/security/url_obfuscator.h"
#include "platform/atomic_file.h"
#include "runtime/exceptions.h"
#include "runtime/worker.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <variant>

namespace vesk::account {
namespace {

[[noreturn]] void fail(const QString &what, const QString &path, std::optional<int> code = std::nullopt)
{
    throw ProfileFileException(what + QStringLiteral(", path = '") + path + u'\'', code);
}

} // namespace

EncryptedProfileFiles::EncryptedProfileFiles(ProfileKey *key) : keyOverride(key) {}

bool EncryptedProfileFiles::isTemporaryName(const QString &fileName, const QString &targetName)
{
    static const QRegularExpression suffix(QRegularExpression::anchoredPattern(QStringLiteral("\\.\\d+\\.\\d+\\.tmp")));
    return fileName.size() > targetName.size() && fileName.startsWith(targetName) &&
           suffix.match(fileName.mid(targetName.size())).hasMatch();
}

ProfileKey &EncryptedProfileFiles::key() const
{
    return keyOverride ? *keyOverride : ProfileKey::instance();
}

Task<QByteArray> EncryptedProfileFiles::readAsBytes(QString path)
{
    ProfileKey &profileKeys = key();
    // A subscription of thousands of nodes is megabytes to read and decrypt: on workers, never the event loop. A
    // small file is read in place, as its callers have always had it.
    const qint64 size = QFileInfo(path).size();
    Task<QByteArray> reading = onWorkerFor(size, [path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(file.errorString(), path, file.exists() ? std::optional<int>(EACCES) : std::optional<int>(ENOENT));
        }
        QByteArray read = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            fail(file.errorString(), path);
        }
        return read;
    });
    QByteArray bytes = co_await reading;
    if (!ProfileCrypto::isEncrypted(bytes)) {
        co_return bytes;
    }
    Task<QByteArray> loading = profileKeys.get();
    const QByteArray profileKey = co_await loading;
    Task<std::optional<QByteArray>> decrypting = onWorkerFor(
        size, [sealed = std::move(bytes), profileKey] { return ProfileCrypto::tryDecrypt(sealed, profileKey); });
    std::optional<QByteArray> plain = co_await decrypting;
    if (!plain) {
        throw FormatException(decryptFailedMessage());
    }
    co_return std::move(*plain);
}

Task<QString> EncryptedProfileFiles::readAsString(const QString &path)
{
    Task<QByteArray> reading = readAsBytes(path);
    QByteArray bytes = co_await reading;
    const qsizetype size = bytes.size();
    Task<std::optional<QString>> decoding = onWorkerFor(size, [utf8 = std::move(bytes)] { return strictUtf8(utf8); });
    std::optional<QString> text = co_await decoding;
    if (!text) {
        throw FormatException(QStringLiteral("Invalid UTF-8 in ") + QFileInfo(path).fileName());
    }
    co_return std::move(*text);
}

Task<void> EncryptedProfileFiles::writeAsString(QString path, QString text)
{
    // Named tasks, not temporaries inside co_await: g++ 12 mishandles the lifetime of such temporaries.
    Task<void> writing = atomicWrite(std::move(path), std::move(text), true);
    co_await writing;
}

Task<void> EncryptedProfileFiles::writeAsBytes(QString path, QByteArray bytes)
{
    Task<void> writing = atomicWrite(std::move(path), std::move(bytes), true);
    co_await writing;
}

Task<void> EncryptedProfileFiles::writeRawBytes(QString path, QByteArray bytes)
{
    Task<void> writing = atomicWrite(std::move(path), std::move(bytes), false);
    co_await writing;
}

Task<bool> EncryptedProfileFiles::writeUserDataAsString(QString path, QString text)
{
    ProfileKey &profileKey = key();
    Task<QByteArray> loading = profileKey.get();
    (void)co_await loading;
    if (profileKey.isTemporary()) {
        co_return false;
    }
    Task<void> writing = writeAsString(std::move(path), std::move(text));
    co_await writing;
    co_return true;
}

std::expected<QString, QString> EncryptedProfileFiles::moveAsideCorrupt(const QString &path)
{
    QString aside = path + QStringLiteral(".corrupt");
    if (QFileInfo::exists(aside)) {
        // An older copy is kept: it may be the only readable trace of an earlier chain.
        aside = path + u'.' + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'")) +
                QStringLiteral(".corrupt");
    }
    QFile file(path);
    if (!file.rename(aside)) {
        return std::unexpected(file.errorString());
    }
    return aside;
}

Task<void> EncryptedProfileFiles::atomicWrite(QString path, Content content, bool encrypt)
{
    const std::shared_ptr<WriteQueue> writes = queue;
    ProfileKey &profileKeys = key();
    const std::optional<Queued> previous =
        writes->entries.contains(path) ? std::optional<Queued>(writes->entries.value(path)) : std::nullopt;
    QFutureInterface<void> mine;
    mine.reportStarted();
    const quint64 id = ++writes->lastId;
    writes->entries.insert(path, Queued{mine.future(), id});
    if (previous && !previous->done.isFinished()) {
        // The earlier write's outcome is its caller's; only its end matters here.
        QFuture<void> earlier = previous->done;
        co_await earlier;
    }
    std::exception_ptr error;
    try {
        // Text is encoded where it is encrypted or written, in the queue: a whole subscription is megabytes to encode.
        const qsizetype size = std::visit([](const auto &held) { return held.size(); }, content);
        if (encrypt) {
            // The key is fetched in the queue, so writes to one path keep their order even during its first load.
            Task<QByteArray> loading = profileKeys.get();
            const QByteArray profileKey = co_await loading;
            Task<QByteArray> sealing = onWorkerFor(size, [plain = std::move(content), profileKey] {
                return ProfileCrypto::encrypt(utf8Of(plain), profileKey);
            });
            content = co_await sealing;
        }
        // Megabytes to the disk: on a worker, in this path's queue all the same.
        Task<void> writing =
            onWorkerFor(size, [path, content = std::move(content)] { atomicWriteBytesNow(path, utf8Of(content)); });
        co_await writing;
    } catch (...) {
        error = std::current_exception();
    }
    mine.reportFinished();
    if (const auto it = writes->entries.constFind(path); it != writes->entries.cend() && it->id == id) {
        writes->entries.erase(it);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

QByteArray EncryptedProfileFiles::utf8Of(const Content &content)
{
    if (const auto *text = std::get_if<QString>(&content)) {
        return text->toUtf8();
    }
    return std::get<QByteArray>(content);
}

void EncryptedProfileFiles::atomicWriteBytesNow(const QString &path, const QByteArray &bytes)
{
    // The profiles' folder is made by whoever owns it; a write into a missing one is a wrong path.
    if (auto written = platform::writeFileAtomically(path, bytes, {.createFolder = false}); !written) {
        fail(written.error().message, path, written.error().code);
    }
}

} // namespace vesk::account
