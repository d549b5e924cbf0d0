/*
 * Turns the client's questions into requests on the running core's controller and the JSON replies
 * into model records. An operation that sends something asks `running` for the controller first
 * and holds the pointer across its awaits. Reads go through fetchMember or straight to the
 * controller, plain commands through command, and request errors end there as null, none, false or
 * a text. Group and provider lists are then read through onWorkerFor, weighted by their entry
 * count, and a refused record surfaces as a FormatException. Memory and current traffic come from
 * stream samples, without a request.
 */
#include "core/core_requests.h"

#include "core/core_event_subscriptions.h"
#include "core/core_service.h"
#include "log/common_print.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/json.h"
#include "runtime/launch.h"
#include "runtime/worker.h"

#include <QCoroFuture>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk {

namespace {

// Matching is case-sensitive: "selector" would not count as a group. The list may be first needed
// on a worker; a function-local static is initialised once even then.
const QStringList &groupTypeNames()
{
    static const QStringList names{QStringLiteral("Selector"), QStringLiteral("URLTest"), QStringLiteral("Fallback"),
                                   QStringLiteral("LoadBalance"), QStringLiteral("Relay")};
    return names;
}

// A missing or non-string type means "no group" instead of an error, so one odd entry cannot fail
// the whole list.
bool isGroupEntry(const Json &entry)
{
    if (!entry.is_object())
        return false;
    const auto type = entry.find("type");
    return type != entry.end() && type->is_string() && groupTypeNames().contains(json::toQString(*type));
}

// Null stands for an absent key as well as for a value that is no object, so callers have one case
// to test. The result is a copy and stays valid after the source is gone.
Json member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

// A number as an integer (decimals truncated), else 0 (also for one too large to be an integer).
qint64 numberOr0(const Json &value)
{
    return json::integerPart(value).value_or(0);
}

// Turns a reader's error result into an exception: a loop over records stops at the first refused
// one, and the list built so far is dropped with it.
template <typename T> T readOrThrow(const Json &value)
{
    auto record = T::fromJson(value);
    if (!record)
        throw FormatException(record.error());
    return std::move(*record);
}

// A map the reader refuses becomes a default Traffic, so this path reports no error to its
// callers.
models::Traffic trafficOf(qint64 up, qint64 down)
{
    return models::Traffic::fromMap(Json{{"up", up}, {"down", down}}, Clock::instance().monotonicMs())
        .value_or(models::Traffic{});
}

} // namespace

CoreRequests::CoreRequests(RunningController running, const CoreEventSubscriptions *samples)
    : running(std::move(running)), samples(samples)
{
}

// Accepts two spellings for some fields and writes one. For example,
// {"name":"a","vehicleType":"HTTP","proxies":[{},{}]} becomes name "a", type "Proxy", vehicle-type
// "HTTP", count 2 and the 1970 update time, with neither path nor subscription-info.
Json CoreRequests::mapProvider(const Json &provider)
{
    // Stops at the first key present, even if it holds null; the null checks below therefore cover
    // both an absent field and a null one.
    const auto first = [&provider](std::initializer_list<const char *> keys) -> Json {
        for (const char *key : keys)
            if (provider.contains(key))
                return provider.at(key);
        return nullptr;
    };
    Json mapped = Json::object();
    mapped["name"] = provider.contains("name") ? provider.at("name") : Json("");
    mapped["type"] = provider.contains("type") ? provider.at("type") : Json("Proxy");
    const Json vehicle = first({"vehicleType", "vehicle-type"});
    mapped["vehicle-type"] = vehicle.is_null() ? Json("Unknown") : vehicle;
    const Json proxies = member(provider, "proxies");
    // Only the number of nodes goes on. The list itself stays out of the mapped object, which
    // keeps small what is later handed to a worker.
    mapped["count"] = proxies.is_array() ? proxies.size() : 0;
    if (provider.contains("path"))
        mapped["path"] = provider.at("path");
    const Json info = first({"subscriptionInfo", "subscription-info"});
    // Left out when there is none; unlike the vehicle type and the update time, it gets no
    // placeholder.
    if (!info.is_null())
        mapped["subscription-info"] = info;
    const Json updated = first({"updatedAt", "update-at"});
    mapped["update-at"] = updated.is_null() ? Json("1970-01-01T00:00:00.000Z") : updated;
    return mapped;
}

