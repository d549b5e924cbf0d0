#pragma once

#include "common/json.h"
#include "runtime/task.h"

#include <QString>

namespace vesk::account {

// The user's own chain: the nodes they added, and which node is dialled first (entry) and which one last (exit).
struct ProxyChain {
    Json nodes = Json::array();
    QString entryName;
    QString exitName;

    bool isEmpty() const { return nodes.empty() && entryName.isEmpty() && exitName.isEmpty(); }
    bool operator==(const ProxyChain &) const = default;
};

// The stored chain ("proxy_chain.json" in the home folder).
class ProxyChainStore {
public:
    virtual ~ProxyChainStore() = default;
    // An empty chain when the file is missing, blank or unreadable.
    virtual Task<ProxyChain> readOnce() = 0;
};

} // namespace vesk::account
