#pragma once

#include "boardsdk/api/models/config_model.h"
#include "boardsdk/api/models/coupon_model.h"
#include "boardsdk/api/models/invite_model.h"
#include "boardsdk/api/models/notice_model.h"
#include "boardsdk/api/models/order_model.h"
#include "boardsdk/api/models/payment_method_model.h"
#include "boardsdk/api/models/plan_model.h"
#include "boardsdk/api/models/subscription_model.h"
#include "boardsdk/api/models/ticket_model.h"
#include "boardsdk/api/models/user_model.h"
#include "boardsdk/panels/v2board/models/invite_info.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_config_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_coupon_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_invite_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_notice_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_order_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_payment_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_plan_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_subscription_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_ticket_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_user_models.h"

// The adapters hand the SDK's records to callers, whichever panel kind answered: one to one from the panel's
// records, except where a line says otherwise. A panel record and an SDK record that share one field set are copied
// whole; those whose tables list the same fields with other nested records go through mapFields. The V2Board invite
// records and the payment method differ from their SDK records in fields, types or order, so they are mapped by hand.
// (PaymentMethodModel is not PaymentMethodInfo under another name: it adds the family-dependent `paymentMethod`,
// orders the fees the other way round and has a JSON form, while the panel's record is only ever read.)
namespace vesk::boardsdk {

UserModel toModel(const UserInfo &w);
PlanModel toModel(const Plan &w);
SubscriptionPlanModel toModel(const PlanDetails &w);
SubscriptionModel toModel(const SubscriptionInfo &w);
OrderPlanModel toModel(const OrderPlan &w);
OrderModel toModel(const Order &w);
CouponModel toModel(const CouponData &w);
ConfigModel toModel(const ConfigData &w);
// A ticket of the list without a message gets an empty one.
TicketModel toModel(const Ticket &w);
TicketMessageModel toModel(const TicketMessage &w);
TicketDetailModel toModel(const TicketDetail &w);
NoticeModel toModel(const Notice &w);
CommissionDetailModel toModel(const CommissionDetail &w);
InviteCodeModel toModel(const vuzuzi::InviteCode &w);
InviteInfoModel toModel(const vuzuzi::InviteInfo &w);
// No pv; status true when present and not 0; an absent time is the epoch.
InviteCodeModel toModel(const v2board::InviteCode &w);
// The figures by position (see InviteInfoFields); none at all gives an empty list.
InviteInfoModel toModel(const v2board::InviteInfo &w);
// `paymentMethod`: V2Board fills in the method's name, VUzuzi its id.
PaymentMethodModel toModel(const PaymentMethodInfo &w, const QString &paymentMethod);

} // namespace vesk::boardsdk
