/*
 * Keeps a table of open connections, keyed by id, beside two running byte totals, and renders both
 * as one JSON object. A connection enters through add, has its bytes raised by the two count
 * methods and leaves through remove or close; leaving takes nothing off the totals. Injected
 * connections are first built from JSON by fromScript, and add then supplies an id and a start
 * time if they are still unset. Nothing here locks, so all calls have to come from one thread.
 */
#include "traffic_stats.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <unistd.h>

namespace vesk::stub {

std::string TrafficStats::add(TrackedConnection connection)
{
    if (connection.id.empty())
        connection.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    if (!connection.start.isValid())
        connection.start = QDateTime::currentDateTime();
    // Bytes the connection arrives with count at once: an upload of 500 on a total of 1000 makes
    // 1500. If the id is already in the table its entry is replaced, but the earlier entry's bytes
    // stay in the totals.
    upTotal += connection.upload;
    downTotal += connection.download;
    // Copied before the move below, after which connection.id can no longer be relied on.
    const std::string id = connection.id;
    connections[id] = std::move(connection);
    return id;
}

void TrafficStats::countUpload(const std::string &id, std::int64_t bytes)
{
    // The total rises even when the id is no longer in the table, so bytes reported after a
    // removal still count.
    upTotal += bytes;
    if (const auto it = connections.find(id); it != connections.end())
        it->second.upload += bytes;
}

void TrafficStats::countDownload(const std::string &id, std::int64_t bytes)
{
    downTotal += bytes;
    if (const auto it = connections.find(id); it != connections.end())
        it->second.download += bytes;
}

void TrafficStats::remove(const std::string &id)
{
    // Drops the entry without calling its closer, unlike close; an unknown id is ignored.
    connections.erase(id);
}

void TrafficStats::close(const std::string &id)
{
    const auto it = connections.find(id);
    if (it == connections.end())
        return;
    // The closer is moved out and the entry erased before the call, so a closer that calls remove
    // or close for the same id finds nothing, and the function object is not destroyed while it
    // runs.
    auto closer = std::move(it->second.close);
    connections.erase(it);
    if (closer)
        closer();
}

void TrafficStats::closeAll()
{
    // The ids are copied first because close erases from the map, which would invalidate an
    // iterator over it. An id that a closer has removed in the meantime is skipped by close.
    std::vector<std::string> ids;
    for (const auto &[id, _] : connections)
        ids.push_back(id);
    for (const std::string &id : ids)
        close(id);
}

Json TrafficStats::snapshot() const
{
    std::vector<const TrackedConnection *> sorted;
    for (const auto &[_, c] : connections)
        sorted.push_back(&c);
    // Oldest first; connections with an equal start keep the map's order, which is by id.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return a->start < b->start; });
    // The core's list is a nil slice when nothing is open, which JSON renders as null.
    Json list = nullptr;
    for (const TrackedConnection *c : sorted) {
        Json item = Json::object();
        item["id"] = c->id;
        item["metadata"] = c->metadata;
        item["upload"] = c->upload;
        item["download"] = c->download;
        item["start"] = rfc3339Nano(c->start).toStdString();
        item["chains"] = c->chains;
        item["rule"] = c->rule;
        item["rulePayload"] = c->rulePayload;
        // The first push_back turns the null into an array.
        list.push_back(std::move(item));
    }
    Json snap = Json::object();
    snap["downloadTotal"] = downTotal;
    snap["uploadTotal"] = upTotal;
    snap["connections"] = std::move(list);
    snap["memory"] = memoryInUse();
    return snap;
}

std::uint64_t TrafficStats::memoryInUse()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field is the resident size in pages, so it is multiplied by the page size: 2500
    // pages of 4096 bytes give 10240000.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields[1].toULongLong() * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

Json TrafficStats::defaultMetadata()
{
    Json m = Json::object();
    m["network"] = "tcp";
    m["type"] = "HTTP";
    m["sourceIP"] = "127.0.0.1";
    m["destinationIP"] = "";
    m["sourceGeoIP"] = nullptr;
    m["destinationGeoIP"] = nullptr;
    m["sourceIPASN"] = "";
    m["destinationIPASN"] = "";
    m["sourcePort"] = "0";
    m["destinationPort"] = "0";
    m["inboundIP"] = "127.0.0.1";
    m["inboundPort"] = "0";
    m["inboundName"] = "DEFAULT-MIXED";
    m["inboundUser"] = "";
    m["host"] = "";
    m["dnsMode"] = "normal";
    m["uid"] = 0;
    m["process"] = "";
    m["processPath"] = "";
    m["specialProxy"] = "";
    m["specialRules"] = "";
    m["remoteDestination"] = "";
    m["dscp"] = 0;
    m["sniffHost"] = "";
    return m;
}

TrackedConnection TrafficStats::fromScript(const Json &object)
{
    TrackedConnection c;
    c.metadata = defaultMetadata();
    if (!object.is_object())
        return c;
    if (const auto it = object.find("id"); it != object.end() && it->is_string())
        c.id = it->get<std::string>();
    // Given keys are laid over the defaults one by one: {"host": "a.example"} changes host and
    // leaves network at "tcp". Keys without a default are kept too.
    if (const auto it = object.find("metadata"); it != object.end() && it->is_object())
        for (const auto &[k, v] : it->items())
            c.metadata[k] = v;
    if (const auto it = object.find("upload"); it != object.end() && it->is_number())
        c.upload = it->get<std::int64_t>();
    if (const auto it = object.find("download"); it != object.end() && it->is_number())
        c.download = it->get<std::int64_t>();
    // Text that does not parse yields an invalid time, which add replaces with the current one.
    if (const auto it = object.find("start"); it != object.end() && it->is_string())
        c.start = QDateTime::fromString(QString::fromStdString(it->get<std::string>()), Qt::ISODateWithMs);
    if (const auto it = object.find("chains"); it != object.end() && it->is_array())
        for (const Json &n : *it)
            if (n.is_string())
                c.chains.push_back(n.get<std::string>());
    // Also reached when the array held no strings, so chains has at least one entry.
    if (c.chains.empty())
        c.chains.push_back("DIRECT");
    if (const auto it = object.find("rule"); it != object.end() && it->is_string())
        c.rule = it->get<std::string>();
    else
        c.rule = "Match";
    if (const auto it = object.find("rulePayload"); it != object.end() && it->is_string())
        c.rulePayload = it->get<std::string>();
    return c;
}

} // namespace vesk::stub
