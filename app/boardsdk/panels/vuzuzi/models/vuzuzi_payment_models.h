#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QString>

#include <optional>

namespace vesk::boardsdk {

// One payment method of the panel's list; it is only read, never written.
struct PaymentMethodInfo {
    QString id;
    QString name;
    double feePercent = 0;
    double feeFixed = 0;
    std::optional<QString> icon;
    bool isAvailable = true;
    Json config; // an object, or null when absent
    std::optional<QString> description;
    std::optional<double> minAmount;
    std::optional<double> maxAmount;

    VESK_BOARD_VALUE(PaymentMethodInfo)
    VESK_BOARD_READER(PaymentMethodInfo)
};

} // namespace vesk::boardsdk
