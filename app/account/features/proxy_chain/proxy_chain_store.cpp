/*
 * Keeps the chain's nodes, entry and exit as one JSON text in an encrypted profile file. A load
 * that cannot decrypt or understand the file locks the store, and save then refuses to overwrite
 * it until a later load succeeds or finds nothing stored, or the file is discarded. A missing or
 * blank file counts as an empty chain. A second, quieter read returns empty data on failure and
 * leaves the lock as it was.
 */
#include "account/features/proxy_chain/proxy_chain_store.h"

#include "account/security/encrypted_profile_files.h"
#include "common/app_path.h"
#include "log/common_print.h"
#include "runtime/launch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace vesk::account {
namespace {

// A missing or null value gives a null name, meaning nothing is chosen. Any other type but text
// throws, which makes load lock the store.
QString optionalText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return QString();
    }
    if (!it->is_string()) {
        throw json::ReadError(QString::fromLatin1(key), QStringLiteral("expected a text"));
    }
    // A stored empty text stays an empty (not a null) name.
    QString text = json::toQString(*it);
    return text.isNull() ? QStringLiteral("") : text;
}

// The counterpart of optionalText: null is written as JSON null and an empty name as "", so both
// come back as they were.
Json nameOrNull(const QString &name)
{
    return name.isNull() ? Json(nullptr) : Json(name.toStdString());
}

} // namespace

// Null and empty names both count as unset. Equal names are refused because the exit would have to
// dial through itself.
bool ProxyChainData::active() const
{
    return !entryName.isEmpty() && !exitName.isEmpty() && entryName != exitName;
}

// An absent argument keeps the old value, so clearing needs its own flags. A flag wins over a name
// passed with it: entry "HK" with clearEntry set gives no entry.
ProxyChainData ProxyChainData::copyWith(std::optional<Json> newNodes, std::optional<QString> entry,
                                        std::optional<QString> exit, bool clearEntry, bool clearExit) const
{
    ProxyChainData next = *this;
    if (newNodes) {
        next.nodes = std::move(*newNodes);
    }
    if (clearEntry) {
        next.entryName = QString();
    } else if (entry) {
        next.entryName = *entry;
    }
    if (clearExit) {
        next.exitName = QString();
    } else if (exit) {
        next.exitName = *exit;
    }
    return next;
}

Json ProxyChainData::toJson() const
{
    Json json = Json::object();
    // Writes a list in any case, since fromJson throws on a value that is neither a list nor null.
    json["nodes"] = nodes.is_array() ? nodes : Json::array();
    json["entry"] = nameOrNull(entryName);
    json["exit"] = nameOrNull(exitName);
    return json;
}

// Items of the list that are not objects are skipped without an error, so the next save leaves
// them out of the file. A wrong type for the whole list throws instead.
ProxyChainData ProxyChainData::fromJson(const Json &json)
{
    if (!json.is_object()) {
        throw json::ReadError(QString(), QStringLiteral("expected an object"));
    }
    ProxyChainData data;
    if (const auto nodes = json.find("nodes"); nodes != json.end() && nodes->is_array()) {
        for (const Json &node : *nodes) {
            if (node.is_object()) {
                data.nodes.push_back(node);
            }
        }
    } else if (nodes != json.end() && !nodes->is_null()) {
        throw json::ReadError(QStringLiteral("nodes"), QStringLiteral("expected a list"));
    }
    data.entryName = optionalText(json, "entry");
    data.exitName = optionalText(json, "exit");
    return data;
}

QString ProxyChainStore::defaultPath()
{
    return QDir(AppPath::instance().homeDirPath()).filePath(QString::fromLatin1(fileName));
}

// Both arguments may be empty: path() then falls back to the default file, and io() makes its own
// file access on first use.
ProxyChainStore::ProxyChainStore(QString path, std::shared_ptr<EncryptedProfileFiles> files)
    : filePath(std::move(path)), files(std::move(files))
{
}

ProxyChainStore::~ProxyChainStore() = default;

