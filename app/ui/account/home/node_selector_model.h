#pragma once

#include "models/common.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace vesk::account {

// What the card shows for a set of groups, the user's choices and the mode: the current group's name for a
// URL-test group, else its node; none when the chosen group has no nodes.
std::optional<QString> nodeSelectorValue(const QList<models::Group> &groups, models::Mode mode,
                                         const models::TextMap &selected);

// What the node card calls; the defaults are the client's latency service, subscription import and core.
struct NodeSelectorPorts {
    std::function<void(QObject *owner, ProviderContainer &state)> attachLatency;
    std::function<void(QObject *owner)> detachLatency;
    std::function<Task<bool>(bool force)> testCurrentGroup;
    std::function<Task<bool>()> ensureCoreRunning;
    std::function<Task<bool>(QString url)> importSubscription;

    static NodeSelectorPorts standard(ProviderContainer &state);
};

// The account home's card for the node traffic goes through. While nodes are on their way it waits instead of
// reporting none: for 15 s after the card appears when nothing was imported yet, and for 60 s after an import
// that left no groups, so that a profile being applied is not announced as empty. A tap opens the nodes in a
// sheet that closes again once a node is picked.
class NodeSelectorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "waiting", "empty" or "node".
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    Q_PROPERTY(QString value READ value NOTIFY changed FINAL)
    Q_PROPERTY(bool importing READ importing NOTIFY changed FINAL)
    // The sheet's actions in progress: "Update Nodes" while an import runs, "Test Latency" while its test runs;
    // each control is disabled and shows a progress ring meanwhile.
    Q_PROPERTY(bool updating READ updating NOTIFY changed FINAL)
    Q_PROPERTY(bool testing READ testing NOTIFY changed FINAL)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged FINAL)

public:
    static constexpr std::chrono::seconds kStartGrace{15};
    static constexpr std::chrono::seconds kImportGrace{60};
    // A pressed action shows its progress at least this long: an import or a test that ends at once would
    // otherwise flash a ring too short to see, and the press would seem to have done nothing.
    static constexpr std::chrono::milliseconds kMinProgress{1000};

    explicit NodeSelectorModel(QObject *parent = nullptr);
    NodeSelectorModel(ProviderContainer *state, NodeSelectorPorts ports, QObject *parent = nullptr);
    ~NodeSelectorModel() override;

    QString view() const;
    QString value() const;
    bool importing() const;
    bool updating() const { return importing() || updateHeld; }
    bool testing() const { return latencyRuns > 0 || testHeld; }
    bool sheetOpen() const { return sheet; }

    // After the card's first frame: hands the card to the latency service.
    Q_INVOKABLE void start();
    // The card's tap (in every state) and the sheet's end by any means.
    Q_INVOKABLE void open();
    Q_INVOKABLE void sheetClosed();
    // The sheet's actions.
    Q_INVOKABLE void updateNodes();
    Q_INVOKABLE void testLatency();
    Task<void> testLatencyNow();

signals:
    void changed();
    void sheetChanged();
    // The sheet's own close, after a node was picked in it.
    void closeSheet();

private:
    bool waiting() const;
    void importFinished(const std::optional<QDateTime> &previous, const std::optional<QDateTime> &next);

    ProviderContainer *container;
    NodeSelectorPorts ports;
    std::vector<ProviderSubscription> watches;
    ProviderSubscription selectionWatch;
    Timer startTimer;
    Timer importTimer;
    Timer updateHold;
    Timer testHold;
    bool updateHeld = false;
    bool testHeld = false;
    int latencyRuns = 0;
    bool startGraceOver = false;
    bool importGrace = false;
    bool sheet = false;
    bool started = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
