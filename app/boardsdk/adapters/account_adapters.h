/*
 * Puts one set of SDK interfaces in front of two panel kinds for the small account queries. Each
 * base class owns a panel API through a base pointer and does the mapping. The concrete classes,
 * made in pairs by a macro, choose which API to build on the HTTP service and, for payments, also
 * pass a flag for the family.
 */
#pragma once

#include "boardsdk/api/interfaces/config_api.h"
#include "boardsdk/api/interfaces/notice_api.h"
#include "boardsdk/api/interfaces/payment_api.h"
#include "boardsdk/api/interfaces/subscription_api.h"
#include "boardsdk/panels/shared/panel_account_apis.h"

#include <memory>

// The adapters of the small read-only groups: notices, subscription, guest configuration and payment methods.
namespace vesk::boardsdk {

class PanelNoticeAdapter : public NoticeApi {
public:
    Task<QList<NoticeModel>> getNotices() override;

protected:
    // Protected, so the choice of API is left to a derived class. The methods use the pointer
    // without a check, so it must not be null.
    explicit PanelNoticeAdapter(std::unique_ptr<PanelNoticeApi> api) : api(std::move(api)) {}

private:
    std::unique_ptr<PanelNoticeApi> api;
};

class PanelSubscriptionAdapter : public SubscriptionApi {
public:
    Task<SubscriptionModel> getSubscription() override;
    // Makes the same panel request as getSubscription and keeps nothing between calls, so asking
    // for both costs two requests.
    Task<QString> getSubscribeUrl() override;

protected:
    explicit PanelSubscriptionAdapter(std::unique_ptr<PanelSubscriptionApi> api) : api(std::move(api)) {}

private:
    std::unique_ptr<PanelSubscriptionApi> api;
};

class PanelConfigAdapter : public ConfigApi {
public:
    Task<ConfigModel> getConfig() override;

protected:
    explicit PanelConfigAdapter(std::unique_ptr<PanelConfigApi> api) : api(std::move(api)) {}

private:
    std::unique_ptr<PanelConfigApi> api;
};

class PanelPaymentAdapter : public PaymentApi {
public:
    Task<QList<PaymentMethodModel>> getPaymentMethods() override;

protected:
    // The flag must match the family of the API passed with it, since nothing here compares the
    // two.
    PanelPaymentAdapter(std::unique_ptr<PanelPaymentApi> api, bool v2board) : api(std::move(api)), v2board(v2board) {}

private:
    std::unique_ptr<PanelPaymentApi> api;
    // Read by getPaymentMethods to choose between a method's name and its id.
    bool v2board;
};

// Defines both family classes over one base. An extra argument after VUzuziApi, whatever its text,
// makes __VA_OPT__ add a second constructor argument: true for the V2Board class and false for the
// VUzuzi one. Its own text never reaches the generated code.
#define VESK_PANEL_ADAPTER_PAIR(Base, V2BoardName, V2BoardApi, VUzuziName, VUzuziApi, ...)                             \
    class V2BoardName : public Base {                                                                                  \
    public:                                                                                                            \
        explicit V2BoardName(std::shared_ptr<HttpService> http)                                                        \
            : Base(std::make_unique<V2BoardApi>(std::move(http)) __VA_OPT__(, true))                                   \
        {                                                                                                              \
        }                                                                                                              \
    };                                                                                                                 \
    class VUzuziName : public Base {                                                                                   \
    public:                                                                                                            \
        explicit VUzuziName(std::shared_ptr<HttpService> http)                                                         \
            : Base(std::make_unique<VUzuziApi>(std::move(http)) __VA_OPT__(, false))                                   \
        {                                                                                                              \
        }                                                                                                              \
    };

// No extra argument here, because this base constructor takes the API alone; the payment pair
// passes one because its base also wants the flag.
VESK_PANEL_ADAPTER_PAIR(PanelNoticeAdapter, V2BoardNoticeAdapter, V2BoardNoticeApi, VUzuziNoticeAdapter,
                        VUzuziNoticeApi)
VESK_PANEL_ADAPTER_PAIR(PanelSubscriptionAdapter, V2BoardSubscriptionAdapter, V2BoardSubscriptionApi,
                        VUzuziSubscriptionAdapter, VUzuziSubscriptionApi)
VESK_PANEL_ADAPTER_PAIR(PanelConfigAdapter, V2BoardConfigAdapter, V2BoardConfigApi, VUzuziConfigAdapter,
                        VUzuziConfigApi)
// The payment adapters also tell which field names the method: V2Board its name, VUzuzi its id.
VESK_PANEL_ADAPTER_PAIR(PanelPaymentAdapter, V2BoardPaymentAdapter, V2BoardPaymentApi, VUzuziPaymentAdapter,
                        VUzuziPaymentApi, family)

#undef VESK_PANEL_ADAPTER_PAIR

} // namespace vesk::boardsdk
