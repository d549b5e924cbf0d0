#pragma once

#include "models/record.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class Preferences;

// The user's favourite nodes, per profile and node name. Kept in the preferences under "node_favorites_v1",
// loaded once on first use; a favourite is forgotten when two prunes in a row miss its node. Tells `changed`
// after every change. UI event loop only.
class NodeFavoritesStore : public QObject {
    Q_OBJECT
public:
    static constexpr auto preferenceKey = "node_favorites_v1";

    // preferences: none uses the process's preferences.
    explicit NodeFavoritesStore(Preferences *preferences = nullptr, QObject *parent = nullptr);

    // The process's store, unless one was installed.
    static NodeFavoritesStore &instance();
    // Installs a store for the whole process (tests); none restores the default. Not owned.
    static void setInstance(NodeFavoritesStore *store);

    // Loads the stored favourites once; what changed in memory before that is kept over the stored value.
    Task<void> ensureLoaded();

    // The favourite names of a profile, in the order they were added; empty without a profile. Does not load.
    models::TextSet favoritesOf(const std::optional<QString> &profileId) const;
    bool isFavorite(const std::optional<QString> &profileId, const QString &name) const;

    Task<void> toggle(std::optional<QString> profileId, QString name);
    Task<void> removeProfile(QString profileId);
    // Gives a profile that replaces another a copy of its favourites, unless it already has some.
    Task<void> inherit(std::optional<QString> oldProfileId, QString newProfileId);
    // Forgets favourites that two prunes in a row found missing from the profile's live nodes. An empty set of
    // live names means the groups are not loaded yet and changes nothing.
    Task<void> prune(std::optional<QString> profileId, QSet<QString> liveNames);

    // Grows with every change; lets watchers tell one state of the store from the next.
    quint64 revision() const { return revisionCounter; }

    // Decodes the stored form; anything unexpected gives fewer (or no) favourites, never an error.
    static QHash<QString, models::TextSet> decode(const std::optional<QString> &text);
    static QString encode(const QHash<QString, models::TextSet> &favorites);

signals:
    void changed();

private:
    void loadNow();
    void notifyChanged();
    void save();

    Preferences *preferences;
    bool loaded = false;
    QHash<QString, models::TextSet> favorites;
    // Per profile: favourites the last prune did not find among the live nodes. Memory only.
    QHash<QString, models::TextSet> missing;
    quint64 revisionCounter = 0;
};

// A view of the favourites store that changes with every change of the store.
struct NodeFavoritesView {
    NodeFavoritesStore *store = nullptr;
    quint64 revision = 0;

    NodeFavoritesStore *operator->() const { return store; }
    bool operator==(const NodeFavoritesView &) const = default;
};

// The process's favourites store, watchable; reading it first starts the loading.
extern const Provider<NodeFavoritesView> nodeFavoritesProvider;

// The nodes with favourites first, each part in its original order.
template <class Node, class NameOf>
QList<Node> arrangeNodes(const QList<Node> &nodes, const models::TextSet &favoriteNames, NameOf &&nameOf)
{
    if (favoriteNames.isEmpty()) {
        return nodes;
    }
    QList<Node> first;
    QList<Node> rest;
    for (const Node &node : nodes) {
        (favoriteNames.contains(nameOf(node)) ? first : rest).append(node);
    }
    first.append(rest);
    return first;
}

} // namespace vesk
