/*
 * Feeds two views of the proxy chain: a banner that explains why the chain is not active, and the
 * page where its entry and exit nodes are picked. Neither keeps a copy of the chain; they read the
 * providers when asked and send changed() when a watched provider changes. Only the lock flag is
 * cached, so refresh() must run whenever it may have changed. Edits go to the notifier as launched
 * tasks, and their results come back through the watches.
 */
#include "ui/account/proxy_chain/proxy_chain_page_model.h"

#include "ui/account/account_navigation.h"

#include "common/app_localizations.h"
#include "common/utils.h"
#include "runtime/launch.h"
#include "state/notices.h"

#include <QVariantMap>

namespace vesk::account {
namespace {

// A missing or null member gives a null string, and a value that is not a string is shown as its
// JSON text, so the number 443 reads "443".
QString textAt(const Json &node, const char *key)
{
    const auto it = node.find(key);
    if (it == node.end() || it->is_null()) {
        return QString();
    }
    return it->is_string() ? json::toQString(*it) : json::dumpString(*it);
}

} // namespace

// A null name means that this problem does not exist, so the lines add up: a missing entry and an
// exit inside a provider give two lines plus the closing hint, which is there in every case.
QString proxyChainIssueMessage(const ProxyChainIssue &issue, bool tappable)
{
    const AppLocalizations texts;
    QStringList lines;
    if (!issue.missingEntry.isNull()) {
        lines << texts.chainMissingEntry(issue.missingEntry);
    }
    if (!issue.missingExit.isNull()) {
        lines << texts.chainMissingExit(issue.missingExit);
    }
    if (!issue.providerExit.isNull()) {
        lines << texts.chainExitInProvider(issue.providerExit);
    }
    lines << (tappable ? texts.chainNotActiveTapHint() : texts.chainNotActiveReselect());
    return lines.join(u'\n');
}

ProxyChainPageSources ProxyChainPageSources::standard()
{
    ProxyChainPageSources sources;
    sources.notify = [](const QString &text) { notices::showNotifier(text); };
    return sources;
}

ProxyChainIssueBannerModel::ProxyChainIssueBannerModel(QObject *parent) : ProxyChainIssueBannerModel(nullptr, parent) {}

ProxyChainIssueBannerModel::ProxyChainIssueBannerModel(ProviderContainer *given, QObject *parent)
    : QObject(parent), container(given)
{
    issueWatch = state().listen(proxyChainIssueProvider, [this] { emit changed(); });
    // Every chain edit redraws the banner too.
    chainWatch = state().listen(proxyChainProvider, [this] { emit changed(); });
}

ProxyChainIssueBannerModel::~ProxyChainIssueBannerModel() = default;

ProviderContainer &ProxyChainIssueBannerModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

void ProxyChainIssueBannerModel::setTappable(bool value)
{
    if (value != isTappable) {
        isTappable = value;
        emit changed();
    }
}

bool ProxyChainIssueBannerModel::shown() const
{
    return state().read(proxyChainIssueProvider).has_value();
}

QString ProxyChainIssueBannerModel::message() const
{
    // The issue is read afresh on each call, so a provider change needs no more than changed() to
    // bring the new text.
    const auto &issue = state().read(proxyChainIssueProvider);
    return issue ? proxyChainIssueMessage(*issue, isTappable) : QString();
}

void ProxyChainIssueBannerModel::open()
{
    if (isTappable) {
        emit openRequested();
        pushAccountRoute(QStringLiteral("/proxy-chain"));
    }
}

ProxyChainPageModel::ProxyChainPageModel(QObject *parent) : ProxyChainPageModel(nullptr, {}, parent) {}

ProxyChainPageModel::ProxyChainPageModel(ProviderContainer *given, ProxyChainPageSources supplied, QObject *parent)
    : QObject(parent), container(given), sources(std::move(supplied))
{
    fillMissingHooks(sources, ProxyChainPageSources::standard(), &ProxyChainPageSources::notify);
    // A chain change goes through refresh() because the lock may have changed with it. New
    // subscription names only affect the picker's list, so changed() is enough for them.
    chainWatch = state().listen(proxyChainProvider, [this] { refresh(); });
    namesWatch = state().listen(subscriptionNodeNamesProvider, [this] { emit changed(); });
    lockedFlag = chain().isDataLocked();
    // A load that locks the store after the page was built changes no data when the file was unreadable (the
    // state stays empty), so the lock is taken again once the load is over.
    launch(QStringLiteral("proxy_chain page"), [this, alive = QPointer<ProxyChainPageModel>(this)]() -> Task<void> {
        co_await chain().firstLoad();
        if (alive) {
            refresh();
        }
    });
}

ProxyChainPageModel::~ProxyChainPageModel() = default;

ProviderContainer &ProxyChainPageModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

ProxyChainNotifier &ProxyChainPageModel::chain() const
{
    return state().read(proxyChainProvider.notifier());
}

const ProxyChainData &ProxyChainPageModel::data() const
{
    return state().read(proxyChainProvider);
}

// The flag is renewed before the signal, as bindings read it again as soon as changed() arrives.
void ProxyChainPageModel::refresh()
{
    lockedFlag = chain().isDataLocked();
    emit changed();
}

bool ProxyChainPageModel::active() const
{
    return data().active();
}

QString ProxyChainPageModel::entryName() const
{
    return data().entryName;
}

QString ProxyChainPageModel::exitName() const
{
    return data().exitName;
}

// The node in the slot that is not being picked: while the entry is chosen this is the exit. Null
// means that slot is empty.
QString ProxyChainPageModel::otherNode() const
{
    return forEntry ? data().exitName : data().entryName;
}

QVariantList ProxyChainPageModel::ownNodes() const
{
    const QString other = otherNode();
    QVariantList list;
    for (const Json &node : data().nodes) {
        const QString name = textAt(node, "name");
        // The isNull() test is needed because Qt compares a null and an empty string as equal;
        // without it a nameless node would be disabled whenever the other slot is empty.
        list << QVariantMap{{QStringLiteral("name"), name},
                            {QStringLiteral("subtitle"),
                             textAt(node, "type").toUpper() + QStringLiteral(" · ") + textAt(node, "server")},
                            {QStringLiteral("disabled"), !other.isNull() && name == other}};
    }
    return list;
}

QVariantList ProxyChainPageModel::providerNodes() const
{
    const QString other = otherNode();
    QSet<QString> own;
    for (const Json &node : data().nodes) {
        own.insert(textAt(node, "name"));
    }
    QVariantList list;
    // With own node A, B in the other slot and the names A, B and C, only C can be picked here.
    for (const QString &name : state().read(subscriptionNodeNamesProvider)) {
        // An own node the core lists among its nodes is picked as an own node only.
        const bool disabled = (!other.isNull() && name == other) || own.contains(name);
        list << QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("disabled"), disabled}};
    }
    return list;
}

