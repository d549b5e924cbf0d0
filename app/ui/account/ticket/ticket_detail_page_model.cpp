/*
 * Drives one ticket's conversation: a subscription to the ticket's provider calls update(), which
 * turns the loading, error or data state into the fields that the QML properties read. Replies,
 * closing and refreshing run as coroutines that invalidate the provider, and the new state comes
 * back through the same subscription. Nothing is watched until setTicketId() runs, directly or
 * through start(). Coroutines that outlast the page share the `alive` flag and leave the model
 * alone once it is false.
 */
#include "ui/account/ticket/ticket_detail_page_model.h"

#include "account/common/board_data_providers.h"
#include "account/features/auth/utils/board_error_text.h"
#include "common/app_localizations.h"
#include "common/display_caps.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/provider_settled.h"
#include "ui/account/ticket/ticket_ports.h"
#include "ui/account/ticket/ticket_texts.h"

#include <QVariantMap>

#include <algorithm>

namespace vesk::account {
namespace {

const FileLogger conversationLogger(QStringLiteral("ticket_detail_page"));

} // namespace

TicketDetailPageModel::TicketDetailPageModel(QObject *parent) : TicketDetailPageModel(ProviderContainer::root(), parent)
{
}

// The key is read here only to decide whether the image button is offered, a constant property;
// uploadTicketImage() reads it again at each tap.
TicketDetailPageModel::TicketDetailPageModel(ProviderContainer &container, QObject *parent)
    : QObject(parent), container(container), offersUpload(!ticketPorts().imgbbApiKey().isEmpty())
{
}

// Running coroutines hold their own shared pointer to this flag, so they can still read it after
// the model is gone.
TicketDetailPageModel::~TicketDetailPageModel()
{
    *alive = false;
}

void TicketDetailPageModel::setTicketId(qint64 value)
{
    // The subscription counts as well as the number: `id` starts at 0, so a first call with 0 must
    // still subscribe.
    if (value == id && watching.isActive()) {
        return;
    }
    id = value;
    // Everything learned about the previous ticket goes, including the local closed mark, which
    // would otherwise show the next ticket as closed.
    detail.reset();
    shown = QStringLiteral("loading");
    errorText.clear();
    closedLocally = false;
    // update() reads the provider through `id` and is requested at once, so the id and the cleared
    // state must be in place before this call.
    watching = container.listen(
        getTicketProvider(id), [this] { update(); }, ListenOptions{.fireImmediately = true});
}

void TicketDetailPageModel::start()
{
    if (watching.isActive()) {
        return;
    }
    const QVariant extra = ticketPorts().routeExtra();
    // The route may carry a map or the bare id: {"id": 12} and 12 both give 12. A missing or
    // unconvertible value gives 0, and that id is then watched like any other.
    const QVariant given = extra.typeId() == QMetaType::QVariantMap ? extra.toMap().value(QStringLiteral("id")) : extra;
    bool ok = false;
    const qint64 value = given.toLongLong(&ok);
    setTicketId(ok ? value : 0);
}

void TicketDetailPageModel::update()
{
    const AsyncValue<boardsdk::TicketDetailModel> &value = container.read(getTicketProvider(id));
    if (value.isLoading()) {
        // A value that is already there during the first load is shown straight away. In a later
        // reload `shown` is no longer "loading", so the conversation or the error stays until the
        // result arrives.
        if (shown == QLatin1String("loading") && value.value()) {
            detail = *value.value();
            shown = QStringLiteral("data");
        }
        rebuild();
        return;
    }
    if (value.hasError()) {
        errorText = appLocalizations().loadFailed() + QStringLiteral(": ") + boardErrorTextForUser(value.error());
        conversationLogger.warning(QStringLiteral("[工单] 加载工单详情失败: ") +
                                   scrubForLog(describeError(value.error())));
        shown = QStringLiteral("error");
    } else {
        // Neither loading nor failed means a value is present, which is why it is dereferenced
        // unchecked.
        detail = *value.value();
        errorText.clear();
        shown = QStringLiteral("data");
    }
    rebuild();
}

void TicketDetailPageModel::rebuild()
{
    emit changed();
    // Each new state of the conversation brings the newest message back into view, whatever the person scrolled
    // to meanwhile: after a reload, a reply sent or refused, or the ticket closed.
    if (shown == QLatin1String("data")) {
        emit scrollToBottom();
    }
}

QString TicketDetailPageModel::subject() const
{
    return detail ? display::capLine(detail->subject) : QString();
}

QString TicketDetailPageModel::stateLabel() const
{
    // Status 1 is the closed state, as in closed(). Passing it here makes the badge agree with the
    // closed bar even while `detail` still holds the status from before the close.
    return detail ? ticketStateBadge(closed() ? 1 : detail->status, detail->replyStatus).label : QString();
}

QString TicketDetailPageModel::stateTone() const
{
    return detail ? ticketStateBadge(closed() ? 1 : detail->status, detail->replyStatus).tone : QString();
}

QString TicketDetailPageModel::number() const
{
    return detail ? QStringLiteral("#") + QString::number(detail->id) : QString();
}

QString TicketDetailPageModel::createdDate() const
{
    return detail ? ticketDate(detail->createdAt) : QString();
}

QVariantList TicketDetailPageModel::messagesForQml() const
{
    QVariantList out;
    if (!detail) {
        return out;
    }
    // One reading of the clock serves all rows, so their times are measured from the same moment.
    const QDateTime now = Clock::instance().now();
    // The newest messages, at the bottom, are the ones a conversation is read for.
    const auto &messages = detail->messages;
    // Starts late enough to keep only the last kMaxRows messages. Were the limit 100, 130 messages
    // would start at index 30, while 40 would give -60, which max() raises to 0.
    for (qsizetype i = std::max<qsizetype>(0, messages.size() - display::kMaxRows); i < messages.size(); ++i) {
        const boardsdk::TicketMessageModel &message = messages[i];
        const QString text = display::capBody(message.message);
        out.append(QVariantMap{
            {QStringLiteral("isMe"), message.isMe},
            {QStringLiteral("markdown"), ticketMessageIsMarkdown(text)},
            {QStringLiteral("parts"), ticketMessageParts(text)},
            {QStringLiteral("time"), ticketMessageTime(now, message.createdAt)},
        });
    }
    return out;
}

bool TicketDetailPageModel::closed() const
{
    return closedLocally || (detail && detail->status == 1);
}

void TicketDetailPageModel::setReplyText(const QString &text)
{
    // Signalling only a real change keeps a two-way bound text field from echoing the same text
    // back and forth.
    if (text != reply) {
        reply = text;
        emit replyTextChanged();
    }
}

void TicketDetailPageModel::refresh()
{
    launch(QStringLiteral("ticket refresh"), runRefresh());
}

Task<void> TicketDetailPageModel::runRefresh()
{
    ProviderContainer &c = container;
    const qint64 ticket = id;
    // Captures the container and a copied id instead of `this`, so the reload can finish without
    // the model and stays with the ticket it began with. A lambda coroutine reads its captures
    // from the closure, which run() keeps in its frame by taking it by value.
    const std::function<Task<void>()> reload = [&c, ticket]() -> Task<void> {
        c.invalidate(getTicketProvider(ticket));
        co_await awaitSettled(c, getTicketProvider(ticket));
    };
    const std::function<void()> told = [this] { emit changed(); };
    co_await refresher.run(reload, told, alive);
}

void TicketDetailPageModel::back()
{
    ticketPorts().back();
}

void TicketDetailPageModel::retry()
{
    container.invalidate(getTicketProvider(id));
}

void TicketDetailPageModel::send()
{
    launch(QStringLiteral("ticket reply"), runSend());
}

Task<void> TicketDetailPageModel::runSend()
{
    const AppLocalizations &l10n = appLocalizations();
    const TicketPorts &ports = ticketPorts();
    const QString text = reply.trimmed();
    // A reply of only spaces is dropped silently, and so is a second tap while one is being sent.
    if (text.isEmpty() || isSending) {
        co_return;
    }
    // This local `shown` is the life flag and hides the member of the same name, which holds the
    // view's name.
    const std::shared_ptr<bool> shown = alive;
    ProviderContainer &c = container;
    const qint64 ticket = id;
    isSending = true;
    rebuild();
    try {
        const std::shared_ptr<boardsdk::TicketApi> api = co_await readyTicketApi(c);
        const bool sent = co_await api->replyTicket(ticket, text);
        if (*shown) {
            if (sent) {
                // The draft is cleared only once the panel accepts the reply; after a refusal or
                // an exception the text stays for another try.
                setReplyText(QString());
                c.invalidate(getTicketProvider(ticket));
                emit scrollToBottom();
            } else {
                ports.showError(l10n.replyFailedRetry());
            }
        }
    } catch (...) {
        conversationLogger.warning(QStringLiteral("[工单] 回复工单失败: ") +
                                   scrubForLog(describeError(std::current_exception())));
        if (*shown) {
            ports.showError(ticketFailureText(l10n.replyFailed(), std::current_exception()));
        }
    }
    if (*shown) {
        // Success, refusal and exception all end here, so the reply bar cannot stay busy while the
        // page lives.
        isSending = false;
        rebuild();
    }
}

void TicketDetailPageModel::requestClose()
{
    launch(QStringLiteral("ticket close"), runClose());
}

Task<void> TicketDetailPageModel::runClose()
{
    const AppLocalizations &l10n = appLocalizations();
    const TicketPorts &ports = ticketPorts();
    const std::shared_ptr<bool> shown = alive;
    ProviderContainer &c = container;
    const qint64 ticket = id;
    const auto ask = ports.confirm;
    const std::optional<bool> answer = co_await ask(l10n.closeTicket(), l10n.closeTicketConfirm(), l10n.confirmClose());
    // An empty answer also differs from true, so a dialog dismissed without a choice stops here
    // just like a no.
    if (answer != true || !*shown) {
        co_return;
    }
    try {
        const std::shared_ptr<boardsdk::TicketApi> api = co_await readyTicketApi(c);
        const bool done = co_await api->closeTicket(ticket);
        if (*shown && done) {
            // The closed bar shows at once, before the reload confirms it.
            closedLocally = true;
            // Drawn before the invalidation, so the page already shows the closed state when the
            // reload begins.
            rebuild();
            c.invalidate(getTicketProvider(ticket));
            ports.showSuccess(l10n.ticketClosedDone());
        }
    } catch (...) {
        conversationLogger.warning(QStringLiteral("[工单] 关闭工单失败: ") +
                                   scrubForLog(describeError(std::current_exception())));
        if (*shown) {
            ports.showError(ticketFailureText(l10n.operationFailed(), std::current_exception()));
        }
    }
}

void TicketDetailPageModel::pickAndUploadImage()
{
    launch(QStringLiteral("ticket reply image"), runUpload());
}

Task<void> TicketDetailPageModel::runUpload()
{
    const std::function<void()> told = [this] { emit changed(); };
    // The picture's line goes below what is typed; the page puts the caret at its end.
    const std::function<void(const QString &)> add = [this](const QString &url) {
        // `reply` is read when the URL arrives, not when the upload starts, so text typed in
        // between is kept.
        setReplyText(appendTicketImage(reply, url));
    };
    // The busy flag goes by reference into this model, which is why `alive` must travel with it.
    co_await uploadTicketImage(isUploading, alive, told, add);
}

void TicketDetailPageModel::openLink(const QString &link)
{
    ticketPorts().openLink(link);
}

} // namespace vesk::account
