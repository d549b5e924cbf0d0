/*
 * Defines value records whose equality compares all members, plus generic holders for two or three
 * values that need no record of their own. The concrete records get their equality and toString
 * declaration from one macro, with the bodies in selector.cpp, while the templates carry theirs
 * inline. A newly added member joins the comparison at once, so a value that changes often makes
 * the whole record count as changed; it reaches the text only when toString names it.
 */
#pragma once

#include "common/ip_info.h"
#include "models/clash_config.h"
#include "models/common.h"
#include "models/profile.h"

#include <QMetaType>

// Small immutable records that derived state hands to views and managers; they act only when a new record differs
// from the previous one by value.
namespace vesk::models {

// Gives Qt's name for T, such as bool or int, copied into a QString. T has to be a type QMetaType
// can describe.
template <typename T> QString typeNameOf()
{
    return QString::fromLatin1(QMetaType::fromType<T>().name());
}

// Both member types need their own equality, or the defaulted comparison is deleted and fails to
// compile where it is used.
template <typename A, typename B> struct VM2 {
    A a;
    B b;
    QString toString() const
    {
        // VM2 over bool and int gives "VM2<bool, int>". The named array owns the bytes constData
        // points to while the text is built.
        const QByteArray name = ("VM2<" + typeNameOf<A>() + QStringLiteral(", ") + typeNameOf<B>() + ">").toLatin1();
        return TextForm(name.constData())("a", a)("b", b);
    }
    bool operator==(const VM2 &) const = default;
};

template <typename A, typename B, typename C> struct VM3 {
    A a;
    B b;
    C c;
    QString toString() const
    {
        const QByteArray name = ("VM3<" + typeNameOf<A>() + QStringLiteral(", ") + typeNameOf<B>() +
                                 QStringLiteral(", ") + typeNameOf<C>() + ">")
                                    .toLatin1();
        return TextForm(name.constData())("a", a)("b", b)("c", c);
    }
    bool operator==(const VM3 &) const = default;
};

// Expands to both declarations with their semicolons, so uses take none. It is undefined at the
// end of the header to keep it from includers.
#define VESK_SELECTOR_RECORD(T)                                                                                        \
    QString toString() const;                                                                                          \
    bool operator==(const T &) const = default;

struct StartButtonSelectorState {
    bool isInit = false;
    bool hasProfile = false;
    VESK_SELECTOR_RECORD(StartButtonSelectorState)
};

// The exit-IP detection's state, over the exit-IP lookup's answer record.
template <typename IpInfoT> struct BasicNetworkDetectionState {
    bool isLoading = false;
    bool isTesting = false;
    std::optional<IpInfoT> ipInfo;
    QString toString() const
    {
        return TextForm("NetworkDetectionState")("isLoading", isLoading)("isTesting", isTesting)("ipInfo", ipInfo);
    }
    bool operator==(const BasicNetworkDetectionState &) const = default;
};
using NetworkDetectionState = BasicNetworkDetectionState<IpInfo>;

struct TrayState {
    Mode mode = Mode::rule;
    int port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    std::optional<QString> locale;
    std::optional<Brightness> brightness;
    // Compared element by element in order, so the same groups in another order make a different
    // state.
    QList<Group> groups;
    TextMap selectedMap;
    VESK_SELECTOR_RECORD(TrayState)
};

struct ProxiesSelectorState {
    QStringList groupNames;
    std::optional<QString> currentGroupName;
    VESK_SELECTOR_RECORD(ProxiesSelectorState)
};

struct GroupNamesState {
    QStringList groupNames;
    VESK_SELECTOR_RECORD(GroupNamesState)
};

struct GroupsState {
    QList<Group> value;
    VESK_SELECTOR_RECORD(GroupsState)
};

struct NavigationItemsState {
    QList<NavigationItem> value;
    VESK_SELECTOR_RECORD(NavigationItemsState)
};

struct ProxiesListSelectorState {
    QStringList groupNames;
    TextSet currentUnfoldSet;
    ProxiesSortType proxiesSortType = ProxiesSortType::none;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    // Going from 3 to 4 makes the record unequal to the last one even when all else matches, so
    // its users act again.
    int sortNum = 0;
    int columns = 1;
    // Lower case.
    QString query;
    VESK_SELECTOR_RECORD(ProxiesListSelectorState)
};

struct ProxyGroupSelectorState {
    // No URL and an empty URL are different values to the comparison.
    std::optional<QString> testUrl;
    ProxiesSortType proxiesSortType = ProxiesSortType::none;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int sortNum = 0;
    GroupType groupType = GroupType::Selector;
    QList<Proxy> proxies;
    int columns = 1;
    VESK_SELECTOR_RECORD(ProxyGroupSelectorState)
};

struct MoreToolsSelectorState {
    QList<NavigationItem> navigationItems;
    VESK_SELECTOR_RECORD(MoreToolsSelectorState)
};

struct ProxiesListHeaderSelectorState {
    // Compared exactly, so the slightest movement yields an unequal record.
    double offset = 0;
    int currentIndex = 0;
    VESK_SELECTOR_RECORD(ProxiesListHeaderSelectorState)
};

struct ProxiesActionsState {
    PageLabel pageLabel = PageLabel::vuzuzi;
    ProxiesType type = ProxiesType::tab;
    bool hasProviders = false;
    VESK_SELECTOR_RECORD(ProxiesActionsState)
};

struct ProxyState {
    bool isStart = false;
    bool systemProxy = false;
    // Spelt as the rest of the client knows it.
    QStringList bassDomain;
    int port = 0;
    VESK_SELECTOR_RECORD(ProxyState)
};

struct ProxyCardState {
    QString proxyName;
    VESK_SELECTOR_RECORD(ProxyCardState)
};

struct ProfileOverrideStateModel {
    std::optional<ClashConfigSnippet> snippet;
    TextSet selectedRules;
    // An absent value is unequal to a default OverrideData, even though that one has enable false.
    std::optional<OverrideData> overrideData;
    VESK_SELECTOR_RECORD(ProfileOverrideStateModel)
};

#undef VESK_SELECTOR_RECORD

} // namespace vesk::models
