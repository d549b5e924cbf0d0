#pragma once

#include "boardsdk/api/models/invite_model.h"

#include <algorithm>

namespace vesk::boardsdk {

namespace vuzuzi {

// An invitation code as the VUzuzi panel reports it.
struct InviteCode : InviteCodeFields {
    VESK_BOARD_VALUE(InviteCode)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(InviteCode)
};

// The VUzuzi panel's invitation codes and its five figures, by position.
struct InviteInfo : InviteInfoFields<InviteCode> {
    VESK_BOARD_VALUE(InviteInfo)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(InviteInfo)
};

// Makes the invite reply regular before it is read: integer code statuses become flags (1 is true) and the
// statistics become the five-item list (an object by name, or a four-item list with the balance repeated).
// Fails with json::ReadError when a statistic by name is not a number.
Json normalizeInviteData(Json reply);

} // namespace vuzuzi

// The code that generation added: the one absent from `before`, else the newest by creation time, else the first
// listed. The panels list codes in no promised order, so the first one is not necessarily the new one.
template <typename Code> const Code *generatedCode(const QList<Code> &before, const QList<Code> &after)
{
    const Code *newest = nullptr;
    for (const Code &c : after) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const Code &b) { return b.code == c.code; });
        if (!known)
            return &c;
    }
    for (const Code &c : after)
        if (!newest || c.createdAt > newest->createdAt)
            newest = &c;
    return newest;
}

// One commission entry of the commission history (both panel kinds).
struct CommissionDetail : CommissionDetailFields {
    VESK_BOARD_VALUE(CommissionDetail)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(CommissionDetail)
};

} // namespace vesk::boardsdk
