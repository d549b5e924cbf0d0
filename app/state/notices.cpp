/*
 * Passes each notice or dialog request to the installed implementation, or to DialogService when
 * none is installed. The choice is made anew on every call, so an installation affects later
 * requests and not a dialog already open.
 */
#include "state/notices.h"

#include "common/dialog_service.h"
#include "state/shell_interfaces.h"

namespace vesk::notices {
namespace {

// A function-local static is built on first use, so it is ready even for a call made during static
// initialisation. The reference lets install replace the pointer.
std::shared_ptr<DialogInterface> &installed()
{
    static std::shared_ptr<DialogInterface> dialogs;
    return dialogs;
}

} // namespace

// Installing a null pointer brings DialogService back.
void install(std::shared_ptr<DialogInterface> dialogs)
{
    installed() = std::move(dialogs);
}

Task<std::optional<bool>> showMessage(QString message, std::optional<QString> title, std::optional<QString> confirmText,
                                      bool cancelable)
{
    // Held for the whole wait: a new installation must not end the dialog under its caller.
    const std::shared_ptr<DialogInterface> service = installed();
    if (!service) {
        co_return co_await DialogService::instance().showMessage(message, std::move(title), std::move(confirmText),
                                                                 cancelable);
    }
    co_return co_await service->showMessage(message, std::move(title), std::move(confirmText), cancelable);
}

void showNotifier(const QString &text)
{
    if (const std::shared_ptr<DialogInterface> service = installed()) {
        service->showNotifier(text);
    } else {
        DialogService::instance().showNotifier(text);
    }
}

Task<std::optional<QVariant>> showCommonDialog(QUrl dialog, QVariantMap properties, bool dismissible)
{
    // Held across the wait as in showMessage, so the implementation outlives its open dialog.
    const std::shared_ptr<DialogInterface> service = installed();
    if (!service) {
        co_return co_await DialogService::instance().showCommonDialog(dialog, std::move(properties), dismissible);
    }
    co_return co_await service->showCommonDialog(dialog, std::move(properties), dismissible);
}

} // namespace vesk::notices
