#pragma once

#include "boardsdk/panels/shared/panel_auth_api.h"
#include "boardsdk/panels/shared/panel_call.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_config_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_notice_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_payment_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_subscription_models.h"
#include "runtime/task.h"

#include <QList>

#include <optional>

// The read-only requests of the account area that each need one small class: notices, the subscription, the guest
// configuration and the payment methods.
namespace vesk::boardsdk {

class PanelNoticeApi : protected PanelApiBase {
public:
    Task<QList<Notice>> fetchNotices();

protected:
    using PanelApiBase::PanelApiBase;
};

class PanelSubscriptionApi : protected PanelApiBase {
public:
    Task<SubscriptionInfo> getSubscriptionInfo();

protected:
    using PanelApiBase::PanelApiBase;
};

// Needs no sign-in.
class PanelConfigApi : protected PanelApiBase {
public:
    Task<ConfigData> getConfig();

protected:
    using PanelApiBase::PanelApiBase;
};

class PanelPaymentApi : protected PanelApiBase {
public:
    // None when the reply has no data (VUzuzi; V2Board gives an empty list).
    Task<std::optional<QList<PaymentMethodInfo>>> getPaymentMethods();

protected:
    using PanelApiBase::PanelApiBase;
};

VESK_PANEL_API_PAIR(PanelNoticeApi, V2BoardNoticeApi, VUzuziNoticeApi)
VESK_PANEL_API_PAIR(PanelSubscriptionApi, V2BoardSubscriptionApi, VUzuziSubscriptionApi)
VESK_PANEL_API_PAIR(PanelConfigApi, V2BoardConfigApi, VUzuziConfigApi)
VESK_PANEL_API_PAIR(PanelPaymentApi, V2BoardPaymentApi, VUzuziPaymentApi)

} // namespace vesk::boardsdk
