/*
 * Keeps a set of node names for each profile id in memory and stores them all as one JSON object
 * of string arrays. Every task that edits the map loads first, so an edit is never made on a map
 * that the load would still replace. After an edit the revision grows and the signal fires before
 * the write, so listeners see the new state ahead of storage. The provider at the end turns that
 * signal into a fresh view.
 */
#include "state/node_favorites.h"

#include "runtime/json.h"
#include "runtime/launch.h"
#include "state/preferences.h"

namespace vesk {

namespace {
NodeFavoritesStore *installedStore = nullptr;
}

NodeFavoritesStore::NodeFavoritesStore(Preferences *preferences, QObject *parent)
    : QObject(parent), preferences(preferences)
{
}

NodeFavoritesStore &NodeFavoritesStore::instance()
{
    if (installedStore) {
        return *installedStore;
    }
    static NodeFavoritesStore store;
    return store;
}

void NodeFavoritesStore::setInstance(NodeFavoritesStore *store)
{
    installedStore = store;
}

QHash<QString, models::TextSet> NodeFavoritesStore::decode(const std::optional<QString> &text)
{
    QHash<QString, models::TextSet> out;
    if (!text || text->isEmpty()) {
        return out;
    }
    const auto document = json::parse(*text);
    if (!document || !document->is_object()) {
        return out;
    }
    for (const auto &[id, names] : document->items()) {
        // A bad entry costs only itself: {"a":["x",1],"b":5} yields profile a with x, and b is
        // skipped.
        if (!names.is_array()) {
            continue;
        }
        models::TextSet set;
        for (const Json &name : names) {
            if (name.is_string()) {
                set.insert(json::toQString(name));
            }
        }
        // Profiles without names are left out here and in encode, so an absent profile and an
        // empty one mean the same.
        if (!set.isEmpty()) {
            out.insert(QString::fromStdString(id), set);
        }
    }
    return out;
}

QString NodeFavoritesStore::encode(const QHash<QString, models::TextSet> &favorites)
{
    // Stable output: profiles sorted by id.
    QStringList ids = favorites.keys();
    ids.sort();
    Json document = Json::object();
    for (const QString &id : ids) {
        const models::TextSet &names = favorites[id];
        if (names.isEmpty()) {
            continue;
        }
        Json list = Json::array();
        for (const QString &name : names) {
            list.push_back(name);
        }
        document[id.toStdString()] = std::move(list);
    }
    return json::dumpString(document);
}

void NodeFavoritesStore::loadNow()
{
    if (loaded) {
        return;
    }
    // Set before the signal below, so a listener that asks for loading again returns at once
    // instead of loading twice.
    loaded = true;
    Preferences &prefs = preferences ? *preferences : Preferences::instance();
    if (PreferencesStore *store = prefs.store()) {
        QHash<QString, models::TextSet> stored = decode(store->getString(QString::fromLatin1(preferenceKey)));
        // Changes made before loading win over the stored value.
        for (auto it = favorites.cbegin(); it != favorites.cend(); ++it) {
            stored.insert(it.key(), it.value());
        }
        favorites = std::move(stored);
    }
    notifyChanged();
}

Task<void> NodeFavoritesStore::ensureLoaded()
{
    loadNow();
    co_return;
}

void NodeFavoritesStore::notifyChanged()
{
    ++revisionCounter;
    emit changed();
}

void NodeFavoritesStore::save()
{
    Preferences &prefs = preferences ? *preferences : Preferences::instance();
    if (PreferencesStore *store = prefs.store()) {
        // A failed write leaves the favourites in memory; the next change writes them all again.
        store->setString(QString::fromLatin1(preferenceKey), encode(favorites));
    }
}

models::TextSet NodeFavoritesStore::favoritesOf(const std::optional<QString> &profileId) const
{
    return profileId ? favorites.value(*profileId) : models::TextSet{};
}

bool NodeFavoritesStore::isFavorite(const std::optional<QString> &profileId, const QString &name) const
{
    if (!profileId) {
        return false;
    }
    const auto it = favorites.constFind(*profileId);
    return it != favorites.cend() && it->contains(name);
}

Task<void> NodeFavoritesStore::toggle(std::optional<QString> profileId, QString name)
{
    if (!profileId || name.isEmpty()) {
        co_return;
    }
    co_await ensureLoaded();
    models::TextSet &set = favorites[*profileId];
    // A name that cannot be removed was not a favourite, so it is added; toggling the same name
    // twice restores the set.
    if (!set.remove(name)) {
        set.insert(name);
    }
    // The lookup above creates an empty set for a new profile, and removing the last name leaves
    // one too. Erasing the entry invalidates the reference, so it must not be used after this.
    if (set.isEmpty()) {
        favorites.remove(*profileId);
    }
    notifyChanged();
    save();
}

Task<void> NodeFavoritesStore::removeProfile(QString profileId)
{
    co_await ensureLoaded();
    missing.remove(profileId);
    if (favorites.remove(profileId) > 0) {
        notifyChanged();
        save();
    }
}

Task<void> NodeFavoritesStore::inherit(std::optional<QString> oldProfileId, QString newProfileId)
{
    if (!oldProfileId || *oldProfileId == newProfileId) {
        co_return;
    }
    co_await ensureLoaded();
    const models::TextSet old = favorites.value(*oldProfileId);
    if (old.isEmpty() || !favorites.value(newProfileId).isEmpty()) {
        co_return;
    }
    favorites.insert(newProfileId, old);
    notifyChanged();
    save();
}

Task<void> NodeFavoritesStore::prune(std::optional<QString> profileId, QSet<QString> liveNames)
{
    if (!profileId || liveNames.isEmpty()) {
        co_return;
    }
    co_await ensureLoaded();
    // Looked up only after the load, which replaces the map. Nothing below suspends, so the
    // iterator stays valid until the erase.
    const auto it = favorites.find(*profileId);
    if (it == favorites.end()) {
        co_return;
    }
    // With favourites A and B and only B live, the first prune records A as missing and the second
    // forgets it. If A is live in between, its record is dropped and the count starts again.
    const models::TextSet previous = missing.value(*profileId);
    models::TextSet nowMissing;
    models::TextSet gone;
    for (const QString &name : *it) {
        if (liveNames.contains(name)) {
            continue;
        }
        (previous.contains(name) ? gone : nowMissing).insert(name);
    }
    // Replaces the last round's record even when nothing is forgotten, because the next prune
    // compares against it.
    missing.insert(*profileId, nowMissing);
    if (gone.isEmpty()) {
        co_return;
    }
    for (const QString &name : gone) {
        it->remove(name);
    }
    if (it->isEmpty()) {
        favorites.erase(it);
    }
    notifyChanged();
    save();
}

const Provider<NodeFavoritesView> nodeFavoritesProvider{
    [](Ref &ref) {
        NodeFavoritesStore &store = NodeFavoritesStore::instance();
        // A load that finishes inside this call is already counted in the revision read below; a
        // later one arrives through the signal. On rebuilds the load returns early.
        launch(QStringLiteral("node favourites load"), store.ensureLoaded());
        const QMetaObject::Connection connection =
            QObject::connect(&store, &NodeFavoritesStore::changed, [ref] { ref.invalidateSelf(); });
        // The connection belongs to this build; left in place, it would add one more handler to
        // the store with each rebuild.
        ref.onDispose([connection] { QObject::disconnect(connection); });
        return NodeFavoritesView{&store, store.revision()};
    },
    Lifetime::KeepAlive};

} // namespace vesk
