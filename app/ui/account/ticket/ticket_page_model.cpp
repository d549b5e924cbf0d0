/*
 * Backs the ticket list and the sheet that creates a ticket. The list model subscribes to the
 * tickets provider when constructed, and update() turns each provider state into the view name,
 * rows and error text. The sheet model collects the input, sends it as one message and, on
 * success, invalidates the same provider, which makes a watching list reload. Both guard their
 * coroutines with an `alive` flag, which the sheet can also clear early through close().
 */
#include "ui/account/ticket/ticket_page_model.h"

#include "account/common/board_data_providers.h"
#include "account/features/auth/utils/board_error_text.h"
#include "common/app_localizations.h"
#include "common/display_caps.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/provider_settled.h"
#include "ui/account/account_navigation.h"
#include "ui/account/ticket/ticket_ports.h"
#include "ui/account/ticket/ticket_texts.h"

#include <QVariantMap>

namespace vesk::account {
namespace {

const FileLogger ticketLogger(QStringLiteral("ticket_page"));

} // namespace

TicketPageModel::TicketPageModel(QObject *parent) : TicketPageModel(ProviderContainer::root(), parent) {}

TicketPageModel::TicketPageModel(ProviderContainer &container, QObject *parent) : QObject(parent), container(container)
{
    // The first update() is requested during construction; it relies on the members' default
    // values, with `shown` at "loading".
    watching = container.listen(
        getTicketsProvider, [this] { update(); }, ListenOptions{.fireImmediately = true});
}

TicketPageModel::~TicketPageModel()
{
    *alive = false;
}

void TicketPageModel::update()
{
    const AsyncValue<QList<boardsdk::TicketModel>> &value = container.read(getTicketsProvider);
    if (value.isLoading()) {
        // A reload keeps what is on screen; only the first load shows the spinner.
        if (shown == QLatin1String("loading") && value.value()) {
            list = *value.value();
            shown = list.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
        }
        emit changed();
        return;
    }
    if (value.hasError()) {
        errorText = boardErrorTextForUser(value.error());
        ticketLogger.warning(QStringLiteral("[工单] 加载工单列表失败: ") + scrubForLog(describeError(value.error())));
        // `list` keeps its old rows here; only the view name changes, so the page has to go by
        // `view`.
        shown = QStringLiteral("error");
    } else {
        list = *value.value();
        errorText.clear();
        shown = list.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
    }
    emit changed();
}

QVariantList TicketPageModel::ticketsForQml() const
{
    const QDateTime now = Clock::instance().now();
    QVariantList out;
    for (const boardsdk::TicketModel &ticket : list) {
        // Keeps the first kMaxRows tickets in the provider's order; `list` itself stays complete.
        if (out.size() == display::kMaxRows) {
            break;
        }
        const TicketBadge state = ticketStateBadge(ticket.status, ticket.replyStatus);
        const TicketBadge level = ticketPriorityBadge(ticket.level);
        out.append(QVariantMap{
            {QStringLiteral("id"), ticket.id},
            {QStringLiteral("subject"), display::capLine(ticket.subject)},
            {QStringLiteral("stateLabel"), state.label},
            {QStringLiteral("stateTone"), state.tone},
            {QStringLiteral("priorityLabel"), level.label},
            {QStringLiteral("priorityTone"), level.tone},
            {QStringLiteral("time"), ticketRelativeTime(now, ticket.updatedAt)},
        });
    }
    return out;
}

void TicketPageModel::refresh()
{
    launch(QStringLiteral("ticket list refresh"), runRefresh());
}

Task<void> TicketPageModel::runRefresh()
{
    ProviderContainer &c = container;
    // Only the container is captured, so the reload does not depend on the page still being there.
    const std::function<Task<void>()> reload = [&c]() -> Task<void> {
        c.invalidate(getTicketsProvider);
        co_await awaitSettled(c, getTicketsProvider);
    };
    const std::function<void()> told = [this] { emit changed(); };
    co_await refresher.run(reload, told, alive);
}

void TicketPageModel::back()
{
    ticketPorts().back();
}

void TicketPageModel::retry()
{
    // Does not go through `refresher`, so the refresh icon stays still; the outcome arrives
    // through the subscription.
    container.invalidate(getTicketsProvider);
}

void TicketPageModel::openTicket(qint64 id)
{
    // Sends the bare number, one of the two forms TicketDetailPageModel::start() accepts.
    pushAccountRoute(QStringLiteral("/mine/tickets/conversation"), QVariant::fromValue(id));
}

CreateTicketSheetModel::CreateTicketSheetModel(QObject *parent)
    : CreateTicketSheetModel(ProviderContainer::root(), parent)
{
}

CreateTicketSheetModel::CreateTicketSheetModel(ProviderContainer &container, QObject *parent)
    : QObject(parent), container(container), offersUpload(!ticketPorts().imgbbApiKey().isEmpty())
{
}

CreateTicketSheetModel::~CreateTicketSheetModel()
{
    *alive = false;
}

// Clears the same flag as the destructor, but earlier: a submit or upload still running then
// finishes without touching the sheet or showing a message.
void CreateTicketSheetModel::close()
{
    *alive = false;
}

void CreateTicketSheetModel::submit()
{
    launch(QStringLiteral("ticket submit"), runSubmit());
}

Task<void> CreateTicketSheetModel::runSubmit()
{
    const AppLocalizations &l10n = appLocalizations();
    const TicketPorts &ports = ticketPorts();
    if (isSubmitting) {
        co_return;
    }
    const QString title = subject.trimmed();
    const QString text = description.trimmed();
    // A title is required, plus a description or at least one picture: a title with one picture
    // and no text passes, a title of only spaces does not.
    if (title.isEmpty() || (text.isEmpty() && imageUrls.isEmpty())) {
        ports.showError(l10n.titleContentRequired());
        co_return;
    }
    // Only the pictures already uploaded go along; one still uploading is not waited for.
    const QString message = composeTicketMessage(text, imageUrls);
    const qint64 level = priority;
    const std::shared_ptr<bool> shown = alive;
    ProviderContainer &c = container;
    isSubmitting = true;
    emit changed();
    try {
        const std::shared_ptr<boardsdk::TicketApi> api = co_await readyTicketApi(c);
        const bool created = co_await api->createTicket(title, message, level);
        if (*shown) {
            if (created) {
                c.invalidate(getTicketsProvider);
                // A handler may close the sheet right here. The success message needs only
                // `ports`, and the check at the end then skips the reset.
                emit submitted();
                ports.showSuccess(l10n.ticketSubmitted());
            } else {
                ports.showError(l10n.submitFailedRetry());
            }
        }
    } catch (...) {
        ticketLogger.warning(QStringLiteral("[工单] 提交工单失败: ") +
                             scrubForLog(describeError(std::current_exception())));
        if (*shown) {
            ports.showError(ticketFailureText(l10n.submitFailed(), std::current_exception()));
        }
    }
    // The model may already be gone with the sheet.
    if (*shown) {
        isSubmitting = false;
        emit changed();
    }
}

void CreateTicketSheetModel::pickAndUploadImage()
{
    launch(QStringLiteral("ticket image"), runUpload());
}

Task<void> CreateTicketSheetModel::runUpload()
{
    const std::function<void()> told = [this] { emit changed(); };
    // Appending sends no signal of its own; uploadTicketImage() calls `told` right after it, and
    // that makes the page read the images again.
    const std::function<void(const QString &)> add = [this](const QString &url) { imageUrls.append(url); };
    co_await uploadTicketImage(isUploading, alive, told, add);
}

void CreateTicketSheetModel::removeImage(int index)
{
    // The index comes from QML and the list may have changed: with two pictures 0 and 1 are
    // accepted, -1 and 2 ignored. Only the URL leaves the list; nothing is asked of the image
    // host.
    if (index >= 0 && index < imageUrls.size()) {
        imageUrls.removeAt(index);
        emit changed();
    }
}

} // namespace vesk::account
