#pragma once

#include "runtime/json.h"
#include "runtime/task.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk::account {

class EncryptedProfileFiles;

// The user's own chain: the nodes they added (node maps in the core's format), and which node is dialled first
// (entry) and which one carries the traffic out (exit). A null name means the slot is empty.
struct ProxyChainData {
    Json nodes = Json::array();
    QString entryName;
    QString exitName;

    // Both slots filled, with different nodes.
    bool active() const;
    bool isEmpty() const { return nodes.empty() && entryName.isNull() && exitName.isNull(); }

    // Nothing given keeps a field; a clear flag empties its slot.
    ProxyChainData copyWith(std::optional<Json> nodes = std::nullopt, std::optional<QString> entry = std::nullopt,
                            std::optional<QString> exit = std::nullopt, bool clearEntry = false,
                            bool clearExit = false) const;

    // {"nodes": [...], "entry": text or null, "exit": text or null}
    Json toJson() const;
    // Keeps only the objects of "nodes"; "entry" and "exit" are texts or absent. Throws json::ReadError otherwise.
    static ProxyChainData fromJson(const Json &json);

    bool operator==(const ProxyChainData &) const = default;
};
using ProxyChain = ProxyChainData;

// The stored chain: "proxy_chain.json" in the client's home folder, in the encrypted profile format.
//
// A file that exists but cannot be decrypted or read locks the store: while locked every save is refused, so
// nodes written under an older key are never overwritten by an empty chain. A successful load, a missing or blank
// file, or discarding the old file unlocks it.
class ProxyChainStore {
public:
    static constexpr const char *fileName = "proxy_chain.json";
    // The file in the client's home folder.
    static QString defaultPath();

    // path: empty means defaultPath(); files: none means the encrypted files of the process's profile key.
    explicit ProxyChainStore(QString path = QString(), std::shared_ptr<EncryptedProfileFiles> files = nullptr);
    virtual ~ProxyChainStore();

    // For one configuration build: an empty chain when the file is missing, blank or unreadable. Never throws and
    // never touches the lock.
    virtual Task<ProxyChainData> readOnce();

    // The stored chain, locking or unlocking the store as described above; never throws.
    Task<ProxyChainData> load();
    // Refused (logged, nothing written) while locked; a failed write is logged and thrown.
    Task<void> save(ProxyChainData data);
    // Moves the unreadable file aside (so nothing is lost for good) and unlocks the store.
    void discardCorrupted();
    bool locked() const { return isLocked; }
    QString path() const;

private:
    EncryptedProfileFiles &io();

    QString filePath;
    std::shared_ptr<EncryptedProfileFiles> files;
    bool isLocked = false;
};

} // namespace vesk::account
