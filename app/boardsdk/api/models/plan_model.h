/*
 * Holds a plan's fields once for records that differ only in the type of the sale flag, with the
 * table that maps them to JSON. The table gives each field its panel key and, where that differs,
 * its camel-case SDK name, and adds readers and writers for prices and flags. The template
 * argument runs through struct, table and helpers, which pick the matching conversion at compile
 * time.
 */
#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::boardsdk {

// A plan on sale. Prices are held in currency units; the panels send and receive hundredths. The panel's record
// always knows whether the plan is on sale, the SDK's may not (`Sell` is bool or std::optional<bool>).
template <typename Sell> struct PlanFields {
    qint64 id = 0;
    qint64 groupId = 0;
    // In GB here, whereas the user record's field of the same name is in bytes, so the two can't
    // be compared directly.
    double transferEnable = 0; // GB
    QString name;
    std::optional<QStringList> tags;
    std::optional<qint64> speedLimit; // Mbps
    bool show = false;
    std::optional<QString> content;
    std::optional<double> onetimePrice;
    std::optional<double> monthPrice;
    std::optional<double> quarterPrice;
    std::optional<double> halfYearPrice;
    std::optional<double> yearPrice;
    std::optional<double> twoYearPrice;
    std::optional<double> threeYearPrice;
    std::optional<double> resetPrice;
    Json capacityLimit; // whatever the panel sends; null when absent
    std::optional<qint64> deviceLimit;
    // Starts empty as an optional and false as a bool, yet a plan read without the key comes out
    // on sale through flagOrTrue.
    Sell sell{};
    bool renew = false;
    std::optional<qint64> resetTrafficMethod;
    std::optional<qint64> sort;
    std::optional<qint64> createdAt; // Unix seconds as the panel sent them
    std::optional<qint64> updatedAt;
};

namespace planTable {
using namespace record;
// Absent or null is on sale.
inline std::optional<bool> optFlagOrTrue(const json::Reader &in, std::string_view key)
{
    // Wraps the bool so that the reader's return type matches the optional member; the result is
    // never empty.
    return loose::flagOrTrue(in, key);
}
template <typename S> constexpr auto sellRead()
{
    // Needs if constexpr because the two function pointers differ in type, and an auto return can
    // deduce only one type per instantiation.
    if constexpr (Traits<S>::optional)
        return &optFlagOrTrue;
    else
        return &loose::flagOrTrue;
}
template <typename S> Json sellWritten(const S &v)
{
    // The optional form has a writer of its own, since the flag may be empty in a plan that was
    // not read from JSON.
    if constexpr (Traits<S>::optional)
        return written::optOneZero(v);
    else
        return written::oneZero(v);
}
template <typename S>
constexpr auto price(std::string_view key, std::optional<double> PlanFields<S>::*member, std::string_view name)
{
    // The two conversions must stay a pair: 1999 from the panel is held as 19.99 and goes back as
    // 1999.
    return field(key, member, name).readWith(loose::hundredths).writeWith(written::hundredths);
}
template <typename S, typename F = PlanFields<S>>
inline constexpr auto fields = describe(
    "PlanFields", field("id", &F::id).required(), field("group_id", &F::groupId, "groupId"),
    field("transfer_enable", &F::transferEnable, "transferEnable").required(), field("name", &F::name).required(),
    field("tags", &F::tags), field("speed_limit", &F::speedLimit, "speedLimit"),
    field("show", &F::show).readWith(loose::flag).writeWith(written::oneZero), field("content", &F::content),
    price<S>("onetime_price", &F::onetimePrice, "onetimePrice"), price<S>("month_price", &F::monthPrice, "monthPrice"),
    price<S>("quarter_price", &F::quarterPrice, "quarterPrice"),
    price<S>("half_year_price", &F::halfYearPrice, "halfYearPrice"), price<S>("year_price", &F::yearPrice, "yearPrice"),
    price<S>("two_year_price", &F::twoYearPrice, "twoYearPrice"),
    price<S>("three_year_price", &F::threeYearPrice, "threeYearPrice"),
    price<S>("reset_price", &F::resetPrice, "resetPrice"), field("capacity_limit", &F::capacityLimit, "capacityLimit"),
    field("device_limit", &F::deviceLimit, "deviceLimit"),
    field("sell", &F::sell).readWith(sellRead<S>()).writeWith(sellWritten<S>),
    field("renew", &F::renew).readWith(loose::flag).writeWith(written::oneZero),
    field("reset_traffic_method", &F::resetTrafficMethod, "resetTrafficMethod"), field("sort", &F::sort),
    field("created_at", &F::createdAt, "createdAt"), field("updated_at", &F::updatedAt, "updatedAt"));
} // namespace planTable

struct PlanModel : PlanFields<std::optional<bool>> {
    VESK_BOARD_VALUE(PlanModel)
    VESK_BOARD_WRITER
};

} // namespace vesk::boardsdk
