/*
 * Backs the node line picker: open() reads the offered lines, reconciles the stored selection with
 * them and then asks for the sheet, and pick() stores the choice. The selection lives in
 * nodeLineProvider and is read from there on each call, while shownLines keeps the list that the
 * sheet's indexes refer to. Both actions run as coroutines that may outlive the model.
 */
#include "ui/views/node_line_sheet/node_line_model.h"

#include "account/config/board_config.h"
#include "common/app_localizations.h"
#include "common/utils.h"
#include "runtime/launch.h"
#include "state/notices.h"

#include <QVariantMap>

namespace vesk {

QString maskNodeLineHost(const NodeLine &line)
{
    const QString &host = line.host;
    if (isIpLiteral(host)) {
        const QChar separator = host.contains(u':') ? u':' : u'.';
        return host.section(separator, 0, 0) + separator + QStringLiteral("***");
    }
    if (host.isEmpty())
        return QStringLiteral("***");
    const qsizetype dot = host.lastIndexOf(u'.');
    QString masked = host.left(1) + QStringLiteral("***");
    // "a.b.org" gives "a***.org". With no dot, or one only at the very start, nothing follows the
    // stars: "localhost" gives "l***".
    if (dot >= 1)
        masked += host.mid(dot);
    return masked;
}

NodeLineSources NodeLineSources::standard()
{
    NodeLineSources sources;
    sources.lines = [] { return account::BoardConfig::nodeLines(); };
    sources.notify = [](const QString &text) { notices::showNotifier(text); };
    return sources;
}

NodeLineModel::NodeLineModel(QObject *parent) : NodeLineModel(nullptr, {}, parent) {}

NodeLineModel::NodeLineModel(ProviderContainer *given, NodeLineSources supplied, QObject *parent)
    : QObject(parent), container(given), sources(std::move(supplied))
{
    // available() and runOpen() call the sources without a check, so hooks left empty, as by the
    // default constructor, must be filled first.
    fillMissingHooks(sources, NodeLineSources::standard(), &NodeLineSources::lines, &NodeLineSources::notify);
    watch = state().listen(nodeLineProvider, [this] { emit changed(); });
}

NodeLineModel::~NodeLineModel() = default;

ProviderContainer &NodeLineModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

std::optional<NodeLine> NodeLineModel::selected() const
{
    return state().read(nodeLineProvider);
}

QString NodeLineModel::selectionText() const
{
    const std::optional<NodeLine> line = selected();
    return line ? line->name : AppLocalizations().nodeLineDefault();
}

QString NodeLineModel::groupValue() const
{
    const std::optional<NodeLine> line = selected();
    return line ? line->host : QString();
}

QVariantList NodeLineModel::sheetLines() const
{
    QVariantList out;
    for (const NodeLine &line : shownLines) {
        out << QVariantMap{{QStringLiteral("name"), line.name},
                           {QStringLiteral("masked"), maskNodeLineHost(line)},
                           {QStringLiteral("host"), line.host}};
    }
    return out;
}

void NodeLineModel::open()
{
    launch(QStringLiteral("node line: open"), runOpen());
}

Task<void> NodeLineModel::runOpen()
{
    const std::weak_ptr<int> weak = alive;
    QList<NodeLine> lines = sources.lines();
    co_await state().read(nodeLineProvider.notifier()).reconcile(lines);
    // The model may be destroyed during the wait, so its members are touched only while alive
    // still exists.
    if (weak.expired())
        co_return;
    // Replaced before sheetRequested goes out, so the sheet opens on the new lines.
    shownLines = std::move(lines);
    emit sheetChanged();
    emit changed();
    emit sheetRequested();
}

void NodeLineModel::pick(int index)
{
    std::optional<NodeLine> line;
    // With three lines, 0 to 2 pick a line, -1 leaves the value empty for the default route, and 3
    // is ignored.
    if (index >= 0 && index < shownLines.size())
        line = shownLines[index];
    else if (index != -1)
        return;
    launch(QStringLiteral("node line: pick"), runPick(std::move(line)));
}

Task<void> NodeLineModel::runPick(std::optional<NodeLine> line)
{
    const std::weak_ptr<int> weak = alive;
    // Compared before select() replaces the selection; afterwards the two would match and no
    // notice would appear.
    const bool differs = line != selected();
    co_await state().read(nodeLineProvider.notifier()).select(line);
    if (weak.expired())
        co_return;
    emit sheetDone();
    if (differs) {
        const AppLocalizations texts;
        sources.notify(texts.nodeLineSwitched(line ? line->name : texts.nodeLineDefault()));
    }
}

} // namespace vesk
