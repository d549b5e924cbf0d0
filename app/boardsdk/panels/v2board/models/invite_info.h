#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk::boardsdk::v2board {

// The V2Board panel's invitation statistics, by name.
struct InviteStat {
    std::optional<qint64> registerCount;
    std::optional<qint64> commissionRate;
    std::optional<qint64> commissionBalance;
    std::optional<qint64> commissionPendingBalance;
    std::optional<qint64> commissionTotal;

    VESK_BOARD_VALUE(InviteStat)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(InviteStat)
};

// A V2Board invitation code; its times stay the Unix seconds the panel sent.
struct InviteCode {
    std::optional<qint64> id;
    std::optional<qint64> userId;
    std::optional<QString> code;
    std::optional<qint64> status;
    std::optional<qint64> createdAt;
    std::optional<qint64> updatedAt;

    VESK_BOARD_VALUE(InviteCode)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(InviteCode)
};

struct InviteInfo {
    std::optional<QList<InviteCode>> codes;
    std::optional<InviteStat> stat;

    VESK_BOARD_VALUE(InviteInfo)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(InviteInfo)
};

// Panels that report the statistics as a list: the object InviteStat reads, by position (register count, total,
// pending, rate, balance; a two-item list has its total as the balance).
Json adaptV2BoardStatList(const Json &list);

} // namespace vesk::boardsdk::v2board
