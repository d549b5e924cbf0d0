/*
 * Holds the state of one page frame and lets the page inside it fill that state. App-bar changes
 * copy the whole state, alter one part and store it back with a single signal. A page's mixin
 * looks up the nearest frame after a zero delay and installs its parts there; search, keyword and
 * edit events then travel back through the installed callbacks. Those callbacks guard their target
 * with a QPointer, as the frame and the page may be destroyed in either order.
 */
#include "ui/widgets/scaffold.h"

#include "runtime/clock.h"
#include "state/notices.h"

#include <QJSEngine>

#include <chrono>

namespace vesk {

QVariantList genActions(const QVariantList &actions, double space)
{
    QVariantList spaced;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (i > 0) {
            spaced.append(space);
        }
        spaced.append(actions.at(i));
    }
    // Added even to an empty list, which gives [8]; actions a and b with a space of 4 give [a, 4,
    // b, 8].
    spaced.append(8.0);
    return spaced;
}

CommonScaffoldState::CommonScaffoldState(QObject *parent) : QObject(parent)
{
    // One action object for the whole life of the state, so an unchanged edit state compares equal.
    QPointer<CommonScaffoldState> self(this);
    // The edit state shares this action and can be copied out, so the action may outlive this
    // object and must check it first.
    exitEditAction = std::make_shared<const std::function<void()>>([self]() {
        if (self) {
            emit self->editExitRequested();
        }
    });
}

void CommonScaffoldState::setTitle(const QString &value)
{
    // The flag tells "never set" from "set to an empty string", so a first empty title still
    // counts as the first and emits.
    if (hasTitle && value == titleText) {
        return;
    }
    // The first title clears nothing, so parts installed before it survive.
    const bool firstTitle = !hasTitle;
    hasTitle = true;
    titleText = value;
    if (!firstTitle) {
        // Another page now: nothing of the previous one stays, and its handlers hear nothing more.
        storeAppBar(models::AppBarState{});
        setFloatingActionButton(QVariant());
        // Set directly rather than through editSearchText, which would also call a search handler.
        setSearchValue(QString());
        // This queues a keyword callback. Dropping the callback on the next line, before the queue
        // runs, keeps the old page from hearing of it; a callback installed by then receives the
        // current list.
        storeKeywords({});
        keywordsCallback = nullptr;
    }
    emit titleChanged();
}

void CommonScaffoldState::setWidgetActions(const QVariantList &value)
{
    widgetActionList = value;
    emit appBarChanged();
}

QVariantList CommonScaffoldState::barActions() const
{
    if (isSearch()) {
        return {};
    }
    return genActions(appBar.actions.isEmpty() ? widgetActionList : appBar.actions);
}

CommonScaffoldState::TitleMode CommonScaffoldState::titleMode() const
{
    if (isSearch()) {
        return TitleMode::Search;
    }
    return isEdit() ? TitleMode::Edit : TitleMode::Normal;
}

CommonScaffoldState::LeadingMode CommonScaffoldState::leadingMode() const
{
    // Edit is tested first here but search first in titleMode, so with both on the title shows
    // search while the leading slot leaves edit mode.
    if (isEdit()) {
        return LeadingMode::ExitEdit;
    }
    return isSearch() ? LeadingMode::ExitSearch : LeadingMode::Widget;
}

void CommonScaffoldState::setFloatingActionButton(const QVariant &value)
{
    if (value == fab) {
        return;
    }
    fab = value;
    emit floatingActionButtonChanged();
}

void CommonScaffoldState::setActions(const QVariantList &actions)
{
    models::AppBarState next = appBar;
    next.actions = actions;
    storeAppBar(std::move(next));
}

void CommonScaffoldState::setLeading(const QVariant &leading)
{
    models::AppBarState next = appBar;
    // An invalid variant is stored as no leading widget at all.
    next.leading = leading.isValid() ? std::optional<QVariant>(leading) : std::nullopt;
    storeAppBar(std::move(next));
}