// Works in two passes: pick the groups, then replace each group's member names by small objects.
// With GLOBAL listing [A, n1], A a Selector listing [n1, gone] and n1 a plain node, the result is
// GLOBAL with members A and n1, then A with member n1; "gone" has no entry and is dropped. The
// order is the one in which GLOBAL lists them.
QList<models::Group> CoreRequests::groupsFromProxies(const Json &proxies)
{
    QList<models::Group> groups;
    if (!proxies.is_object())
        return groups;
    // Every group's members are looked up by name, GLOBAL's being every node: through an index, not the ordered
    // map's own search, which scans the thousands of entries for each of them.
    std::unordered_map<std::string_view, const Json *> byName;
    byName.reserve(proxies.size());
    // Keys and pointers refer into `proxies` itself, which must stay alive and unchanged until the
    // function returns.
    for (auto it = proxies.begin(); it != proxies.end(); ++it)
        byName.emplace(it.key(), &*it);
    const auto entryOf = [&byName](std::string_view name) -> const Json * {
        const auto found = byName.find(name);
        return found == byName.end() ? nullptr : found->second;
    };
    const auto listOf = [](const Json &entry) -> const Json * {
        const auto all = entry.find("all");
        return all != entry.end() && all->is_array() ? &*all : nullptr;
    };
    const Json *global = entryOf("GLOBAL");
    // Without a GLOBAL that has an "all" array there is no order to follow, so the answer is an
    // empty list, not an error.
    if (!global || !global->is_object() || !listOf(*global))
        return groups;
    // GLOBAL comes first and is taken without the type test that the names it lists must pass.
    std::vector<const Json *> entries{global};
    for (const Json &name : *listOf(*global)) {
        if (!name.is_string())
            continue;
        const Json *entry = entryOf(name.get_ref<const std::string &>());
        // Plain nodes stop here but come back as members in the next loop.
        if (entry && isGroupEntry(*entry))
            entries.push_back(entry);
    }
    for (const Json *listed : entries) {
        Json members = Json::array();
        // A group without an "all" array still becomes a record, with an empty member list.
        if (const Json *all = listed->is_object() ? listOf(*listed) : nullptr) {
            for (const Json &memberName : *all) {
                if (!memberName.is_string())
                    continue;
                const Json *found = entryOf(memberName.get_ref<const std::string &>());
                if (!found)
                    continue;
                // Only what a member's record reads: a node listed by many groups is not copied whole (with its
                // delay history) for each of them.
                Json slim = Json::object();
                if (found->is_object()) {
                    for (const char *field : {"name", "type", "now"}) {
                        if (const auto value = found->find(field); value != found->end())
                            slim[field] = *value;
                    }
                } else {
                    // An entry that is no object is handed on as it is, for the Group reader to
                    // judge.
                    slim = *found;
                }
                members.push_back(std::move(slim));
            }
        }
        Json entry = *listed;
        // Overwrites the names in the copy only. The original entry must keep its own list, since
        // the index and later groups still read from it.
        entry["all"] = std::move(members);
        groups.append(readOrThrow<models::Group>(entry));
    }
    return groups;
}

// A null `key` asks for the whole body. `path` is taken by value to survive suspension, while
// `key` is a bare pointer: it must outlive the task, as the string literals passed by the callers
// do.
Task<Json> CoreRequests::fetchMember(QString path, const char *key)
{
    const std::shared_ptr<MihomoController> controller = running ? running() : nullptr;
    if (!controller)
        co_return Json(nullptr);
    try {
        MihomoController::Reply reply = co_await controller->request("GET", path);
        if (!key) {
            co_return std::move(reply.body);
        }
        // Moved out, not copied: the member is most of a long reply.
        if (reply.body.is_object()) {
            const auto found = reply.body.find(key);
            if (found != reply.body.end()) {
                co_return std::move(*found);
            }
        }
        co_return Json(nullptr);
    } catch (...) {
        // These reads show a failed request like a stopped core: as nothing.
        co_return Json(nullptr);
    }
}

