/*
 * Turns a panel's loosely typed coupon into a CouponData. CouponData::fromJson first runs
 * normalizeCouponJson on a copy, then reads the record, and hands back a read error as text
 * instead of throwing. Other exceptions still pass through.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_coupon_models.h"

#include <cmath>

namespace vesk::boardsdk {

VESK_BOARD_DEFINE_READ_RECORD(CouponData, CouponFields, couponTable::fields)

std::expected<CouponData, QString> CouponData::fromJson(const Json &value)
{
    try {
        return json::read<CouponData>(normalizeCouponJson(value));
    } catch (const json::ReadError &e) {
        return std::unexpected(e.text());
    }
}

namespace {
// Halves round away from zero: 2.5 gives 3. The range is checked before the cast, which is
// undefined outside it; 2^63 itself is already too large, while -2^63 still fits.
Json roundedOrFail(double d, const char *key)
{
    const double r = std::round(d);
    if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        throw json::ReadError(QString::fromLatin1(key), QStringLiteral("cannot round %1 to an integer").arg(d));
    return qint64(r);
}
} // namespace

Json normalizeCouponJson(const Json &object)
{
    Json out = object;
    if (!out.is_object())
        return out;
    // "1, 2,,3" becomes ["1", "2", "3"]. An empty string or a bare number becomes null, and an
    // absent or null list stays as it is.
    if (auto it = out.find("limit_plan_ids"); it != out.end() && !it->is_null()) {
        Json ids = Json::array();
        if (it->is_array()) {
            for (const auto &e : *it)
                ids.push_back(record::textForm(e).toStdString());
        } else if (it->is_string() && !it->get<std::string>().empty()) {
            for (const QString &piece : json::toQString(*it).split(QLatin1Char(','))) {
                if (const QString t = piece.trimmed(); !t.isEmpty())
                    ids.push_back(t.toStdString());
            }
        } else {
            ids = nullptr;
        }
        *it = ids;
    }
    for (const char *key : {"id", "type", "value", "limit_use", "limit_use_with_user", "started_at", "ended_at",
                            "created_at", "updated_at"}) {
        const auto it = out.find(key);
        if (it == out.end())
            continue;
        if (it->is_string()) {
            const QString text = json::toQString(*it);
            // Integer text is tried first, because a detour through double would lose digits
            // beyond 2^53. Text that is only a real is rounded, and other text becomes null.
            if (const auto n = record::parse::integerText(text))
                *it = *n;
            else if (const auto d = record::parse::real(*it))
                *it = roundedOrFail(*d, key);
            else
                *it = nullptr;
        } else if (it->is_number_float()) {
            *it = roundedOrFail(it->get<double>(), key);
        }
    }
    return out;
}

} // namespace vesk::boardsdk
