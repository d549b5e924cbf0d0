/*
 * Gives QML and C++ one shared entry to the support chat and passes its calls on to the channel
 * picker and the helper.
 */
#include "ui/account/support/customer_service.h"

#include "account/features/support/customer_service_helper.h"
#include "common/qml_singleton.h"

#include <type_traits>

namespace vesk::account {

static_assert(!std::is_default_constructible_v<CustomerService>, "QML must take the singleton from create()");

CustomerService &CustomerService::instance()
{
    return sharedQmlSingleton<CustomerService>([] { return new CustomerService(); });
}

CustomerService *CustomerService::create(QQmlEngine *, QJSEngine *)
{
    return handToQmlEngine(instance());
}

bool CustomerService::available() const
{
    // The configuration is read on each call, so no answer is kept from an earlier one.
    return pickActiveChannel(ChatChannelConfig::current()).has_value();
}

void CustomerService::open()
{
    CustomerServiceHelper::open();
}

} // namespace vesk::account
