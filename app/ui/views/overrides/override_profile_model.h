#pragma once

// The profile override editor as a view model: loads the profile's routing snippet and stored override, keeps the
// edited copy in the editor's working state, and saves it back into the profile on request. Leaving with unsaved
// edits asks first; only an explicit discard drops them: a cancel that closed the page anyway threw away edits the
// user had just chosen not to lose. A profile file that cannot be read, or a profile that is gone, shows why instead
// of leaving the page on its progress indicator for good.

#include "models/clash_config.h"
#include "models/profile.h"
#include "models/selector.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

// What the leave question answered.
enum class LeaveChoice { save, discard, stay };

class OverrideProfileModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString profileId READ profileId WRITE setProfileId NOTIFY profileIdChanged)
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool scriptActive READ scriptActive NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool isOverrideType READ isOverrideType NOTIFY changed)
    // The type switch's icon: an edit-document glyph for the override type, a note-add glyph for the added one.
    Q_PROPERTY(QString typeGlyph READ typeGlyph NOTIFY changed)
    Q_PROPERTY(QVariantList rules READ rulesForView NOTIFY changed)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    // The app bar's actions, in order: "save" (only with unsaved edits and nothing selected), "edit" (exactly one
    // rule selected), "delete" (one or more selected).
    Q_PROPERTY(QStringList appBarActions READ appBarActions NOTIFY changed)
    // The rule header's actions: "type" and "add" outside edit mode, "selectAll" in it.
    Q_PROPERTY(QStringList headerActions READ headerActions NOTIFY changed)
    // What stands in for an empty list: "noData" for added rules, "getOriginRules" for replacing ones; empty while
    // there are rules.
    Q_PROPERTY(QString emptyState READ emptyState NOTIFY changed)

public:
    enum class Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    static constexpr std::chrono::milliseconds loadDelay{300};

    // The profile file as a map (an empty map when there is none); throws when it cannot be read.
    using ReadProfileConfig = std::function<Task<Json>(QString profileId)>;
    // Shows the rule dialog with the snippet and the rule to edit; the rule it closes with, or none.
    using RuleDialog = std::function<Task<std::optional<models::Rule>>(models::ClashConfigSnippet snippet,
                                                                       std::optional<models::Rule> rule)>;
    // The question before leaving with unsaved edits.
    using LeaveQuestion = std::function<Task<LeaveChoice>()>;
    struct Hooks {
        ReadProfileConfig readProfileConfig;
        RuleDialog ruleDialog;
        LeaveQuestion leaveQuestion;
    };
    // The product's: the setup pipeline's reader, the rule dialog and the leave dialog through GlobalState.
    static Hooks defaultHooks();

    explicit OverrideProfileModel(QObject *parent = nullptr);
    OverrideProfileModel(ProviderContainer *state, Hooks hooks, QObject *parent = nullptr);
    ~OverrideProfileModel() override;

    QString profileId() const { return id; }
    // Starts loading that profile's override, once, 300 ms later.
    void setProfileId(const QString &value);

    Status status() const { return currentStatus; }
    QString errorText() const { return error; }
    bool scriptActive() const;
    bool enabled() const;
    void setEnabled(bool value);
    bool isOverrideType() const;
    QString typeGlyph() const { return isOverrideType() ? QStringLiteral("\uF21A") : QStringLiteral("\uF39C"); }
    // The list in force, in order.
    QList<models::Rule> rules() const;
    QVariantList rulesForView() const;
    int ruleCount() const { return int(rules().size()); }
    int selectedCount() const { return int(editing().selectedRules.size()); }
    // True also for an empty list.
    bool allSelected() const;
    // The edited data differs from the stored data.
    bool dirty() const;
    models::ProfileOverrideStateModel editing() const;
    QStringList appBarActions() const;
    QStringList headerActions() const;
    QString emptyState() const;

    // Switches between replacing the profile's rules and adding to them; both lists are kept.
    Q_INVOKABLE void toggleType();
    Q_INVOKABLE void toggleSelected(const QString &ruleId);
    // The select-all button: clears the selection when everything is selected, else selects everything.
    Q_INVOKABLE void selectAllOrNone();
    Q_INVOKABLE void clearSelection();
    // The profile's own rules become the replacing list.
    Q_INVOKABLE void takeOriginalRules();
    // A drop of the row from index `from` at index `to` (the slot before which it was dropped).
    Q_INVOKABLE void moveRule(int from, int to);

    // The app-bar and header actions; each runs on its own and reports through the dialogs.
    Q_INVOKABLE void add();
    Q_INVOKABLE void editSelected();
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void save();
    // A back request: true when the page may close at once; otherwise the question is asked and leaveAccepted()
    // follows when the page should close.
    Q_INVOKABLE bool requestLeave();

    Task<void> addOrUpdate(std::optional<models::Rule> rule);
    Task<void> askAndDelete();
    Task<void> askAndSave();
    Task<void> askAndLeave();
    // Stores the edited data into the profile and asks for a rebuild of the running configuration.
    void store();

signals:
    void profileIdChanged();
    void changed();
    void leaveAccepted();

private:
    ProviderContainer &providers() const;
    Task<void> load(QString profileId);
    std::optional<models::OverrideData> stored() const;
    void update(const std::function<void(models::ProfileOverrideStateModel &)> &change);
    void updateRules(const std::function<QList<models::Rule>(const QList<models::Rule> &)> &change);
    void fail(const QString &text);

    ProviderContainer *container = nullptr;
    Hooks hooks;
    QString id;
    bool loadStarted = false;
    Status currentStatus = Status::Loading;
    QString error;
    bool asking = false;
    std::vector<ProviderSubscription> subscriptions;
    std::vector<ProviderSubscription> storedSubscription;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk
