/*
 * Builds the three checkout outcomes and turns whichever one is held into JSON or text. Each
 * outcome has its own field table, toJson() and toString(); the model visits the held variant,
 * calls that method and, for JSON, adds the tag that tells the outcomes apart.
 */
#include "boardsdk/api/models/payment_result_model.h"

namespace vesk::boardsdk {

namespace {
using namespace record;
using S = PaymentResultSuccess;
using R = PaymentResultRedirect;
using Failed = PaymentResultFailed;
// With no second name given, one camel-case key serves each field here, unlike the snake-case and
// camel-case pairs of the panel records.
constexpr auto successFields = describe("PaymentResultSuccess", field("transactionId", &S::transactionId),
                                        field("message", &S::message), field("extra", &S::extra));
constexpr auto redirectFields = describe("PaymentResultRedirect", field("url", &R::url), field("method", &R::method),
                                         field("headers", &R::headers));
constexpr auto failedFields = describe("PaymentResultFailed", field("message", &Failed::message),
                                       field("errorCode", &Failed::errorCode), field("extra", &Failed::extra));
} // namespace

VESK_BOARD_DEFINE_VALUE_NAMED(PaymentResultSuccess, "PaymentResultModel.success", S, successFields)
VESK_BOARD_DEFINE_WRITER(PaymentResultSuccess, S, successFields)
VESK_BOARD_DEFINE_VALUE_NAMED(PaymentResultRedirect, "PaymentResultModel.redirect", R, redirectFields)
VESK_BOARD_DEFINE_WRITER(PaymentResultRedirect, R, redirectFields)
VESK_BOARD_DEFINE_VALUE_NAMED(PaymentResultFailed, "PaymentResultModel.failed", Failed, failedFields)
VESK_BOARD_DEFINE_WRITER(PaymentResultFailed, Failed, failedFields)

PaymentResultModel PaymentResultModel::success(std::optional<QString> transactionId, std::optional<QString> message,
                                               Json extra)
{
    // The braces fill the struct by position, so the arguments must follow the order in which its
    // fields are declared.
    return Variant(PaymentResultSuccess{std::move(transactionId), std::move(message), std::move(extra)});
}

PaymentResultModel PaymentResultModel::redirect(QString url, QString method, Json headers)
{
    return Variant(PaymentResultRedirect{std::move(url), std::move(method), std::move(headers)});
}

PaymentResultModel PaymentResultModel::failed(QString message, std::optional<QString> errorCode, Json extra)
{
    return Variant(PaymentResultFailed{std::move(message), std::move(errorCode), std::move(extra)});
}

Json PaymentResultModel::toJson() const
{
    // Indexed by value.index(), so the tags must stand in the order of Variant's alternatives: a
    // redirect has index 1 and gets "redirect".
    static constexpr const char *tags[] = {"success", "redirect", "failed"};
    Json out = std::visit([](const auto &v) { return v.toJson(); }, value);
    out["runtimeType"] = tags[value.index()];
    return out;
}

QString PaymentResultModel::toString() const
{
    return std::visit([](const auto &v) { return v.toString(); }, value);
}

} // namespace vesk::boardsdk
