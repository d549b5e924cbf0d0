/*
 * Keeps the per-app routing page in step with the shared state and sends its edits back there.
 * Rules and proxy groups are read from the state and turned into sorted rows, each marked stale
 * when its target is no longer known. An edit never touches the rows: it goes to the rules'
 * notifier, and the listener set up in the constructor rebuilds the list when the rules change.
 * The free functions hold the checks for names and targets, so the dialog, the outbound sheet and
 * the edits follow the same rules.
 */
#include "ui/views/config/app_routing/app_routing_model.h"

#include "account/features/proxy_chain/proxy_chain_notifier.h"
#include "common/app_localizations.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/global_state.h"

#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace vesk {

namespace {

bool hasSurroundingBlanks(const QString &text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

} // namespace

// Of these targets only DIRECT and REJECT are offered in the sheet. The others are listed so that
// a rule already using them is not called stale and a node of the same name is not offered.
const QStringList &appRoutingBuiltinTargets()
{
    static const QStringList targets{QStringLiteral("DIRECT"),      QStringLiteral("REJECT"),
                                     QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),
                                     QStringLiteral("COMPATIBLE"),  QStringLiteral("GLOBAL")};
    return targets;
}

bool isStaleAppRoutingTarget(const QString &target, const QList<models::Group> &groups)
{
    if (groups.isEmpty() || appRoutingBuiltinTargets().contains(target))
        return false;
    // A target is known if it names a group or a member of one. This is wider than the list of
    // offered nodes: a member whose name has a comma is not offered, but it still counts as known.
    for (const models::Group &group : groups) {
        if (group.name == target)
            return false;
        if (std::ranges::any_of(group.all, [&](const models::Proxy &proxy) { return proxy.name == target; }))
            return false;
    }
    return true;
}

AppRoutingOutboundOptions appRoutingOutboundOptions(const QList<models::Group> &groups)
{
    AppRoutingOutboundOptions options;
    // The names of all groups are gathered before any member is looked at, because a group can
    // list another group that comes later. If the first group lists B and B is itself a group, B
    // must not show up among the nodes as well.
    QSet<QString> groupNames;
    for (const models::Group &group : groups) {
        groupNames.insert(group.name);
        if (!options.outbounds.contains(group.name))
            options.outbounds << group.name;
    }
    // The check matters when a group itself carries one of these names, which would otherwise be
    // listed twice.
    for (const QString &builtin : {QStringLiteral("DIRECT"), QStringLiteral("REJECT")}) {
        if (!options.outbounds.contains(builtin))
            options.outbounds << builtin;
    }
    QSet<QString> taken;
    for (const models::Group &group : groups) {
        for (const models::Proxy &proxy : group.all) {
            const QString &name = proxy.name;
            if (name.isEmpty() || name.contains(u',') || hasSurroundingBlanks(name) || groupNames.contains(name) ||
                appRoutingBuiltinTargets().contains(name) || taken.contains(name))
                continue;
            taken.insert(name);
            options.nodes << proxy;
        }
    }
    return options;
}

// The first problem found is the one reported. Blanks alone give empty, "a, " gives comma and "a "
// gives blanks. Blanks inside a name are accepted, so "my app" passes.
ProcessNameProblem checkProcessName(const QString &text)
{
    if (text.trimmed().isEmpty())
        return ProcessNameProblem::empty;
    if (text.contains(u','))
        return ProcessNameProblem::comma;
    if (hasSurroundingBlanks(text))
        return ProcessNameProblem::blanks;
    return ProcessNameProblem::none;
}

AppRoutingModel::AppRoutingModel(QObject *parent) : AppRoutingModel(nullptr, {}, parent) {}

AppRoutingModel::AppRoutingModel(ProviderContainer *given, std::function<void(models::Mode)> change, QObject *parent)
    : QAbstractListModel(parent), container(given), changeMode(std::move(change))
{
    // With no function given, the mode is changed through the controller looked up at the time of
    // the call. While there is no controller, the request does nothing.
    if (!changeMode) {
        changeMode = [](models::Mode mode) {
            if (AppControllerInterface *controller = globalState().appController())
                controller->changeMode(mode);
        };
    }
    subscriptions.push_back(state().listen(appRoutingRulesProvider, [this] { rebuild(); }));
    subscriptions.push_back(state().listen(groupsProvider, [this] { rebuild(); }));
    // Only the mode is watched, so other changes to the configuration do not reach this listener.
    // The rows do not depend on the mode, so the signal alone refreshes the banner and the list is
    // not reset.
    subscriptions.push_back(
        state().listen(patchClashConfigProvider.select([](const models::ClashConfig &config) { return config.mode; }),
                       [this] { emit changed(); }));
    // Some targets are shown in the language shown.
    connect(new AppLocalizations(this), &AppLocalizations::localeChanged, this, &AppRoutingModel::rebuild);
    rebuild();
}

AppRoutingModel::~AppRoutingModel() = default;

