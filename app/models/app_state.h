#pragma once

#include "common/fixed.h"
#include "common/persistent_hash.h"
#include "models/common.h"

#include <QHash>

namespace vesk::models {

struct ViewSize {
    double width = 0;
    double height = 0;
    bool operator==(const ViewSize &) const = default;
};

// Node name → delay in milliseconds (0 while testing, −1 failed). Persistent: a delay test stores a new map for
// every result, and copying thousands of entries each time would make a test cost the square of the node count.
using DelayEntries = PersistentHash<QString, std::optional<int>>;
// Test URL → the delays measured with it.
using DelayMap = QHash<QString, DelayEntries>;

// The client's runtime state; never persisted. A change is a new record. The three histories are shared between
// successive records and compare by identity, so a record over a new history object is a new state.
struct AppState {
    static constexpr int historyCapacity = 500;
    static constexpr int trafficCapacity = 30;

    bool isInit = false;
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::vuzuzi;
    QList<Package> packages;
    int sortNum = 0;
    ViewSize viewSize;
    DelayMap delayMap;
    QList<Group> groups;
    int checkIpNum = 0;
    std::optional<Brightness> brightness;
    // Set means connected: milliseconds since the connection's start.
    std::optional<qint64> runTime;
    QList<ExternalProvider> providers;
    std::optional<QString> localIp;
    FixedList<Connection> requests{historyCapacity};
    // The operating system's major version; fixed for the process.
    int version = 0;
    FixedList<Log> logs{historyCapacity};
    FixedList<Traffic> traffics{trafficCapacity};
    Traffic totalTraffic;
    QString proxiesQuery;
    bool realTunEnable = false;

    // The layout class of the content width: mobile up to 600, laptop up to 840, desktop above.
    ViewMode viewMode() const;
    bool isStart() const { return runTime.has_value(); }
    QString toString() const;
    bool operator==(const AppState &) const = default;
};

} // namespace vesk::models
