/*
 * Short builders for proxies and groups used as test data, and helpers that reduce lists of them
 * to names, so an expected order can be written as a plain QStringList.
 */
#pragma once

#include "models/common.h"

#include <QStringList>

#include <initializer_list>
#include <optional>

namespace vesk::test {

inline models::Proxy node(const QString &name, const QString &type = QStringLiteral("Shadowsocks"))
{
    return models::Proxy{name, type, std::nullopt};
}

// Each member name becomes a node of the default type. now stays empty unless given.
inline models::Group group(const QString &name, const QStringList &members,
                           models::GroupType type = models::GroupType::Selector,
                           std::optional<QString> now = std::nullopt, bool hidden = false)
{
    models::Group g;
    g.name = name;
    g.type = type;
    g.now = std::move(now);
    // Assigned only when true, so an ordinary group keeps whatever a default-constructed Group
    // holds in this field.
    if (hidden)
        g.hidden = true;
    for (const QString &member : members)
        g.all.push_back(node(member));
    return g;
}

inline QStringList namesOf(const QList<models::Group> &groups)
{
    QStringList out;
    for (const auto &g : groups)
        out << g.name;
    return out;
}

inline QStringList namesOf(const QList<models::Proxy> &proxies)
{
    QStringList out;
    for (const auto &p : proxies)
        out << p.name;
    return out;
}

} // namespace vesk::test
