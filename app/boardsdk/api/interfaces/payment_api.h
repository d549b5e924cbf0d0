#pragma once

#include "boardsdk/api/models/payment_method_model.h"
#include "runtime/task.h"

#include <QList>

namespace vesk::boardsdk {

class PaymentApi {
public:
    virtual ~PaymentApi() = default;
    // In the panel's order; an empty list when the panel names none.
    virtual Task<QList<PaymentMethodModel>> getPaymentMethods() = 0;
};

} // namespace vesk::boardsdk
