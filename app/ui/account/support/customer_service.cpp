#include "ui/account/support/customer_service.h"

#include "account/features/support/customer_service_helper.h"

#include <QPointer>

namespace vesk::account {

CustomerService &CustomerService::instance()
{
    // A QML engine deletes the singleton it was handed when it goes, whatever its ownership; a later engine
    // (a test's) gets a fresh one instead of the deleted one.
    static QPointer<CustomerService> object;
    if (object.isNull()) {
        object = new CustomerService();
    }
    return *object;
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