ProviderContainer &AppRoutingModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

// The new rows are complete before the reset begins, so a view never sees a half-built list. The
// signal comes last because count and the banner are read again in response to it.
void AppRoutingModel::rebuild()
{
    const models::TextMap &rules = state().read(appRoutingRulesProvider);
    const QList<models::Group> &groups = state().read(groupsProvider);
    std::vector<Row> next;
    for (const auto &[process, target] : rules)
        next.push_back({process, target, isStaleAppRoutingTarget(target, groups)});
    // Ordinal order of the texts: upper case before lower case, as the core's rule list is built.
    std::ranges::sort(next, [](const Row &a, const Row &b) { return a.process < b.process; });
    beginResetModel();
    rows = std::move(next);
    endResetModel();
    emit changed();
}

int AppRoutingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant AppRoutingModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= rows.size())
        return {};
    const Row &row = rows[std::size_t(index.row())];
    switch (role) {
    case ProcessRole:
        return row.process;
    case TargetRole:
        return row.target;
    // The shown name is worked out at each read and not stored in the row, while TargetRole keeps
    // giving the text the rule really holds.
    case ShownTargetRole:
        return account::proxy_chain::shownNodeName(row.target);
    case StaleRole:
        return row.stale;
    default:
        return {};
    }
}

QHash<int, QByteArray> AppRoutingModel::roleNames() const
{
    return {
        {ProcessRole, "processName"}, {TargetRole, "target"}, {ShownTargetRole, "shownTarget"}, {StaleRole, "stale"}};
}

bool AppRoutingModel::showModeBanner() const
{
    return state().read(patchClashConfigProvider).mode != models::Mode::rule;
}

// Any mode other than rule and global is described with the text for direct.
QString AppRoutingModel::modeBannerText() const
{
    const AppLocalizations texts;
    const models::Mode mode = state().read(patchClashConfigProvider).mode;
    if (mode == models::Mode::rule)
        return {};
    return texts.appRoutingRuleModeOnly(mode == models::Mode::global ? texts.global() : texts.direct());
}

QStringList AppRoutingModel::processNames() const
{
    QStringList names;
    for (const Row &row : rows)
        names << row.process;
    return names;
}

bool AppRoutingModel::isValidProcessName(const QString &text) const
{
    return checkProcessName(text) == ProcessNameProblem::none;
}

// Trimming comes first, so only an empty text or a comma can still be refused: " curl " gives
// "curl" and "a,b" gives an empty string.
QString AppRoutingModel::processNameFromDialog(const QString &typed) const
{
    const QString name = typed.trimmed();
    return isValidProcessName(name) ? name : QString();
}

// The group section always has its header, while the node section appears only when there are
// nodes. In each row name is the target as the rules store it and shownName is for display only.
// Only node rows carry a type.
QVariantList AppRoutingModel::outboundRows() const
{
    const AppLocalizations texts;
    const AppRoutingOutboundOptions options = appRoutingOutboundOptions(state().read(groupsProvider));
    QVariantList out;
    out << QVariantMap{{QStringLiteral("section"), true}, {QStringLiteral("title"), texts.proxyGroup()}};
    for (const QString &name : options.outbounds)
        out << QVariantMap{{QStringLiteral("section"), false},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("shownName"), account::proxy_chain::shownNodeName(name)}};
    if (!options.nodes.isEmpty()) {
        out << QVariantMap{{QStringLiteral("section"), true}, {QStringLiteral("title"), texts.appRoutingNodes()}};
        for (const models::Proxy &node : options.nodes)
            out << QVariantMap{{QStringLiteral("section"), false},
                               {QStringLiteral("name"), node.name},
                               {QStringLiteral("shownName"), account::proxy_chain::shownNodeName(node.name)},
                               {QStringLiteral("type"), node.type}};
    }
    return out;
}

double AppRoutingModel::sheetHeightFraction() const
{
    // This uses the same filter as outboundRows(), so groups whose members are all left out give
    // the lower height.
    return appRoutingOutboundOptions(state().read(groupsProvider)).nodes.isEmpty() ? 0.5 : 0.8;
}

// True means that the change was handed to the notifier. The rows follow through the rules
// listener, not from here.
bool AppRoutingModel::setTarget(const QString &processName, const QString &target)
{
    if (target.isEmpty())
        return false;
    // Entries stored before names were checked can still be re-pointed or removed; new ones must be valid.
    if (!isValidProcessName(processName) && !state().read(appRoutingRulesProvider).contains(processName))
        return false;
    state().read(appRoutingRulesProvider.notifier()).setRule(processName, target);
    return true;
}

// The name is not checked, so entries with names that would be refused today can still be removed.
// No value in place of a target stands for removal.
void AppRoutingModel::remove(const QString &processName)
{
    state().read(appRoutingRulesProvider.notifier()).setRule(processName, std::nullopt);
}

void AppRoutingModel::switchToRuleMode()
{
    changeMode(models::Mode::rule);
}

} // namespace vesk
