/*
 * Reads V2Board invitation codes and statistics through field tables that tie each JSON key to a
 * struct member. InviteInfo's table nests the other two records. Panels that send the statistics
 * as a bare list need adaptV2BoardStatList first, since InviteStat is read by name.
 */
#include "boardsdk/panels/v2board/models/invite_info.h"

namespace vesk::boardsdk::v2board {

namespace {
using namespace record;
constexpr auto statFields =
    describe("InviteStat", field("register_count", &InviteStat::registerCount, "registerCount"),
             field("commission_rate", &InviteStat::commissionRate, "commissionRate"),
             field("commission_balance", &InviteStat::commissionBalance, "commissionBalance"),
             field("commission_pending_balance", &InviteStat::commissionPendingBalance, "commissionPendingBalance"),
             field("commission_total", &InviteStat::commissionTotal, "commissionTotal"));
constexpr auto inviteCodeFields = describe(
    "InviteCode", field("id", &InviteCode::id), field("user_id", &InviteCode::userId, "userId"),
    field("code", &InviteCode::code), field("status", &InviteCode::status),
    field("created_at", &InviteCode::createdAt, "createdAt"), field("updated_at", &InviteCode::updatedAt, "updatedAt"));
constexpr auto infoFields =
    describe("InviteInfo", field("codes", &InviteInfo::codes), field("stat", &InviteInfo::stat));
} // namespace

VESK_BOARD_DEFINE_READ_RECORD(InviteStat, InviteStat, statFields)
VESK_BOARD_DEFINE_READ_RECORD(InviteCode, InviteCode, inviteCodeFields)
VESK_BOARD_DEFINE_READ_RECORD(InviteInfo, InviteInfo, infoFields)

Json adaptV2BoardStatList(const Json &list)
{
    // A position past the end, or a value that is no list at all, gives 0, so the object always
    // has its five keys.
    const auto item = [&](size_t i) { return list.is_array() && list.size() > i ? list[i] : Json(0); };
    const size_t n = list.is_array() ? list.size() : 0;
    return {{"register_count", item(0)},
            {"commission_balance", n >= 5 ? item(4) : item(1)},
            {"commission_pending_balance", item(2)},
            {"commission_rate", item(3)},
            {"commission_total", item(1)}};
}

} // namespace vesk::boardsdk::v2board