Task<QList<models::Group>> CoreRequests::getProxiesGroups()
{
    // Only a record the reader refuses is an error for the caller. Thousands of nodes take long to read: on a
    // worker, which owns the list meanwhile.
    Json proxies = co_await fetchMember(QStringLiteral("/proxies"), "proxies");
    // Has to be computed before the list is moved into the lambda below. A null from a stopped
    // core weighs as zero nodes and comes out of groupsFromProxies as an empty list.
    const qsizetype weight = bytesOfNodes(proxies.is_object() ? proxies.size() : 0);
    Task<QList<models::Group>> reading =
        onWorkerFor(weight, [list = std::move(proxies)] { return groupsFromProxies(list); });
    co_return co_await reading;
}

// Providers are mapped before the worker starts, and entries that are no objects are skipped. The
// name shown is the provider's own "name" member, not the key it is listed under.
Task<QList<models::ExternalProvider>> CoreRequests::getExternalProviders()
{
    const Json providers = co_await fetchMember(QStringLiteral("/providers/proxies"), "providers");
    Json mapped = Json::array();
    if (providers.is_object())
        for (const auto &[name, provider] : providers.items())
            if (provider.is_object())
                mapped.push_back(mapProvider(provider));
    // Nothing to read, so no worker is involved.
    if (mapped.empty())
        co_return QList<models::ExternalProvider>();
    // Long provider lists are read off the event loop; the worker gets its own copy and returns the records, each
    // about a node's size.
    const qsizetype weight = bytesOfNodes(mapped.size());
    Task<QList<models::ExternalProvider>> reading = onWorkerFor(weight, [list = std::move(mapped)] {
        QList<models::ExternalProvider> out;
        for (const Json &object : list)
            out.append(readOrThrow<models::ExternalProvider>(object));
        return out;
    });
    co_return co_await reading;
}

Task<std::optional<models::ExternalProvider>> CoreRequests::getExternalProvider(QString name)
{
    const std::shared_ptr<MihomoController> controller = running ? running() : nullptr;
    if (!controller)
        co_return std::nullopt;
    Json mapped;
    // Braced lists stay out of co_await expressions: GCC 12 miscompiles their array temporaries there.
    const QString path = controllerPath({QStringLiteral("providers"), QStringLiteral("proxies"), name});
    try {
        const MihomoController::Reply reply = co_await controller->request("GET", path);
        if (!reply.body.is_object())
            co_return std::nullopt;
        mapped = mapProvider(reply.body);
    } catch (...) {
        // Unknown provider or failed request: no provider.
        co_return std::nullopt;
    }
    // Stands outside the try on purpose of the result: a failed request gives none, but a record
    // the reader refuses throws to the caller.
    co_return readOrThrow<models::ExternalProvider>(mapped);
}

// The checks run one after another, each awaited before the next, so the total time grows with the
// number of providers. With three providers of which the second fails, the answer is 2.
Task<int> CoreRequests::refreshProviderHealthChecks()
{
    Json providers = co_await fetchMember(QStringLiteral("/providers/proxies"), "providers");
    // Each provider lists its nodes, thousands in a large subscription: then their names are read, and the lists
    // freed, on a worker.
    std::size_t nodes = 0;
    // Only sizes the work for onWorkerFor; a provider without a "proxies" member adds nothing.
    if (providers.is_object())
        for (const Json &provider : providers)
            if (const auto listed = provider.find("proxies"); listed != provider.end())
                nodes += listed->size();
    Task<QStringList> naming = onWorkerFor(bytesOfNodes(nodes), [listed = std::move(providers)]() mutable {
        // Moving the capture into a local, which needs the lambda to be mutable, frees the lists
        // when the body returns and not when the lambda object itself is destroyed.
        const Json owned = std::move(listed);
        QStringList names;
        if (owned.is_object())
            for (const auto &[name, provider] : owned.items())
                names << QString::fromStdString(name);
        return names;
    });
    const QStringList names = co_await naming;
    int succeeded = 0;
    for (const QString &name : names) {
        // The core may have been replaced meanwhile: each check goes to the current one.
        const std::shared_ptr<MihomoController> current = running ? running() : nullptr;
        // With no core left the remaining checks are given up, and the count reached so far is
        // returned.
        if (!current)
            break;
        const QString path = controllerPath(
            {QStringLiteral("providers"), QStringLiteral("proxies"), name, QStringLiteral("healthcheck")});
        try {
            co_await current->request("GET", path);
            ++succeeded;
        } catch (...) {
            // A provider whose check fails is skipped; the others still run.
        }
    }
    co_return succeeded;
}

