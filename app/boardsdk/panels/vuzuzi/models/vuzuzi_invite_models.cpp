/*
 * Reads invitation data and commission entries, and brings the VUzuzi invite reply into the one
 * form its records expect. normalizeInviteData has to run on the whole reply before InviteInfo is
 * read; a reply without a data object comes back unchanged.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_invite_models.h"

namespace vesk::boardsdk {

namespace vuzuzi {
VESK_BOARD_DEFINE_READ_RECORD(InviteCode, InviteCodeFields, inviteTable::codeFields)
VESK_BOARD_DEFINE_READ_RECORD(InviteInfo, InviteInfoFields<InviteCode>, inviteTable::infoFields<InviteCode>)
Json normalizeInviteData(Json reply)
{
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object())
        return reply;
    Json &data = reply["data"];
    if (auto codes = data.find("codes"); codes != data.end() && codes->is_array()) {
        for (Json &code : *codes) {
            // Integers other than 1 become false; a status that is already a flag is left alone.
            if (code.is_object() && code.contains("status") && code["status"].is_number_integer())
                code["status"] = code["status"] == 1;
        }
    }
    const auto stat = data.find("stat");
    if (stat == data.end())
        return reply;
    const json::Reader object(data, QStringLiteral("data"));
    const json::Where at(object, "stat");
    // Null counts as 0; other values that cannot be read as an integer throw, with the place of
    // stat in the error.
    const auto number = [&](const Json &v) { return v.is_null() ? 0 : json::readInteger(v, at); };
    if (stat->is_object()) {
        const auto named = [&](const char *key) { return stat->contains(key) ? number((*stat)[key]) : 0; };
        // The balance fills the second and fifth positions: register count 3 and balance 50 alone
        // give [3, 50, 0, 0, 50].
        const qint64 balance = named("commission_balance");
        *stat = Json::array(
            {named("register_count"), balance, named("commission_pending_balance"), named("commission_rate"), balance});
    } else if (stat->is_array() && stat->size() == 4) {
        // [3, 50, 20, 10] becomes [3, 50, 20, 10, 50]; lists of other lengths are kept as sent.
        Json list = Json::array();
        for (const Json &v : *stat)
            list.push_back(number(v));
        list.push_back(list[1]);
        *stat = list;
    }
    return reply;
}

} // namespace vuzuzi

VESK_BOARD_DEFINE_READ_RECORD(CommissionDetail, CommissionDetailFields, inviteTable::commissionFields)

} // namespace vesk::boardsdk
