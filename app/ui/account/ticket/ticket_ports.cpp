/*
 * Keeps one process-wide set of hooks through which the ticket screens reach dialogs,
 * notifications, configuration and navigation. Installing a set runs it through filledTicketPorts,
 * which gives each empty hook a default, so callers of ticketPorts can invoke a hook without
 * testing it first. The default picker and confirmation are coroutines that finish when their
 * dialog has been answered or closed.
 */
#include "ui/account/ticket/ticket_ports.h"

#include "account/common/board_notification.h"
#include "account/config/board_config.h"
#include "common/dialog_service.h"
#include "common/utils.h"
#include "ui/account/account_navigation.h"

#include <QUrl>

namespace vesk::account {
namespace {

Task<std::optional<QString>> pickWithDialog()
{
    // Named: g++ 12 mishandles temporaries inside a co_await expression.
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/ticket/OpenImageDialog.qml")));
    const std::optional<QVariant> chosen = co_await showing;
    if (!chosen || !chosen->isValid()) {
        co_return std::nullopt;
    }
    const QUrl url = chosen->toUrl();
    // Only a file on disk can be returned, so any other address is treated like a cancelled
    // choice.
    if (!url.isLocalFile()) {
        co_return std::nullopt;
    }
    co_return url.toLocalFile();
}

Task<std::optional<bool>> confirmWithDialog(QString title, QString message, QString confirm)
{
    auto asking = DialogService::instance().showMessage(message, title, confirm, true);
    co_return co_await asking;
}

TicketPorts &installedTicketPorts()
{
    // Built on first use, so the hooks work even before setTicketPorts has been called.
    static TicketPorts ports = filledTicketPorts();
    return ports;
}

} // namespace

TicketPorts filledTicketPorts(TicketPorts ports)
{
    if (!ports.imgbbApiKey) {
        ports.imgbbApiKey = [] { return BoardConfig::imgbbApiKey(); };
    }
    if (!ports.pickImage) {
        ports.pickImage = &pickWithDialog;
    }
    if (!ports.routeExtra) {
        ports.routeExtra = [] { return QVariant(); };
    }
    if (!ports.confirm) {
        ports.confirm = &confirmWithDialog;
    }
    if (!ports.showError) {
        ports.showError = [](const QString &text) { BoardNotification::showError(text); };
    }
    if (!ports.showSuccess) {
        ports.showSuccess = [](const QString &text) { BoardNotification::showSuccess(text); };
    }
    if (!ports.openLink) {
        ports.openLink = [](const QString &link) { launchExternalSafely(link); };
    }
    if (!ports.back) {
        // The page beneath: the list under a conversation, the user centre under the list.
        ports.back = [] {
            if (!popAccountRoute()) {
                goAccountRoute(QStringLiteral("/mine"));
            }
        };
    }
    return ports;
}

void setTicketPorts(TicketPorts ports)
{
    // Replaces the whole set in place: a hook left empty here goes back to its default instead of
    // keeping the one installed before, and references obtained from ticketPorts see the new set.
    installedTicketPorts() = filledTicketPorts(std::move(ports));
}

const TicketPorts &ticketPorts()
{
    return installedTicketPorts();
}

} // namespace vesk::account