void CommonScaffoldState::updateSearchState(
    const std::function<std::optional<models::AppBarSearchState>(std::optional<models::AppBarSearchState>)> &update)
{
    models::AppBarState next = appBar;
    // The result replaces the search state entirely; returning none removes it, and the search
    // button with it.
    next.searchState = update(appBar.searchState);
    storeAppBar(std::move(next));
}

void CommonScaffoldState::setAppBarEditState(std::optional<models::AppBarEditState> state)
{
    // Calling setEditMode(true, true, 2) twice therefore emits appBarChanged once.
    if (state == appBar.editState) {
        return;
    }
    models::AppBarState next = appBar;
    next.editState = std::move(state);
    storeAppBar(std::move(next));
}

void CommonScaffoldState::setEditMode(bool hasState, bool isEdit, int count)
{
    setAppBarEditState(hasState ? std::optional(models::AppBarEditState{count, isEdit, exitEditAction}) : std::nullopt);
}

void CommonScaffoldState::addKeyword(const QString &keyword)
{
    if (keywordList.contains(keyword)) {
        return;
    }
    QStringList next = keywordList;
    next.append(keyword);
    storeKeywords(std::move(next));
}

void CommonScaffoldState::deleteKeyword(const QString &keyword)
{
    if (!keywordList.contains(keyword)) {
        return;
    }
    QStringList next = keywordList;
    // Removing one entry is enough, because addKeyword refuses duplicates.
    next.removeOne(keyword);
    storeKeywords(std::move(next));
}

void CommonScaffoldState::startSearch()
{
    updateSearchState([](std::optional<models::AppBarSearchState> state) -> std::optional<models::AppBarSearchState> {
        // Starts from the existing state to keep the page's search handler; without one, a fresh
        // state is created.
        models::AppBarSearchState next = state.value_or(models::AppBarSearchState{});
        next.isSearch = true;
        return next;
    });
}

void CommonScaffoldState::editSearchText(const QString &text)
{
    setSearchValue(text);
    callOnSearch(text);
}

void CommonScaffoldState::handleClear()
{
    // Works in two steps: with text present it only empties the text and tells the page; called
    // again with no text, it leaves search mode. The handler stays stored, so the search button
    // comes back.
    if (!searchValue.isEmpty()) {
        editSearchText(QString());
        return;
    }
    updateSearchState([](std::optional<models::AppBarSearchState> state) -> std::optional<models::AppBarSearchState> {
        if (state) {
            state->isSearch = false;
        }
        return state;
    });
}

void CommonScaffoldState::handleExitSearching()
{
    // Goes through the handler even when the text is already empty, so the page can drop its
    // filter.
    editSearchText(QString());
    updateSearchState([](std::optional<models::AppBarSearchState> state) -> std::optional<models::AppBarSearchState> {
        if (state) {
            state->isSearch = false;
        }
        return state;
    });
}

void CommonScaffoldState::exitEdit()
{
    if (appBar.editState && appBar.editState->onExit) {
        // The local copy keeps the function alive while it runs, since the handler may replace the
        // edit state that owns it.
        const models::Action action = appBar.editState->onExit;
        (*action)();
    }
}

bool CommonScaffoldState::handleBackRequest()
{
    if (!blocksBack()) {
        return true;
    }
    handleExitSearching();
    // This only calls the page's action. Edit mode, and with it the block on back, lasts until a
    // new edit state is stored.
    exitEdit();
    return false;
}

void CommonScaffoldState::scheduleKeywordsUpdate()
{
    // After the frame, and with the callback installed at that moment, not at the time of the change.
    QPointer<CommonScaffoldState> self(this);
    // Requests are not merged: two keywords added in a row give two callbacks, both with the full
    // list.
    singleShot(std::chrono::milliseconds(0), this, [self]() {
        if (self && self->keywordsCallback) {
            // Copied so that the callback may install another one without destroying itself
            // mid-call.
            const KeywordsCallback callback = self->keywordsCallback;
            callback(self->keywordList);
        }
    });
}

void CommonScaffoldState::beginLoading()
{
    // Compared before and after, so overlapping jobs signal only when the first begins and the
    // last ends.
    const bool was = loading();
    loadingJobs.begin();
    if (was != loading()) {
        emit loadingChanged();
    }
}

