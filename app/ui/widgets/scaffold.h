#pragma once

#include "models/widget.h"
#include "runtime/launch.h"
#include "runtime/task.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

namespace vesk {

// The app-bar actions with an empty box of `space` between each two of them and an 8-wide box at the end.
// A box is the number of its width; every other entry is an action as given.
QVariantList genActions(const QVariantList &actions, double space = 4);

// genActions for QML.
class GenActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit GenActions(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QVariantList spaced(const QVariantList &actions, double space = 4) const
    {
        return genActions(actions, space);
    }
};

// How many loading jobs run at once. The bar shows while any of them runs, so a job that ends early does
// not hide the bar of one still running.
class LoadingCounter {
public:
    void begin() { ++running; }
    void end()
    {
        if (running > 0) {
            --running;
        }
    }
    bool active() const { return running > 0; }
    int count() const { return running; }

private:
    int running = 0;
};

// The state of one page frame (app bar with search and edit modes, keyword chips, loading bar, floating
// button). The QML CommonScaffold draws it; pages install their parts through PageMixin.
class CommonScaffoldState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QVariantList widgetActions READ widgetActions WRITE setWidgetActions NOTIFY appBarChanged)
    Q_PROPERTY(QVariantList barActions READ barActions NOTIFY appBarChanged)
    Q_PROPERTY(bool isSearch READ isSearch NOTIFY appBarChanged)
    Q_PROPERTY(bool isEdit READ isEdit NOTIFY appBarChanged)
    Q_PROPERTY(bool showSearchButton READ showSearchButton NOTIFY appBarChanged)
    Q_PROPERTY(int editCount READ editCount NOTIFY appBarChanged)
    Q_PROPERTY(TitleMode titleMode READ titleMode NOTIFY appBarChanged)
    Q_PROPERTY(LeadingMode leadingMode READ leadingMode NOTIFY appBarChanged)
    Q_PROPERTY(bool blocksBack READ blocksBack NOTIFY appBarChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    Q_PROPERTY(QStringList keywords READ keywords NOTIFY keywordsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QVariant floatingActionButton READ floatingActionButton WRITE setFloatingActionButton NOTIFY
                   floatingActionButtonChanged)

public:
    enum class TitleMode { Normal, Search, Edit };
    Q_ENUM(TitleMode)
    // What the app bar's leading slot shows: the scaffold's own leading widget, a back arrow that leaves
    // search mode, or a close button that leaves edit mode.
    enum class LeadingMode { Widget, ExitSearch, ExitEdit };
    Q_ENUM(LeadingMode)

    explicit CommonScaffoldState(QObject *parent = nullptr);

    QString title() const { return titleText; }
    // A different title means the scaffold now hosts another page: what the previous page installed goes.
    void setTitle(const QString &value);
    QVariantList widgetActions() const { return widgetActionList; }
    void setWidgetActions(const QVariantList &value);
    // The installed actions when there are any, else the scaffold's own; in search mode only the close
    // button (shown by the frame, so not listed); spaced by genActions.
    QVariantList barActions() const;
    bool isSearch() const { return appBar.searchState && appBar.searchState->isSearch; }
    bool isEdit() const { return appBar.editState && appBar.editState->isEdit; }
    bool showSearchButton() const { return appBar.searchState.has_value() && !isSearch(); }
    int editCount() const { return appBar.editState ? appBar.editState->editCount : 0; }
    TitleMode titleMode() const;
    LeadingMode leadingMode() const;
    // A back request must leave a mode before it may leave the page.
    bool blocksBack() const { return isSearch() || isEdit(); }
    QString searchText() const { return searchValue; }
    QStringList keywords() const { return keywordList; }
    bool loading() const { return loadingJobs.active(); }
    QVariant floatingActionButton() const { return fab; }
    void setFloatingActionButton(const QVariant &value);
    const models::AppBarState &appBarState() const { return appBar; }

    // Page operations.
    Q_INVOKABLE void setActions(const QVariantList &actions);
    Q_INVOKABLE void setLeading(const QVariant &leading);
    void updateSearchState(
        const std::function<std::optional<models::AppBarSearchState>(std::optional<models::AppBarSearchState>)>
            &update);
    // The edit state supplied by a page that selects items; stored when it differs.
    void setAppBarEditState(std::optional<models::AppBarEditState> state);
    // The edit state of a QML page: its exit action emits editExitRequested.
    Q_INVOKABLE void setEditMode(bool hasState, bool isEdit, int count);
    using KeywordsCallback = std::function<void(const QStringList &)>;
    void setOnKeywordsUpdate(KeywordsCallback callback) { keywordsCallback = std::move(callback); }
    Q_INVOKABLE void addKeyword(const QString &keyword);
    Q_INVOKABLE void deleteKeyword(const QString &keyword);

    // App-bar events.
    Q_INVOKABLE void startSearch();
    Q_INVOKABLE void editSearchText(const QString &text);
    Q_INVOKABLE void handleClear();
    Q_INVOKABLE void handleExitSearching();
    Q_INVOKABLE void exitEdit();
    // A back request while the frame is shown: true when the page may be popped; otherwise leaves the
    // search mode, calls the edit state's exit and keeps the page.
    Q_INVOKABLE bool handleBackRequest();
    // Asks for the keyword callback after the next frame, as when the scaffold is rebuilt by its parent.
    Q_INVOKABLE void scheduleKeywordsUpdate();

    // Loading jobs, counted: the bar shows while any runs.
    Q_INVOKABLE void beginLoading();
    Q_INVOKABLE void endLoading();
    // Shows a job's failure to the user (without waiting); the job's caller gets none.
    Q_INVOKABLE void reportJobError(const QString &message, const QString &title);

    // Runs a job under the loading bar; its result, or none when it threw (the error is shown in the message
    // dialog titled `title`, or "Tip", and does not propagate).
    template <typename T>
    Task<std::optional<T>> loadingRun(std::function<Task<T>()> job, std::optional<QString> title = std::nullopt)
    {
        QPointer<CommonScaffoldState> self(this);
        beginLoading();
        std::optional<T> result;
        std::exception_ptr error;
        try {
            auto running = job();
            result.emplace(co_await running);
        } catch (...) {
            error = std::current_exception();
        }
        if (self) {
            self->endLoading();
            if (error) {
                self->showJobError(error, title);
            }
        }
        co_return result;
    }
    // The same for a job without a result: true when it ended without an error.
    Task<bool> loadingRun(std::function<Task<void>()> job, std::optional<QString> title = std::nullopt);

    // The nearest scaffold state above an item (the item itself included), or none.
    static CommonScaffoldState *of(const QQuickItem *item);

signals:
    void titleChanged();
    void appBarChanged();
    void searchTextChanged();
    void keywordsChanged();
    void loadingChanged();
    void floatingActionButtonChanged();
    void editExitRequested();

private:
    void storeAppBar(models::AppBarState value);
    void storeKeywords(QStringList value);
    void setSearchValue(const QString &text);
    void callOnSearch(const QString &text);
    void showJobError(std::exception_ptr error, const std::optional<QString> &title);

    QString titleText;
    bool hasTitle = false;
    QVariantList widgetActionList;
    models::AppBarState appBar;
    QVariant fab;
    QStringList keywordList;
    QString searchValue;
    LoadingCounter loadingJobs;
    KeywordsCallback keywordsCallback;
    models::Action exitEditAction;
};

// What a page installs into the scaffold it lives in each time it becomes the current page.
class PageMixin : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QVariantList actions MEMBER pageActions NOTIFY pageChanged)
    Q_PROPERTY(QVariant floatingActionButton MEMBER pageFab NOTIFY pageChanged)
    // Whether the page reacts to a search (the scaffold then offers the search button).
    Q_PROPERTY(bool searchable MEMBER hasSearch NOTIFY pageChanged)

public:
    explicit PageMixin(QObject *parent = nullptr);

    QQuickItem *page() const { return pageItem; }
    void setPage(QQuickItem *value);

    // Returns at once; after the current frame installs actions, button, keyword callback, no leading
    // widget and a search state (not searching) into the nearest scaffold, when there is one.
    Q_INVOKABLE void initPageState();

signals:
    void pageChanged();
    // The page's search handler and keyword callback.
    void search(const QString &text);
    void keywordsUpdate(const QStringList &keywords);
    // The scaffold took the page's parts (tests and the page's own bookkeeping).
    void installed(CommonScaffoldState *scaffold);

private:
    void install();

    QPointer<QQuickItem> pageItem;
    QVariantList pageActions;
    QVariant pageFab;
    bool hasSearch = false;
};

} // namespace vesk
