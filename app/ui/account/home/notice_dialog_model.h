#pragma once

#include "account/common/domain_records.h"
#include "runtime/task.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {
class ProviderContainer;
}

namespace vesk::account {

// What the notice dialog reaches outside itself; the defaults are the client's own.
struct NoticeDialogPorts {
    // Opens a link outside the client; false when it was refused or failed.
    std::function<bool(const QString &)> openExternal;
    std::function<void(const QString &)> showError;
    // The automatic popup's two choices.
    std::function<void()> suppressToday;
    std::function<void(qint64 id)> dismissForever;

    static NoticeDialogPorts standard(ProviderContainer &state);
};

class NoticeDialogModel;

// The dialog's pages for a list view, which asks only for the pages it shows: a body document is built the first
// time its page is shown and kept while the theme stays. Roles: title, time (empty: no time line), body (a complete
// HTML document).
class NoticePageList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { titleRole = Qt::UserRole + 1, timeRole, bodyRole };

    explicit NoticePageList(NoticeDialogModel &owner);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    friend class NoticeDialogModel;
    NoticeDialogModel &owner;
};

// One or several notices in a modal dialog: the pages, the counter and navigation, each body as a cleaned
// document, and the automatic popup's footer whose choices apply only through its confirm button.
class NoticeDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY pagesChanged FINAL)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged FINAL)
    Q_PROPERTY(QString counterText READ counterText NOTIFY currentIndexChanged FINAL)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY currentIndexChanged FINAL)
    Q_PROPERTY(bool canNext READ canNext NOTIFY currentIndexChanged FINAL)
    Q_PROPERTY(bool showFooter READ showFooter WRITE setShowFooter NOTIFY footerChanged FINAL)
    // Samples set the notices from QML: each {id, title, content, createdAt, updatedAt}, times as the panel's
    // seconds.
    Q_PROPERTY(QVariantList notices READ noticeItems WRITE setNotices NOTIFY pagesChanged FINAL)
    Q_PROPERTY(bool dontShowAgain MEMBER dontShowAgainTick NOTIFY ticksChanged FINAL)
    Q_PROPERTY(bool suppressToday MEMBER suppressTodayTick NOTIFY ticksChanged FINAL)
    // The theme the bodies are drawn for; the dialog sets both from its own theme.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY pagesChanged FINAL)
    Q_PROPERTY(QColor primary READ primary WRITE setPrimary NOTIFY pagesChanged FINAL)
    // The pages, built as they are shown.
    Q_PROPERTY(QAbstractItemModel *pageList READ pageList CONSTANT FINAL)

public:
    explicit NoticeDialogModel(QObject *parent = nullptr);
    NoticeDialogModel(QList<DomainNotice> notices, int initialIndex, bool showFooter, NoticeDialogPorts ports,
                      std::function<void(int)> onPageChanged = {}, QObject *parent = nullptr);

    int count() const { return static_cast<int>(notices.size()); }
    int currentIndex() const { return index; }
    // A page change by swipe or button; out-of-range values are clamped.
    void setCurrentIndex(int next);
    QString counterText() const;
    bool canPrevious() const { return index >= 1; }
    bool canNext() const { return index < count() - 1; }
    bool showFooter() const { return footer; }
    void setShowFooter(bool value);
    void setNotices(const QVariantList &items);
    QVariantList noticeItems() const;
    bool dark() const { return darkTheme; }
    void setDark(bool value);
    QColor primary() const { return primaryColour; }
    void setPrimary(const QColor &value);
    QAbstractItemModel *pageList() { return &list; }
    // One entry per notice: {title, time (empty: no time line), body (a complete HTML document)}; builds every
    // body it has not built yet.
    QVariantList pages() const;
    // The body document of one page, built once for the current theme.
    QString body(int page) const;

    Q_INVOKABLE void previous() { setCurrentIndex(index - 1); }
    Q_INVOKABLE void next() { setCurrentIndex(index + 1); }
    // A tapped link in a body: only safe schemes leave the client; anything else tells the user.
    Q_INVOKABLE void openLink(const QString &target);
    // The footer's button: applies the ticked choices, then asks the dialog to close.
    Q_INVOKABLE void confirm();
    // The close button (and any other way out): nothing is applied.
    Q_INVOKABLE void dismiss() { emit closeRequested(); }

    // The time line of one notice: createdAt, or updatedAt when the panel left createdAt out; empty when both
    // are absent.
    static QString timeLine(const DomainNotice &notice);

signals:
    void currentIndexChanged();
    void ticksChanged();
    void footerChanged();
    void pagesChanged();
    void closeRequested();

private:
    friend class NoticePageList;
    // The theme or the notices changed: every body is built anew when it is next shown.
    void dropBodies();

    QList<DomainNotice> notices;
    int index = 0;
    bool footer = false;
    NoticeDialogPorts ports;
    std::function<void(int)> onPageChanged;
    bool dontShowAgainTick = false;
    bool suppressTodayTick = false;
    bool darkTheme = false;
    QColor primaryColour{0x29C9F2};
    mutable QList<std::optional<QString>> bodies;
    NoticePageList list{*this};
};

// Shows the notice dialog on the root window (inside the skin's popup scope) and completes when it closed.
Task<void> showNoticeDialog(ProviderContainer &state, QList<DomainNotice> notices, int initialIndex,
                            bool showFooter, std::function<void(int)> onPageChanged = {});

} // namespace vesk::account
