/*
 * Reads the invite records' required flag and ties the three invite models to their field tables.
 */
#include "boardsdk/api/models/invite_model.h"

namespace vesk::boardsdk {

bool inviteTable::requiredFlag(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    if (!v)
        in.failMissing(key);
    // Checked before the conversion, so a string such as "1" or a float such as 1.0 fails instead
    // of counting as a flag.
    if (!v->is_boolean() && !v->is_number_integer())
        in.fail(key, QStringLiteral("expected boolean"));
    return loose::flagValue(v, false);
}

VESK_BOARD_DEFINE_RECORD(InviteCodeModel, InviteCodeFields, inviteTable::codeFields)
VESK_BOARD_DEFINE_RECORD(InviteInfoModel, InviteInfoFields<InviteCodeModel>, inviteTable::infoFields<InviteCodeModel>)
VESK_BOARD_DEFINE_RECORD(CommissionDetailModel, CommissionDetailFields, inviteTable::commissionFields)

} // namespace vesk::boardsdk
