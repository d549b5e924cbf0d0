/*
 * Backs a dialog that pages through notices, and shows that dialog. The notices and a parallel
 * list of cached body documents are the shared state: the list model reads titles and times
 * straight from the notices and asks the dialog model for a body, which is built on first request.
 * A theme change empties the cache and tells the view to read the bodies again. Links, error
 * messages and the footer's choices leave through ports, and the footer's ticks take effect only
 * on confirmation.
 */
#include "ui/account/home/notice_dialog_model.h"

#include "account/common/board_notification.h"
#include "account/features/notice/notice_content.h"
#include "account/features/notice/notice_notifier.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "common/utils.h"
#include "log/file_logger.h"
#include "runtime/launch.h"
#include "state/provider_container.h"

#include <QPointer>
#include <QQmlEngine>

#include <algorithm>
#include <memory>

namespace vesk::account {

namespace {

const FileLogger dialogLogger(QStringLiteral("notice_banner"));

} // namespace

NoticePageList::NoticePageList(NoticeDialogModel &dialog) : owner(dialog)
{
    // A member of the dialog's model: the engine must never collect it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

// The pages form a flat list, so a valid parent, which would be a page, has no rows of its own.
int NoticePageList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : owner.count();
}

QVariant NoticePageList::data(const QModelIndex &index, int role) const
{
    // Rejects rows outside the list as well as invalid indexes, so the notice lookup below stays
    // in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const DomainNotice &notice = owner.notices[index.row()];
    switch (role) {
    case titleRole:
        return notice.title;
    case timeRole:
        return NoticeDialogModel::timeLine(notice);
    case bodyRole:
        return owner.body(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> NoticePageList::roleNames() const
{
    return {{titleRole, "title"}, {timeRole, "time"}, {bodyRole, "body"}};
}

// The two notifier closures hold a plain pointer to the container, which therefore has to outlive
// the returned ports.
NoticeDialogPorts NoticeDialogPorts::standard(ProviderContainer &state)
{
    ProviderContainer *c = &state;
    NoticeDialogPorts ports;
    ports.openExternal = [](const QString &target) { return launchExternalSafely(target); };
    ports.showError = [](const QString &text) { BoardNotification::showError(text); };
    ports.suppressToday = [c] { c->read(noticeProvider.notifier()).suppressAutoPopupForToday(); };
    ports.dismissForever = [c](qint64 id) { c->read(noticeProvider.notifier()).dismissPopupForever(id); };
    return ports;
}

NoticeDialogModel::NoticeDialogModel(QList<DomainNotice> given, int initialIndex, bool showFooter,
                                     NoticeDialogPorts ports, std::function<void(int)> pageChanged, QObject *parent)
    : QObject(parent), notices(std::move(given)), footer(showFooter), ports(std::move(ports)),
      onPageChanged(std::move(pageChanged))
{
    // An empty list is handled apart because std::clamp needs an upper bound that is not below the
    // lower one, and count() - 1 would be -1. With three notices a requested index of 7 becomes 2.
    index = notices.isEmpty() ? 0 : std::clamp(initialIndex, 0, count() - 1);
    bodies.resize(notices.size());
}

NoticeDialogModel::NoticeDialogModel(QObject *parent)
    : NoticeDialogModel({}, 0, false, NoticeDialogPorts::standard(ProviderContainer::root()), {}, parent)
{
}

void NoticeDialogModel::setShowFooter(bool value)
{
    if (value != footer) {
        footer = value;
        emit footerChanged();
    }
}

// Replaces every notice from QML data. The page callback is not run, even when the clamp moves the
// current index.
void NoticeDialogModel::setNotices(const QVariantList &items)
{
    list.beginResetModel();
    notices.clear();
    for (const QVariant &item : items) {
        const QVariantMap map = item.toMap();
        DomainNotice notice;
        // A missing id becomes -1, which confirm() never passes on as a notice to dismiss.
        notice.id = map.value(QStringLiteral("id"), -1).toLongLong();
        notice.title = map.value(QStringLiteral("title")).toString();
        notice.content = map.value(QStringLiteral("content")).toString();
        for (const auto &[key, field] : {std::pair{QStringLiteral("createdAt"), &DomainNotice::createdAt},
                                         std::pair{QStringLiteral("updatedAt"), &DomainNotice::updatedAt}}) {
            // An absent time leaves the field as it was constructed, so timeLine() can tell it
            // from a real one; a plain conversion would turn it into the epoch.
            if (map.contains(key)) {
                notice.*field = QDateTime::fromSecsSinceEpoch(map.value(key).toLongLong());
            }
        }
        notices.append(notice);
    }
    // The cache must match the new notices before the reset ends, because views may ask for bodies
    // as soon as they hear of it and body() indexes both lists with the same page.
    bodies = QList<std::optional<QString>>(notices.size());
    list.endResetModel();
    index = notices.isEmpty() ? 0 : std::clamp(index, 0, count() - 1);
    emit pagesChanged();
    // Emitted even if the index stayed the same: the counter text and the next button also depend
    // on the count and are notified through this signal.
    emit currentIndexChanged();
}

QVariantList NoticeDialogModel::noticeItems() const
{
    QVariantList items;
    for (const DomainNotice &notice : notices) {
        items.append(QVariantMap{{QStringLiteral("id"), notice.id},
                                 {QStringLiteral("title"), notice.title},
                                 {QStringLiteral("content"), notice.content}});
    }
    return items;
}

void NoticeDialogModel::setCurrentIndex(int next)
{
    if (notices.isEmpty()) {
        return;
    }
    // Stepping back from page 0 asks for -1, is clamped to 0 and ends at the next check without a
    // signal or a callback.
    next = std::clamp(next, 0, count() - 1);
    if (next == index) {
        return;
    }
    index = next;
    emit currentIndexChanged();
    if (onPageChanged) {
        onPageChanged(index);
    }
}

QString NoticeDialogModel::counterText() const
{
    return QString::number(index + 1) + QStringLiteral(" / ") + QString::number(count());
}

void NoticeDialogModel::setDark(bool value)
{
    if (value != darkTheme) {
        darkTheme = value;
        // The cached documents carry the old theme's colours, so they are dropped before anyone is
        // told of the change.
        dropBodies();
        emit pagesChanged();
    }
}

void NoticeDialogModel::setPrimary(const QColor &value)
{
    if (value != primaryColour) {
        primaryColour = value;
        dropBodies();
        emit pagesChanged();
    }
}

QString NoticeDialogModel::timeLine(const DomainNotice &notice)
{
    if (notice.createdAt.isValid()) {
        return formatNoticeTime(notice.createdAt);
    }
    // A notice the panel sent without its creation time still has a meaningful time: its last change.
    if (notice.updatedAt.isValid()) {
        return formatNoticeTime(notice.updatedAt);
    }
    return {};
}

// All entries are cleared before the signal, since a view may read a body again while handling it.
// Only the body role is reported, as titles and times do not depend on the theme. The guard avoids
// a range ending at row -1.
void NoticeDialogModel::dropBodies()
{
    for (std::optional<QString> &built : bodies) {
        built.reset();
    }
    if (!notices.isEmpty()) {
        emit list.dataChanged(list.index(0), list.index(count() - 1), {NoticePageList::bodyRole});
    }
}

// Const for its callers, yet it fills the mutable cache: the first request for a page builds the
// document and later ones return it until the cache is cleared.
QString NoticeDialogModel::body(int page) const
{
    if (page < 0 || page >= count()) {
        return {};
    }
    std::optional<QString> &built = bodies[page];
    if (!built) {
        const DomainNotice &notice = notices[page];
        // A null string is passed on as no content, which keeps it distinct from a text that is
        // present but empty.
        const std::optional<QString> content =
            notice.content.isNull() ? std::nullopt : std::optional<QString>(notice.content);
        built = noticeBodyDocument(content, NoticeColours::forTheme(darkTheme, primaryColour));
    }
    return *built;
}

QVariantList NoticeDialogModel::pages() const
{
    QVariantList out;
    for (int i = 0; i < count(); ++i) {
        out.append(QVariantMap{{QStringLiteral("title"), notices[i].title},
                               {QStringLiteral("time"), timeLine(notices[i])},
                               {QStringLiteral("body"), body(i)}});
    }
    return out;
}

void NoticeDialogModel::openLink(const QString &target)
{
    if (target.isEmpty()) {
        return;
    }
    bool opened = false;
    try {
        // A missing port, a refusal and an exception all leave opened false, so each ends in the
        // same error message; the exception is also logged and does not escape into the QML call.
        opened = ports.openExternal && ports.openExternal(target);
    } catch (...) {
        dialogLogger.warning(QStringLiteral("open link failed"), describeError(std::current_exception()));
    }
    if (!opened && ports.showError) {
        ports.showError(appLocalizations().openLinkFailed());
    }
}

void NoticeDialogModel::confirm()
{
    if (suppressTodayTick && ports.suppressToday) {
        ports.suppressToday();
    }
    // Only the notice on the current page is dismissed: confirming on the second of five pages
    // passes on the id of notices[1] and leaves the other four alone.
    const qint64 id = notices.isEmpty() ? -1 : notices[index].id;
    if (dontShowAgainTick && id > 0 && ports.dismissForever) {
        ports.dismissForever(id);
    }
    emit closeRequested();
}

Task<void> showNoticeDialog(ProviderContainer &state, QList<DomainNotice> notices, int initialIndex,
                            bool showFooter, std::function<void(int)> onPageChanged)
{
    if (notices.isEmpty()) {
        co_return;
    }
    // The coroutine's frame owns the model, while the dialog receives a bare pointer to it.
    // Awaiting the dialog below keeps the model alive until the dialog has completed; returning
    // earlier would destroy it while still in use.
    auto model = std::make_unique<NoticeDialogModel>(std::move(notices), initialIndex, showFooter,
                                                     NoticeDialogPorts::standard(state), std::move(onPageChanged));
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}};
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/home/NoticeDetailDialog.qml")), properties, true);
    (void)co_await showing;
}

} // namespace vesk::account
