#pragma once

// The route line strip of the proxies page and its picker: the default route or one of the remote configuration's
// node lines, whose hosts are never shown in full.

#include "runtime/task.h"
#include "state/node_line.h"
#include "state/provider_container.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// An IP address keeps its first number or group, a domain its first character and its last label:
// "1.***", "2001:***", "e***.com"; a host without a dot after its first character ends at "***".
QString maskNodeLineHost(const NodeLine &line);

struct NodeLineSources {
    // The lines the remote configuration offers now.
    std::function<QList<NodeLine>()> lines;
    // A snack bar.
    std::function<void(const QString &)> notify;

    static NodeLineSources standard();
};

class NodeLineModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Without any line the strip takes no space.
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY changed)
    // The sheet's options: the lines read when it opened, as {name, masked, host}.
    Q_PROPERTY(QVariantList sheetLines READ sheetLines NOTIFY sheetChanged)
    // The host of the selected line, empty for the default route.
    Q_PROPERTY(QString groupValue READ groupValue NOTIFY changed)

public:
    explicit NodeLineModel(QObject *parent = nullptr);
    NodeLineModel(ProviderContainer *state, NodeLineSources sources, QObject *parent = nullptr);
    ~NodeLineModel() override;

    bool available() const { return !sources.lines().isEmpty(); }
    bool hasSelection() const { return selected().has_value(); }
    QString selectionText() const;
    QVariantList sheetLines() const;
    QString groupValue() const;

    // Reconciles the selection with the offered lines, then asks the page to show the sheet.
    Q_INVOKABLE void open();
    // index into sheetLines; -1 for the default route.
    Q_INVOKABLE void pick(int index);

    Task<void> runOpen();
    Task<void> runPick(std::optional<NodeLine> line);
    const QList<NodeLine> &offered() const { return shownLines; }

signals:
    void changed();
    void sheetChanged();
    void sheetRequested();
    void sheetDone();

private:
    ProviderContainer &state() const;
    std::optional<NodeLine> selected() const;

    ProviderContainer *container = nullptr;
    NodeLineSources sources;
    QList<NodeLine> shownLines;
    ProviderSubscription watch;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk
