#pragma once

#include "state/provider_container.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <array>
#include <functional>
#include <optional>

namespace vesk::account {

// One entry of the account area's route table.
struct RouteDefinition {
    enum class Kind { shellBranch, branchChild, topLevel };
    QString location;
    QString name;
    Kind kind = Kind::topLevel;
    // The shell branch it belongs to; -1 for top-level routes.
    int branch = -1;
    // Whether it opens with the platform's standard page transition.
    bool standardTransition = false;
};

// The route table: a shell with five branches (home, plans, documents, user centre, logs) and three full-screen
// routes outside it (plan purchase, subscription, login). Built once.
const QList<RouteDefinition> &routes();
// The definition of a location (its query ignored); none for a location no route has.
const RouteDefinition *findRoute(const QString &location);

// A bottom navigation destination.
struct NavItem {
    QString icon;
    QString selectedIcon;
    QString label;
    bool operator==(const NavItem &) const = default;
};
// Home, plans and the user centre, and the logs with the logs flag; the documents branch has no destination.
QList<NavItem> mobileNavItems(bool logsFlag);
// The glyph of the icon font the bars draw ("Material Design Icons") for a navigation icon name; empty for a name
// it has no glyph for.
QString navIconGlyph(const QString &iconName);
inline constexpr const char *navIconFont = "Material Design Icons";

// The client's router: the account area's route table with a navigation stack per shell branch and one for the
// full-screen routes above the shell, and the sign-in redirect. Pages of the subsystems come from PageRegistry by
// their route's location.
class AccountRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged FINAL)
    Q_PROPERTY(QUrl page READ page NOTIFY locationChanged FINAL)
    Q_PROPERTY(QVariant extra READ extra NOTIFY locationChanged FINAL)
    Q_PROPERTY(bool inShell READ inShell NOTIFY locationChanged FINAL)
    Q_PROPERTY(int currentBranch READ currentBranch NOTIFY locationChanged FINAL)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY locationChanged FINAL)
    Q_PROPERTY(bool logsFlag READ logsFlag NOTIFY logsFlagChanged FINAL)
    Q_PROPERTY(QVariantList navItems READ navItemsForQml NOTIFY navItemsChanged FINAL)
    Q_PROPERTY(bool framed READ framed NOTIFY locationChanged FINAL)
    Q_PROPERTY(QString frameTitleKey READ frameTitleKey NOTIFY locationChanged FINAL)
public:
    static constexpr int branchCount = 5;

    explicit AccountRouter(std::function<bool()> isSignedIn, QObject *parent = nullptr);

    // Signed out anywhere but "/login": "/login"; signed in on "/login": "/"; otherwise none.
    static std::optional<QString> redirect(bool signedIn, const QString &location);

    QString location() const;
    QUrl page() const;
    // The value the last navigation passed along (the plan of "/plans/purchase").
    QVariant extra() const;
    bool inShell() const { return topStack.isEmpty(); }
    int currentBranch() const { return branch; }
    // The highlighted destination of the bottom bar.
    int currentIndex() const;
    bool logsFlag() const { return logs; }
    QList<NavItem> navItems() const { return mobileNavItems(logs); }
    QVariantList navItemsForQml() const;
    // A location no route has (a page of the proxy views pushed from the account area) is shown in a frame of the
    // shell's with a title and a back arrow, since its page draws neither.
    bool framed() const { return findRoute(location()) == nullptr; }
    // The localization key of the frame's title; empty when the location has none or is not framed.
    QString frameTitleKey() const;
    // Each branch's stack, bottom first.
    QStringList branchStack(int index) const;

    // Replaces the location (and the stack it lies on).
    Q_INVOKABLE void go(const QString &location, const QVariant &extra = QVariant());
    // Stacks a page above the current one.
    Q_INVOKABLE void push(const QString &location, const QVariant &extra = QVariant());
    // Leaves the top page; false when there is nothing to leave, or when the page beneath would only be redirected
    // back (the login page over the signed-out shell).
    Q_INVOKABLE bool pop();
    // Shows a shell branch as it was left.
    Q_INVOKABLE void goBranch(int index);
    Q_INVOKABLE void selectDestination(int index);
    // Runs the redirect again (after the sign-in state changed).
    Q_INVOKABLE void refresh();

    // Developer mode and log capture together; turning it off while on "/logs" goes home.
    void setLogsFlag(bool on);

signals:
    void locationChanged();
    void logsFlagChanged();
    void navItemsChanged();

private:
    struct Entry {
        QString location;
        QVariant extra;
    };
    // Where a location leads after the redirect; the location itself when no redirect applies.
    QString redirected(const QString &location) const;
    void place(const QString &location, const QVariant &extra, bool stacked);
    const Entry &top() const;

    std::function<bool()> signedIn;
    std::array<QList<Entry>, branchCount> stacks;
    QList<Entry> topStack;
    // Per branch, the branch a page stacked over another branch was opened from (the knowledge base, opened from the
    // user centre, has no tab of its own), or -1: going back from it returns there.
    std::array<int, branchCount> openedFrom{};
    int branch = 0;
    bool logs = false;
};

// Keeps a router's logs flag to log capture and developer mode being on together, for as long as it lives; the
// logs tab then shows in the bottom bar, and turning either off while on "/logs" goes home.
class LogsFlagWatch {
public:
    LogsFlagWatch(ProviderContainer &container, AccountRouter &router);

private:
    ProviderSubscription captureWatch;
    ProviderSubscription devModeWatch;
};

} // namespace vesk::account