// The slot is switched before the picker is requested, so it opens with the right nodes disabled.
// changed() is needed as well because both node lists depend on the slot.
void ProxyChainPageModel::openPicker(bool entry)
{
    if (forEntry != entry) {
        forEntry = entry;
        emit pickerChanged();
        emit changed();
    }
    emit pickerRequested();
}

// Repeats the rule behind the disabled flags at the moment of picking, as the other slot may have
// changed since the list was drawn. A refusal sends no pickerDone().
bool ProxyChainPageModel::pick(const QString &name)
{
    const QString other = otherNode();
    if (!other.isNull() && name == other) {
        sources.notify(AppLocalizations().entryExitSameNode());
        return false;
    }
    ProxyChainNotifier &notifier = chain();
    launch(QStringLiteral("proxy_chain pick"), forEntry ? notifier.setEntry(name) : notifier.setExit(name));
    emit pickerDone();
    return true;
}

// The slot comes from the argument and not from forEntry, so clearing does not depend on which
// picker was opened last.
void ProxyChainPageModel::clearSlot(bool entry)
{
    ProxyChainNotifier &notifier = chain();
    launch(QStringLiteral("proxy_chain clear"),
           entry ? notifier.setEntry(std::nullopt) : notifier.setExit(std::nullopt));
}

void ProxyChainPageModel::removeNode(const QString &name)
{
    launch(QStringLiteral("proxy_chain remove"), chain().removeNode(name));
}

void ProxyChainPageModel::discardLockedData()
{
    chain().discardLockedData();
    // The data often was empty already, so nothing else would take the banner away.
    refresh();
}

} // namespace vesk::account
