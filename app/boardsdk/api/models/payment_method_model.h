#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QString>

#include <optional>

namespace vesk::boardsdk {

// A payment method offered for checkout. Fees: the fixed one in hundredths, the other in percent; the limits in
// currency units.
struct PaymentMethodModel {
    QString id;
    QString name;
    QString paymentMethod;
    double handlingFeeFixed = 0;
    double handlingFeePercent = 0;
    std::optional<QString> icon;
    bool isAvailable = true;
    Json config; // an object, or null when absent
    std::optional<QString> description;
    std::optional<double> minAmount;
    std::optional<double> maxAmount;

    VESK_BOARD_VALUE(PaymentMethodModel)
    VESK_BOARD_WRITER
};

} // namespace vesk::boardsdk
