#pragma once

#include "runtime/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// What GLOBAL needs: nothing, the user's own choice sent again, or a new target found by the seeding.
enum class GlobalFix { none, replayUserPick, reseed };

// The API-fallback node that the account layer adds to the running configuration; never a node of the user's.
inline constexpr auto apiFallbackNodeName = "__vesk_api_fallback__";

// The pseudo outbounds (any letter case) and the API-fallback node (exactly): never a real node or a usable choice.
bool isReservedOutbound(const QString &name);

// Not reserved, not of a pseudo outbound type when a type is known, and not known to be dead.
bool isRealOutbound(const QString &name, const std::optional<QString> &type, std::optional<bool> alive);
// The same, with type and liveness looked up in a /proxies "proxies" object; a name without an entry is real
// unless it is reserved.
bool isRealOutboundIn(const QString &name, const Json &proxies);

// The entry's last delay record measured a positive delay; its age does not matter.
bool hasFreshDelay(const Json &entry);

// The first of `names` that is alive, not reserved, not of a pseudo outbound type and whose last delay record is
// positive and not older than `since`.
std::optional<QString> pickConfirmedAlive(const QStringList &names, const Json &proxies, const QDateTime &since);

// Among GLOBAL's members, the automatic group (URL test or fallback) with the most members whose current node is
// alive with a fresh delay; the earlier one on a tie.
std::optional<QString> pickAutoGroupForGlobal(const QStringList &members, const Json &proxies);

// What GLOBAL needs, given its current member, the /proxies "proxies" object and the user's GLOBAL choice.
GlobalFix decideGlobalFix(const std::optional<QString> &now, const Json &proxies, const std::optional<QString> &pick);

// A /proxies "proxies" object's entry for `name`, or null.
const Json *proxyEntry(const Json &proxies, const QString &name);
// A text member of an entry; none when absent or not a text.
std::optional<QString> textMember(const Json &entry, const char *key);
// A list member of an entry as texts (other elements skipped); empty when absent.
QStringList textListMember(const Json &entry, const char *key);

} // namespace vesk