Task<models::Delay> CoreRequests::getDelay(QString url, QString name, int timeoutMs)
{
    // Starts as failed: every path that brings no numeric delay returns this -1 untouched.
    models::Delay delay{name, url, -1};
    const std::shared_ptr<MihomoController> controller = running ? running() : nullptr;
    if (!controller)
        co_return delay;
    const QString path = controllerPath({QStringLiteral("proxies"), name, QStringLiteral("delay")});
    QueryItems query;
    query.append({QStringLiteral("url"), url});
    query.append({QStringLiteral("timeout"), QString::number(timeoutMs)});
    try {
        // The request may last 2 s longer than the test it asks for, 7000 ms for the default 5000,
        // so that the core can report its own timeout before the client gives up.
        const MihomoController::Reply reply = co_await controller->request("GET", path, std::move(query), std::nullopt,
                                                                           std::chrono::milliseconds(timeoutMs + 2000));
        const Json value = member(reply.body, "delay");
        if (value.is_number())
            delay.value = numberOr0(value);
    } catch (...) {
        // A failed or timed-out test (503, 504), an unknown node or no answer: -1.
    }
    co_return delay;
}

Task<std::optional<QList<models::Connection>>> CoreRequests::tryGetConnections()
{
    const std::shared_ptr<MihomoController> controller = running ? running() : nullptr;
    if (!controller)
        co_return QList<models::Connection>{};
    try {
        const MihomoController::Reply reply = co_await controller->request("GET", QStringLiteral("/connections"));
        if (!reply.body.is_object())
            co_return std::nullopt;
        const Json list = member(reply.body, "connections");
        QList<models::Connection> connections;
        // A missing or null member means no open connections; any other type that is no array
        // counts as a failed reading.
        if (list.is_null())
            co_return connections;
        if (!list.is_array())
            co_return std::nullopt;
        // The throw lands in this function's own catch: one refused entry turns the whole answer
        // into none, where the group and provider lists would pass the error on.
        for (const Json &entry : list)
            connections.append(readOrThrow<models::Connection>(entry));
        co_return connections;
    } catch (...) {
        // None tells a failed request or reading apart from a stopped core's empty list.
        co_return std::nullopt;
    }
}

// Merges a failure into the empty list. A caller that must not take a failed request for "no
// connections" needs tryGetConnections.
Task<QList<models::Connection>> CoreRequests::getConnections()
{
    co_return (co_await tryGetConnections()).value_or(QList<models::Connection>{});
}

// Success means only that the request did not throw; the reply's body is ignored.
Task<bool> CoreRequests::command(QByteArray method, QString path)
{
    const std::shared_ptr<MihomoController> controller = running ? running() : nullptr;
    if (!controller)
        co_return false;
    try {
        co_await controller->request(method, path);
        co_return true;
    } catch (...) {
        // The commands answer a plain yes or no.
        co_return false;
    }
}

// Addresses the collection as a whole, so a single request covers all connections.
Task<bool> CoreRequests::closeConnections()
{
    co_return co_await command("DELETE", QStringLiteral("/connections"));
}

Task<bool> CoreRequests::closeConnection(QString id)
{
    const QString path = controllerPath({QStringLiteral("connections"), id});
    co_return co_await command("DELETE", path);
}

Task<bool> CoreRequests::flushDnsCache()
{
    co_return co_await command("POST", QStringLiteral("/cache/dns/flush"));
}

Task<bool> CoreRequests::flushFakeIp()
{
    co_return co_await command("POST", QStringLiteral("/cache/fakeip/flush"));
}

