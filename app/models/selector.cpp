/*
 * Writes the selector records out as text, each under its type name followed by name and value
 * pairs in the order the members are declared. The bodies share one pattern: a TextForm opened
 * with the type name and called once per member. Both names are plain literals, so a renamed or
 * added member has to be carried over here by hand, whereas the defaulted equality in the header
 * picks it up by itself.
 */
#include "models/selector.h"

namespace vesk::models {

QString StartButtonSelectorState::toString() const
{
    // Each call adds one pair and hands back something callable again; the finished chain converts
    // to the returned QString.
    return TextForm("StartButtonSelectorState")("isInit", isInit)("hasProfile", hasProfile);
}

QString TrayState::toString() const
{
    return TextForm("TrayState")("mode", mode)("port", port)("autoLaunch", autoLaunch)("systemProxy", systemProxy)(
        "tunEnable", tunEnable)("isStart", isStart)("locale", locale)("brightness", brightness)("groups", groups)(
        "selectedMap", selectedMap);
}

QString ProxiesSelectorState::toString() const
{
    return TextForm("ProxiesSelectorState")("groupNames", groupNames)("currentGroupName", currentGroupName);
}

QString GroupNamesState::toString() const
{
    return TextForm("GroupNamesState")("groupNames", groupNames);
}

QString GroupsState::toString() const
{
    return TextForm("GroupsState")("value", value);
}

QString NavigationItemsState::toString() const
{
    return TextForm("NavigationItemsState")("value", value);
}

QString ProxiesListSelectorState::toString() const
{
    // sortNum is printed too, since it can be the one difference between two records that are
    // otherwise equal.
    return TextForm("ProxiesListSelectorState")("groupNames", groupNames)("currentUnfoldSet", currentUnfoldSet)(
        "proxiesSortType", proxiesSortType)("proxyCardType",
                                            proxyCardType)("sortNum", sortNum)("columns", columns)("query", query);
}

QString ProxyGroupSelectorState::toString() const
{
    return TextForm("ProxyGroupSelectorState")("testUrl", testUrl)("proxiesSortType", proxiesSortType)(
        "proxyCardType", proxyCardType)("sortNum", sortNum)("groupType", groupType)("proxies", proxies)("columns",
                                                                                                        columns);
}

QString MoreToolsSelectorState::toString() const
{
    return TextForm("MoreToolsSelectorState")("navigationItems", navigationItems);
}

QString ProxiesListHeaderSelectorState::toString() const
{
    return TextForm("ProxiesListHeaderSelectorState")("offset", offset)("currentIndex", currentIndex);
}

QString ProxiesActionsState::toString() const
{
    return TextForm("ProxiesActionsState")("pageLabel", pageLabel)("type", type)("hasProviders", hasProviders);
}

QString ProxyState::toString() const
{
    return TextForm("ProxyState")("isStart", isStart)("systemProxy", systemProxy)("bassDomain", bassDomain)("port",
                                                                                                            port);
}

QString ProxyCardState::toString() const
{
    return TextForm("ProxyCardState")("proxyName", proxyName);
}

QString ProfileOverrideStateModel::toString() const
{
    // The optionals are passed on without being opened, so an absent snippet or overrideData needs
    // no check here.
    return TextForm("ProfileOverrideStateModel")("snippet", snippet)("selectedRules", selectedRules)("overrideData",
                                                                                                     overrideData);
}

} // namespace vesk::models
