#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QString>

#include <optional>
#include <variant>

namespace vesk::boardsdk {

struct PaymentResultSuccess {
    std::optional<QString> transactionId;
    std::optional<QString> message;
    Json extra; // an object, or null

    VESK_BOARD_VALUE(PaymentResultSuccess)
    VESK_BOARD_WRITER
};

// `method` "qrcode": `url` is the content of a QR code to show; "url": a page to open.
struct PaymentResultRedirect {
    QString url;
    QString method;
    Json headers; // an object, or null

    VESK_BOARD_VALUE(PaymentResultRedirect)
    VESK_BOARD_WRITER
};

struct PaymentResultFailed {
    QString message;
    std::optional<QString> errorCode;
    Json extra; // an object, or null

    VESK_BOARD_VALUE(PaymentResultFailed)
    VESK_BOARD_WRITER
};

// The outcome of a checkout: one of the three variants above.
class PaymentResultModel {
public:
    using Variant = std::variant<PaymentResultSuccess, PaymentResultRedirect, PaymentResultFailed>;

    PaymentResultModel(Variant v) : value(std::move(v)) {}
    static PaymentResultModel success(std::optional<QString> transactionId = {}, std::optional<QString> message = {},
                                      Json extra = nullptr);
    static PaymentResultModel redirect(QString url, QString method, Json headers = nullptr);
    static PaymentResultModel failed(QString message, std::optional<QString> errorCode = {}, Json extra = nullptr);

    const Variant &variant() const { return value; }
    template <typename V> const V *as() const { return std::get_if<V>(&value); }

    // Calls the function of the variant held with that variant's three fields, in order.
    template <typename S, typename R, typename F> auto when(S onSuccess, R onRedirect, F onFailed) const
    {
        if (const auto *s = as<PaymentResultSuccess>())
            return onSuccess(s->transactionId, s->message, s->extra);
        if (const auto *r = as<PaymentResultRedirect>())
            return onRedirect(r->url, r->method, r->headers);
        const auto &f = std::get<PaymentResultFailed>(value);
        return onFailed(f.message, f.errorCode, f.extra);
    }

    // The variant's fields, then its tag under "runtimeType".
    Json toJson() const;
    QString toString() const;
    bool operator==(const PaymentResultModel &other) const = default;
    friend size_t qHash(const PaymentResultModel &r, size_t seed = 0)
    {
        return std::visit([seed](const auto &v) { return v.hash(seed); }, r.value);
    }

private:
    Variant value;
};

} // namespace vesk::boardsdk
