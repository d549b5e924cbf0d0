/*
 * Turns the panels' records into the SDK's models in one of three ways: a whole copy, a walk
 * through a pair of field tables, or a mapping written out by position. The functions keep no
 * state and send no requests, so the adapters can call them in any order.
 */
#include "boardsdk/adapters/model_mapping.h"

namespace vesk::boardsdk {

UserModel toModel(const UserInfo &w)
{
    // Compiles only while the model can be built from the whole panel record, so a field added to
    // the shared set needs no change here.
    return {w};
}

PlanModel toModel(const Plan &w)
{
    // Both tables come from one template, so their entries line up. They differ in one type: bool
    // for the panel's record, optional bool for the model.
    return mapFields<PlanModel>(w, planTable::fields<bool>, planTable::fields<std::optional<bool>>);
}

SubscriptionPlanModel toModel(const PlanDetails &w)
{
    return {w};
}

SubscriptionModel toModel(const SubscriptionInfo &w)
{
    return mapFields<SubscriptionModel>(w, subscriptionTable::fields<PlanDetails>,
                                        subscriptionTable::fields<SubscriptionPlanModel>);
}

OrderPlanModel toModel(const OrderPlan &w)
{
    return {w};
}

OrderModel toModel(const Order &w)
{
    return mapFields<OrderModel>(w, orderTable::fields<OrderPlan>, orderTable::fields<OrderPlanModel>);
}

CouponModel toModel(const CouponData &w)
{
    return {w};
}

ConfigModel toModel(const ConfigData &w)
{
    return {w};
}

TicketModel toModel(const Ticket &w)
{
    return mapFields<TicketModel>(w, ticketTable::fields<std::optional<QString>>, ticketTable::fields<QString>);
}

TicketMessageModel toModel(const TicketMessage &w)
{
    return {w};
}

TicketDetailModel toModel(const TicketDetail &w)
{
    return mapFields<TicketDetailModel>(w, ticketTable::detailFields<TicketMessage>,
                                        ticketTable::detailFields<TicketMessageModel>);
}

NoticeModel toModel(const Notice &w)
{
    return {w};
}

CommissionDetailModel toModel(const CommissionDetail &w)
{
    return {w};
}

InviteCodeModel toModel(const vuzuzi::InviteCode &w)
{
    return {w};
}

InviteInfoModel toModel(const vuzuzi::InviteInfo &w)
{
    return mapFields<InviteInfoModel>(w, inviteTable::infoFields<vuzuzi::InviteCode>,
                                      inviteTable::infoFields<InviteCodeModel>);
}

InviteCodeModel toModel(const v2board::InviteCode &w)
{
    // The panel sends seconds, not milliseconds: 60 means one minute after the epoch.
    const auto date = [](const std::optional<qint64> &s) { return QDateTime::fromSecsSinceEpoch(s.value_or(0)); };
    // Filled by position, so the order must follow the model's fields. The fixed 0 stands for the
    // pv. A status of 2 gives true, while 0 or none gives false.
    return {{w.userId.value_or(0), w.code.value_or(QString()), 0, w.status.value_or(0) != 0, date(w.createdAt),
             date(w.updatedAt)}};
}

InviteInfoModel toModel(const v2board::InviteInfo &w)
{
    InviteInfoModel out;
    for (const auto &code : w.codes.value_or(QList<v2board::InviteCode>()))
        out.codes.push_back(toModel(code));
    if (const auto &s = w.stat) {
        const qint64 balance = s->commissionBalance.value_or(0);
        // The total falls back to the balance, not to 0: a balance of 500 with no total gives 500
        // for both.
        out.stat = {s->registerCount.value_or(0), s->commissionTotal.value_or(balance),
                    s->commissionPendingBalance.value_or(0), s->commissionRate.value_or(0), balance};
    }
    return out;
}

PaymentMethodModel toModel(const PaymentMethodInfo &w, const QString &paymentMethod)
{
    // The order is the model's, not the panel record's. The caller supplies paymentMethod because
    // the record does not tell which family it came from.
    return {w.id,          w.name,   paymentMethod, w.feeFixed,  w.feePercent, w.icon,
            w.isAvailable, w.config, w.description, w.minAmount, w.maxAmount};
}

} // namespace vesk::boardsdk