void CommonScaffoldState::endLoading()
{
    const bool was = loading();
    loadingJobs.end();
    if (was != loading()) {
        emit loadingChanged();
    }
}

void CommonScaffoldState::reportJobError(const QString &message, const QString &title)
{
    launch(QStringLiteral("loadingRun"),
           notices::showMessage(message, title.isEmpty() ? std::nullopt : std::optional<QString>(title)));
}

void CommonScaffoldState::showJobError(std::exception_ptr error, const std::optional<QString> &title)
{
    reportJobError(describeError(error), title.value_or(QString()));
}

Task<bool> CommonScaffoldState::loadingRun(std::function<Task<void>()> job, std::optional<QString> title)
{
    // Gives a job without a result the value true, so the template version can run it; an empty
    // result then means it threw, and becomes false.
    auto wrapped = [job = std::move(job)]() -> Task<bool> {
        auto running = job();
        co_await running;
        co_return true;
    };
    auto running = loadingRun<bool>(std::move(wrapped), std::move(title));
    const std::optional<bool> done = co_await running;
    co_return done.value_or(false);
}

CommonScaffoldState *CommonScaffoldState::of(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        const QVariant state = at->property("scaffoldState");
        // An item without the property yields null here, and the walk goes on to its parent.
        if (auto *found = qobject_cast<CommonScaffoldState *>(state.value<QObject *>())) {
            return found;
        }
    }
    return nullptr;
}

void CommonScaffoldState::storeAppBar(models::AppBarState value)
{
    appBar = std::move(value);
    emit appBarChanged();
}

void CommonScaffoldState::storeKeywords(QStringList value)
{
    keywordList = std::move(value);
    emit keywordsChanged();
    scheduleKeywordsUpdate();
}

void CommonScaffoldState::setSearchValue(const QString &text)
{
    if (text == searchValue) {
        return;
    }
    searchValue = text;
    emit searchTextChanged();
}

void CommonScaffoldState::callOnSearch(const QString &text)
{
    if (appBar.searchState && appBar.searchState->onSearch) {
        const models::TextAction action = appBar.searchState->onSearch;
        (*action)(text);
    }
}

PageMixin::PageMixin(QObject *parent) : QObject(parent)
{
    pageItem = qobject_cast<QQuickItem *>(parent);
}

void PageMixin::setPage(QQuickItem *value)
{
    if (pageItem == value) {
        return;
    }
    pageItem = value;
    emit pageChanged();
}

void PageMixin::initPageState()
{
    QPointer<PageMixin> self(this);
    singleShot(std::chrono::milliseconds(0), this, [self]() {
        if (self) {
            self->install();
        }
    });
}

void PageMixin::install()
{
    // Resolved when the timer fires, so a page set after initPageState() still counts; the parent
    // stands in when none is set.
    QQuickItem *from = pageItem ? pageItem.data() : qobject_cast<QQuickItem *>(parent());
    CommonScaffoldState *scaffold = CommonScaffoldState::of(from);
    if (!scaffold) {
        return;
    }
    QPointer<PageMixin> self(this);
    scaffold->setActions(pageActions);
    scaffold->setFloatingActionButton(pageFab);
    scaffold->setOnKeywordsUpdate([self](const QStringList &keywords) {
        if (self) {
            emit self->keywordsUpdate(keywords);
        }
    });
    // Clears a leading widget left by whichever page was installed before.
    scaffold->setLeading(QVariant());
    models::TextAction onSearch;
    if (hasSearch) {
        onSearch = std::make_shared<const std::function<void(const QString &)>>([self](const QString &text) {
            if (self) {
                emit self->search(text);
            }
        });
    }
    // The previous state is ignored, so installing always ends a running search. A page that isn't
    // searchable stores none, which hides the search button.
    scaffold->updateSearchState([onSearch](std::optional<models::AppBarSearchState>) {
        return onSearch ? std::optional<models::AppBarSearchState>(models::AppBarSearchState{onSearch, false})
                        : std::nullopt;
    });
    emit installed(scaffold);
}

} // namespace vesk
