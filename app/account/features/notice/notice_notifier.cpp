/*
 * Loads the panel's notices into the notifier's state and keeps the user's dismissals both in
 * memory and in the preferences. build() reads the stored choices into two ordered lists and
 * derives the state's id sets from them. Each dismissal then goes list first, state next, store
 * last, so the lists are the source from which both sets and stored values are rebuilt. Fetching
 * touches only the notices, the loading flag and the error. At sign-out, forgetUserChoices()
 * handles the live state and clearNoticeUserStateOnLogout() the stored keys.
 */
#include "account/features/notice/notice_notifier.h"

#include "common/display_caps.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/preferences.h"
#include "state/provider_settled.h"

namespace vesk::account {

namespace {

const FileLogger noticeLogger(QStringLiteral("notice_notifier"));

// A stored id list in its stored order; entries that are not numbers (or repeat) are dropped.
QList<qint64> readIds(PreferencesStore &store, const char *key)
{
    QList<qint64> ids;
    // An absent list counts as empty. Stored " 12 ", "abc", "12" gives just 12: the text is
    // trimmed, the word fails to parse and the repeat is skipped.
    for (const QString &text : store.getStringList(QString::fromLatin1(key)).value_or(QStringList())) {
        bool ok = false;
        const qint64 id = text.trimmed().toLongLong(&ok);
        if (ok && !ids.contains(id)) {
            ids.append(id);
        }
    }
    return ids;
}

void writeIds(const char *key, const QList<qint64> &ids)
{
    PreferencesStore *store = Preferences::instance().store();
    QStringList stored;
    for (const qint64 id : ids) {
        stored << QString::number(id);
    }
    // A failed write loses only the choice for later runs; this run keeps it in memory.
    if (!store || !store->setStringList(QString::fromLatin1(key), stored)) {
        noticeLogger.warning(QStringLiteral("[公告] 公告选择未能保存: ") + QString::fromLatin1(key));
    }
}

QSet<qint64> toSet(const QList<qint64> &ids)
{
    return QSet<qint64>(ids.begin(), ids.end());
}

} // namespace

DomainNotice mapNotice(const boardsdk::NoticeModel &model)
{
    DomainNotice notice;
    notice.id = model.id;
    // The banner, the dialog and the automatic popup lay these out as they come.
    notice.title = display::capLine(model.title);
    // A null content stays null instead of going through the cap.
    notice.content = model.content.isNull() ? model.content : display::capBody(model.content);
    if (model.imgUrl && !model.imgUrl->isEmpty()) {
        notice.imageUrls = {*model.imgUrl};
    }
    notice.tags = model.tags.value_or(QStringList());
    notice.isVisible = model.show;
    notice.createdAt = QDateTime::fromSecsSinceEpoch(model.createdAt);
    notice.updatedAt = QDateTime::fromSecsSinceEpoch(model.updatedAt);
    return notice;
}

QString NoticeNotifier::todayString()
{
    return NoticeState::dateText(Clock::instance().now().toLocalTime().date());
}

NoticeState NoticeNotifier::build()
{
    NoticeState initial;
    if (PreferencesStore *store = Preferences::instance().store()) {
        bannerOrder = readIds(*store, kBannerDismissedKey);
        popupOrder = readIds(*store, kPopupDismissedKey);
        initial.bannerDismissedIds = toSet(bannerOrder);
        initial.popupDismissedIds = toSet(popupOrder);
        const std::optional<QString> day = store->getString(QString::fromLatin1(kSuppressedDateKey));
        // An empty stored day counts as no suppression at all.
        if (day && !day->isEmpty()) {
            initial.suppressedAutoPopupDate = day;
        }
    }
    return initial;
}

Task<void> NoticeNotifier::fetchNotices(bool forceRefresh)
{
    // The flag is set below before the first suspension, so an overlapping call returns here, even
    // with forceRefresh.
    if (state().isLoading) {
        co_return;
    }
    const QDateTime now = Clock::instance().now();
    // Whole minutes are compared: 299 seconds give 4 and the list is reused, 300 give 5 and it is
    // fetched again.
    if (!forceRefresh && !state().notices.isEmpty() && lastFetch && lastFetch->secsTo(now) / 60 < kReuseMinutes) {
        co_return;
    }
    // Held across the await, so that mounted() can be asked before the state is touched again.
    Ref self = ref();
    setState(state().copyWith({.isLoading = true}));
    try {
        self.invalidate(getNoticesProvider);
        const QList<boardsdk::NoticeModel> models = co_await awaitSettled(self.container(), getNoticesProvider);
        if (!self.mounted()) {
            co_return;
        }
        QList<DomainNotice> notices;
        for (const boardsdk::NoticeModel &model : models) {
            // Checked before the append, so exactly kMaxRows notices get in and the warning is
            // logged once.
            if (notices.size() == display::kMaxRows) {
                noticeLogger.warning(QStringLiteral("[公告] 公告过多，只显示前 %1 条（共 %2 条）")
                                         .arg(display::kMaxRows)
                                         .arg(models.size()));
                break;
            }
            notices.append(mapNotice(model));
        }
        // Set on success only, so a failed fetch does not start a new reuse period.
        lastFetch = Clock::instance().now();
        setState(state().copyWith({.notices = std::move(notices), .isLoading = false}));
    } catch (...) {
        const QString text = describeError(std::current_exception());
        noticeLogger.warning(QStringLiteral("[公告] 获取失败: ") + scrubForLog(text));
        if (self.mounted()) {
            setState(state().copyWith({.isLoading = false, .error = text}));
        }
    }
}

void NoticeNotifier::dismissBanner(qint64 id)
{
    // Closing a notice again keeps its place in the list.
    if (!bannerOrder.contains(id)) {
        bannerOrder.append(id);
    }
    setState(state().copyWith({.bannerDismissedIds = toSet(bannerOrder)}));
    writeIds(kBannerDismissedKey, bannerOrder);
}

void NoticeNotifier::dismissPopupForever(qint64 id)
{
    if (!popupOrder.contains(id)) {
        popupOrder.append(id);
    }
    setState(state().copyWith({.popupDismissedIds = toSet(popupOrder)}));
    writeIds(kPopupDismissedKey, popupOrder);
}

void NoticeNotifier::suppressAutoPopupForToday()
{
    // Taken once, so state and store hold the same day even if midnight passes in between.
    const QString today = todayString();
    setState(state().copyWith({.suppressedAutoPopupDate = std::optional<QString>(today)}));
    PreferencesStore *store = Preferences::instance().store();
    if (!store || !store->setString(QString::fromLatin1(kSuppressedDateKey), today)) {
        noticeLogger.warning(QStringLiteral("[公告] 今日不再弹出未能保存"));
    }
}

void NoticeNotifier::forgetUserChoices()
{
    // The lists must go together with the sets: otherwise the next dismissal would rebuild the set
    // from the old ids and store them again.
    bannerOrder.clear();
    popupOrder.clear();
    // The outer optional is engaged and the inner one empty, which passes "no date" as a value
    // instead of leaving the field out.
    setState(state().copyWith(
        {.bannerDismissedIds = QSet<qint64>(),
         .popupDismissedIds = QSet<qint64>(),
         .suppressedAutoPopupDate = std::optional<std::optional<QString>>(std::in_place, std::nullopt)}));
}

Task<void> clearNoticeUserStateOnLogout()
{
    PreferencesStore *store = Preferences::instance().store();
    if (!store) {
        co_return;
    }
    // A key that cannot be removed is logged and the remaining ones are still tried.
    for (const char *key : {NoticeNotifier::kBannerDismissedKey, NoticeNotifier::kPopupDismissedKey,
                            NoticeNotifier::kSuppressedDateKey}) {
        if (!store->remove(QString::fromLatin1(key))) {
            noticeLogger.warning(QStringLiteral("[公告] 登出时未能清除: ") + QString::fromLatin1(key));
        }
    }
}

const NotifierProvider<NoticeNotifier> noticeProvider{Lifetime::KeepAlive};

} // namespace vesk::account
