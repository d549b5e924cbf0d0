/*
 * Ties the order model and its plan part to their field tables.
 */
#include "boardsdk/api/models/order_model.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_RECORD(OrderPlanModel, OrderPlanFields, orderTable::planFields)
VESK_BOARD_DEFINE_RECORD(OrderModel, OrderFields<OrderPlanModel>, orderTable::fields<OrderPlanModel>)
} // namespace vesk::boardsdk