// Whatever goes wrong with the request comes back as text in the result's second field, with no
// answers beside it. A failed request and a normal reply both end up in `body`, so the checks
// after the try serve both.
Task<models::DnsQueryResult> CoreRequests::dnsQuery(QString name, QString type)
{
    const std::shared_ptr<MihomoController> controller = running ? running() : nullptr;
    if (!controller)
        co_return models::DnsQueryResult{{}, dnsNotReadyMessage};
    Json body;
    QueryItems query;
    query.append({QStringLiteral("name"), name});
    query.append({QStringLiteral("type"), type});
    try {
        const MihomoController::Reply reply =
            co_await controller->request("GET", QStringLiteral("/dns/query"), std::move(query));
        body = reply.body;
    } catch (const ControllerRequestError &e) {
        // The core's own error object explains a refused query.
        body = e.body();
    } catch (...) {
        // Sends failures without a core answer into the not-ready case below.
        body = nullptr;
    }
    if (body.is_null() || (body.is_string() && body.get_ref<const std::string &>().empty()))
        co_return models::DnsQueryResult{{}, dnsNotReadyMessage};
    if (!body.is_object())
        co_return models::DnsQueryResult{{}, QStringLiteral("FormatException: not a DNS answer")};
    // A message takes precedence: records in the same body are not read. A message that is no
    // string is shown as its JSON text.
    if (body.contains("message")) {
        const Json &message = body.at("message");
        co_return models::DnsQueryResult{
            {}, message.is_string() ? json::toQString(message) : QString::fromStdString(message.dump())};
    }
    models::DnsQueryResult result;
    const Json answers = member(body, "Answer");
    if (answers.is_array()) {
        for (const Json &answer : answers) {
            if (!answer.is_object())
                continue;
            const Json data = member(answer, "data");
            // String data is taken directly because dump() would put quotes around it; null
            // becomes an empty text, other values their JSON text. A missing type or TTL reads as
            // 0.
            result.answers.append(
                models::DnsAnswer{static_cast<int>(numberOr0(member(answer, "type"))),
                                  data.is_string() ? json::toQString(data)
                                                   : (data.is_null() ? QString() : QString::fromStdString(data.dump())),
                                  numberOr0(member(answer, "TTL"))});
        }
    }
    co_return result;
}

Task<std::optional<QString>> CoreRequests::updateGeoDatabases()
{
    const std::shared_ptr<MihomoController> controller = running ? running() : nullptr;
    if (!controller)
        co_return notRunningMarker;
    QString error;
    try {
        co_await controller->request("POST", QStringLiteral("/configs/geo"));
        co_return std::nullopt;
    } catch (...) {
        // The exception can only be fetched inside the handler. Success has already returned, so
        // everything after the try deals with a failure.
        error = describeError(std::current_exception());
    }
    commonPrint().log(QStringLiteral("[updateGeo] 失败: ") + error);
    co_return error;
}

// Needs two members of one reply, hence the null key for the whole body. If that is null, member
// and numberOr0 bring both totals down to 0.
Task<models::Traffic> CoreRequests::getTotalTraffic()
{
    const Json body = co_await fetchMember(QStringLiteral("/connections"), nullptr);
    co_return trafficOf(numberOr0(member(body, "uploadTotal")), numberOr0(member(body, "downloadTotal")));
}

// Judges by the answer to the version probe: a core that runs but gives no version counts as not
// alive.
Task<bool> CoreRequests::coreAlive()
{
    const std::shared_ptr<MihomoController> controller = running ? running() : nullptr;
    if (!controller)
        co_return false;
    co_return (co_await controller->getVersion()).has_value();
}

Task<std::optional<QString>> CoreRequests::getVersion()
{
    const std::shared_ptr<MihomoController> controller = running ? running() : nullptr;
    if (!controller)
        co_return std::nullopt;
    co_return co_await controller->getVersion();
}

qint64 CoreRequests::getMemory() const
{
    // Zero covers two cases: no sample source was given to the constructor, or it has no memory
    // sample yet.
    return samples && samples->lastMemory() ? samples->lastMemory()->inuse : 0;
}

models::Traffic CoreRequests::getTraffic() const
{
    const TrafficSample sample = samples ? samples->lastTraffic().value_or(TrafficSample{}) : TrafficSample{};
    // The clock is read during this call, so the time passed along is that of the question, not of
    // the sample's arrival.
    return trafficOf(sample.up, sample.down);
}

} // namespace vesk