QString ProxyChainStore::path() const
{
    return filePath.isEmpty() ? defaultPath() : filePath;
}

EncryptedProfileFiles &ProxyChainStore::io()
{
    if (!files) {
        files = std::make_shared<EncryptedProfileFiles>();
    }
    return *files;
}

// Unlike load, this neither sets nor clears the lock. Unparsable text also ends in empty data.
Task<ProxyChainData> ProxyChainStore::readOnce()
{
    const QString file = path();
    if (!QFileInfo::exists(file)) {
        co_return ProxyChainData{};
    }
    try {
        const QString text = co_await io().readAsString(file);
        if (text.trimmed().isEmpty()) {
            co_return ProxyChainData{};
        }
        const auto parsed = json::parse(text);
        co_return parsed ? ProxyChainData::fromJson(*parsed) : ProxyChainData{};
    } catch (const std::exception &) {
        // A damaged file means no own nodes and no chain for this build; the notifier's load reports it.
    }
    co_return ProxyChainData{};
}

Task<ProxyChainData> ProxyChainStore::load()
{
    const QString file = path();
    if (!QFileInfo::exists(file)) {
        // With no file there is nothing to protect, so an earlier lock is lifted.
        isLocked = false;
        co_return ProxyChainData{};
    }
    QString text;
    std::exception_ptr readError;
    try {
        text = co_await io().readAsString(file);
    } catch (...) {
        readError = std::current_exception();
    }
    if (readError) {
        // The content may still be readable with another key, so it must not be overwritten by the
        // empty data returned here.
        isLocked = true;
        commonPrint().log(QStringLiteral("[proxy_chain] load 解密失败,冻结写入防覆盖丢数据: ") +
                          describeError(readError));
        co_return ProxyChainData{};
    }
    if (text.trimmed().isEmpty()) {
        isLocked = false;
        co_return ProxyChainData{};
    }
    try {
        const auto parsed = json::parse(text);
        if (!parsed) {
            // Turned into an exception so that broken JSON and JSON of the wrong shape take the
            // same path to the lock.
            throw json::ParseError(parsed.error());
        }
        ProxyChainData data = ProxyChainData::fromJson(*parsed);
        // Unlocked only after the conversion has succeeded; a throw in fromJson must leave the
        // store locked.
        isLocked = false;
        co_return data;
    } catch (...) {
        isLocked = true;
        commonPrint().log(QStringLiteral("[proxy_chain] load 解析失败,冻结写入: ") +
                          describeError(std::current_exception()));
    }
    co_return ProxyChainData{};
}

// While locked this returns normally instead of throwing, so the caller goes on and the edit lives
// in memory only. A failed write is logged here and then thrown to the caller.
Task<void> ProxyChainStore::save(ProxyChainData data)
{
    if (isLocked) {
        commonPrint().log(QStringLiteral("[proxy_chain] 旧密文未解开,拒绝 save 覆盖(防丢数据)"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        const bool written = co_await io().writeUserDataAsString(path(), json::dumpString(data.toJson()));
        if (!written) {
            // This run's profile key is temporary: a file written with it could not be read after a restart.
            throw std::runtime_error("本次运行的文件密钥是临时的,自建节点只保留在内存中");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        commonPrint().log(QStringLiteral("[proxy_chain] save 失败: ") + describeError(failure));
        std::rethrow_exception(failure);
    }
}

void ProxyChainStore::discardCorrupted()
{
    const QString file = path();
    if (QFileInfo::exists(file)) {
        // Kept beside under another name, so a key that turns up later can still read the old nodes.
        const auto moved = EncryptedProfileFiles::moveAsideCorrupt(file);
        // If the file cannot be moved it is deleted, since leaving it in place would lock the
        // store again at the next load.
        if (!moved) {
            commonPrint().log(QStringLiteral("[proxy_chain] 旧文件移走失败,直接删除: ") + moved.error());
            QFile::remove(file);
        }
    }
    isLocked = false;
}

} // namespace vesk::account
