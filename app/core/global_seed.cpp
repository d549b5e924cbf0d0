/*
 * Judges entries of a core's proxy map and decides what the GLOBAL group should point at. The
 * small readers turn absent or wrongly typed JSON members into empty results, so the choosers
 * above them treat odd core output as missing data. Two choosers propose a node or a group, and
 * decideGlobalFix says whether the current selection stays, the user's pick is replayed or a new
 * seed is needed. Nothing here talks to the core or keeps state; callers pass in the map and act
 * on the answer.
 */
#include "core/global_seed.h"

#include "common/constant.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace vesk {

namespace {

std::optional<bool> boolMember(const Json &entry, const char *key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

// The last delay record of an entry's history, when that history is a non-empty list ending in an object with a
// positive numeric delay.
const Json *lastPositiveDelay(const Json &entry)
{
    const auto history = entry.find("history");
    if (history == entry.end() || !history->is_array() || history->empty()) {
        return nullptr;
    }
    const Json &last = history->back();
    if (!last.is_object()) {
        return nullptr;
    }
    const auto delay = last.find("delay");
    if (delay == last.end() || !delay->is_number() || delay->get<double>() <= 0) {
        return nullptr;
    }
    return &last;
}

bool hasPseudoType(const Json &entry)
{
    const auto type = textMember(entry, "type");
    return type && isPseudoOutbound(*type);
}

} // namespace

namespace {

// A core's proxy map by name. The map keeps its order in a list, whose lookups are linear: a GLOBAL of 20,000
// members looked up one by one took seconds of the UI thread. The keys view the map's own texts.
class EntryIndex {
public:
    // The index holds views and pointers into the given map, so that map must outlive it and stay
    // unmodified. A value that is not an object leaves the index empty, and every lookup then
    // misses.
    explicit EntryIndex(const Json &proxies)
    {
        if (!proxies.is_object()) {
            return;
        }
        byName.reserve(proxies.size());
        for (auto it = proxies.begin(); it != proxies.end(); ++it) {
            byName.emplace(std::string_view(it.key()), &*it);
        }
    }
    const Json *find(const QString &name) const
    {
        // The converted text needs a named local, because the view handed to the lookup only
        // borrows its characters.
        const std::string key = name.toStdString();
        const auto it = byName.find(std::string_view(key));
        return it == byName.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, const Json *> byName;
};

} // namespace

const Json *proxyEntry(const Json &proxies, const QString &name)
{
    if (!proxies.is_object()) {
        return nullptr;
    }
    const auto it = proxies.find(name.toStdString());
    return it == proxies.end() ? nullptr : &*it;
}

std::optional<QString> textMember(const Json &entry, const char *key)
{
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) {
        return std::nullopt;
    }
    return json::toQString(*it);
}

QStringList textListMember(const Json &entry, const char *key)
{
    QStringList out;
    if (!entry.is_object()) {
        return out;
    }
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_array()) {
        return out;
    }
    for (const Json &element : *it) {
        if (element.is_string()) {
            out.append(json::toQString(element));
        }
    }
    return out;
}

bool isReservedOutbound(const QString &name)
{
    return isPseudoOutbound(name) || name == QLatin1StringView(apiFallbackNodeName);
}

bool isRealOutbound(const QString &name, const std::optional<QString> &type, std::optional<bool> alive)
{
    if (isReservedOutbound(name) || (type && isPseudoOutbound(*type))) {
        return false;
    }
    return alive.value_or(true);
}

// A name without an object entry is judged by the name alone, so an unknown, unreserved name
// counts as real. Callers that need the entry to exist must check that themselves.
bool isRealOutboundIn(const QString &name, const Json &proxies)
{
    const Json *entry = proxyEntry(proxies, name);
    if (!entry || !entry->is_object()) {
        return isRealOutbound(name, std::nullopt, std::nullopt);
    }
    return isRealOutbound(name, textMember(*entry, "type"), boolMember(*entry, "alive"));
}

// Only the last record counts and its time is not looked at: delays 120 then 0 give false, 0 then
// 120 give true.
bool hasFreshDelay(const Json &entry)
{
    return entry.is_object() && lastPositiveDelay(entry) != nullptr;
}

// Returns the first match in the order of the names, not the one with the lowest delay.
std::optional<QString> pickConfirmedAlive(const QStringList &names, const Json &proxies, const QDateTime &since)
{
    const EntryIndex index(proxies);
    for (const QString &name : names) {
        const Json *entry = index.find(name);
        // A missing "alive" disqualifies here, since an empty optional differs from true;
        // isRealOutbound takes the same gap as alive.
        if (!entry || !entry->is_object() || boolMember(*entry, "alive") != true || isReservedOutbound(name) ||
            hasPseudoType(*entry)) {
            continue;
        }
        const Json *last = lastPositiveDelay(*entry);
        if (!last) {
            continue;
        }
        const auto time = textMember(*last, "time");
        const auto measured = time ? json::parseDateTime(*time) : std::nullopt;
        // A record without a readable time is skipped, while one measured exactly at the given
        // moment still counts.
        if (measured && *measured >= since) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<QString> pickAutoGroupForGlobal(const QStringList &members, const Json &proxies)
{
    std::optional<QString> best;
    // Starting below zero lets a group with no "all" list, counted as 0, still be chosen.
    qsizetype bestCount = -1;
    const EntryIndex index(proxies);
    for (const QString &member : members) {
        const Json *group = index.find(member);
        if (!group || !group->is_object()) {
            continue;
        }
        const QString type = textMember(*group, "type").value_or(QString()).toLower();
        if (type != u"urltest" && type != u"url-test" && type != u"fallback") {
            continue;
        }
        const auto now = textMember(*group, "now");
        if (!now || now->isEmpty()) {
            continue;
        }
        // The group is only as good as the member it currently uses, so that member must be
        // reported alive with a positive last delay.
        const Json *current = index.find(*now);
        if (!current || !current->is_object() || boolMember(*current, "alive") != true || isReservedOutbound(*now) ||
            hasPseudoType(*current) || !hasFreshDelay(*current)) {
            continue;
        }
        const auto all = group->find("all");
        const qsizetype count = all != group->end() && all->is_array() ? qsizetype(all->size()) : 0;
        // The largest group wins and a tie keeps the earlier one: sizes 5, 12, 12 give the second.
        if (count > bestCount) {
            best = member;
            bestCount = count;
        }
    }
    return best;
}

// The user's pick comes before the current selection. With pick A in the map and not a pseudo
// entry, now B gives replayUserPick and now A gives none, even if A is reported dead. Without a
// usable pick, a dead current node leads to reseed.
GlobalFix decideGlobalFix(const std::optional<QString> &now, const Json &proxies, const std::optional<QString> &pick)
{
    if (pick && !pick->isEmpty()) {
        const Json *entry = proxyEntry(proxies, *pick);
        if (entry && !isReservedOutbound(*pick) && !isPseudoOutbound(textMember(*entry, "type").value_or(QString()))) {
            return now == pick ? GlobalFix::none : GlobalFix::replayUserPick;
        }
    }
    // The separate existence check matters because isRealOutboundIn accepts names the map does not
    // contain.
    if (now && !now->isEmpty() && proxyEntry(proxies, *now) && isRealOutboundIn(*now, proxies)) {
        return GlobalFix::none;
    }
    return GlobalFix::reseed;
}

} // namespace vesk
