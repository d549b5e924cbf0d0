#pragma once

#include "core_model.h"

#include <QDateTime>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vesk::stub {

struct TrackedConnection {
    std::string id;
    Json metadata;
    std::int64_t upload = 0;
    std::int64_t download = 0;
    QDateTime start;
    std::vector<std::string> chains;
    std::string rule;
    std::string rulePayload;
    std::function<void()> close; // ends the real sockets; empty for connections that tests inject
};

// The core's statistics manager: open connections, their bytes and the running totals.
class TrafficStats : public QObject {
    Q_OBJECT
public:
    std::string add(TrackedConnection connection);
    void countUpload(const std::string &id, std::int64_t bytes);
    void countDownload(const std::string &id, std::int64_t bytes);
    void remove(const std::string &id);
    void close(const std::string &id);
    void closeAll();

    std::int64_t uploadTotal() const { return upTotal; }
    std::int64_t downloadTotal() const { return downTotal; }
    size_t size() const { return connections.size(); }
    Json snapshot() const;

    // The process's resident memory, which the core reports as "inuse".
    static std::uint64_t memoryInUse();

    // Fills what a test leaves out of an injected connection with what the core would show.
    static TrackedConnection fromScript(const Json &object);
    static Json defaultMetadata();

private:
    std::map<std::string, TrackedConnection> connections;
    std::int64_t upTotal = 0;
    std::int64_t downTotal = 0;
};

} // namespace vesk::stub
