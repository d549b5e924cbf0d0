#include "ui/account/support/customer_service.h"

#include "account/features/support/customer_service_helper.h"

namespace vesk::account {

CustomerService &CustomerService::instance()
{
    static CustomerService *service = new CustomerService();
    return *service;
}

CustomerService *CustomerService::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

bool CustomerService::available() const
{
    return pickActiveChannel(ChatChannelConfig::current()).has_value();
}

void CustomerService::open()
{
    CustomerServiceHelper::open();
}

} // namespace vesk::account
