/*
 * Drives the override editor over two copies of a profile's override data: the stored one, read
 * through getProfileOverrideDataProvider, and the edited one in profileOverrideStateProvider.
 * setProfileId() starts a single delayed load(), which reads the profile file and fills the edited
 * copy; user actions then change that copy through update() and updateRules(), and store() writes
 * it back. dirty() compares the two copies and so decides whether saving is offered and whether
 * leaving needs a question. The model's coroutines hold a weak pointer to alive and check it after
 * their wait, before touching the model.
 */
#include "ui/views/overrides/override_profile_model.h"

#include "account/security/encrypted_profile_files.h"
#include "account/services/pipeline_parts.h"
#include "common/app_localizations.h"
#include "core/clash_setup_pipeline.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "state/notices.h"
#include "state/tray_state.h"

#include <QUrl>
#include <QVariantMap>

namespace vesk {

namespace {

const QUrl kRuleDialog(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/AddRuleDialog.qml"));
const QUrl kLeaveDialog(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/overrides/OverrideLeaveDialog.qml"));

Task<std::optional<models::Rule>> showRuleDialog(models::ClashConfigSnippet snippet, std::optional<models::Rule> rule)
{
    // The snippet crosses into QML as JSON text, the form RuleDialogModel::load() takes. For a new
    // rule ruleId and ruleValue are left out.
    QVariantMap properties{{QStringLiteral("snippet"), QString::fromStdString(snippet.toJson().dump())}};
    if (rule) {
        properties.insert(QStringLiteral("ruleId"), rule->id);
        properties.insert(QStringLiteral("ruleValue"), rule->value);
    }
    auto showing = notices::showCommonDialog(kRuleDialog, properties, true);
    const std::optional<QVariant> answer = co_await showing;
    if (!answer || !answer->isValid()) {
        co_return std::nullopt;
    }
    const QVariantMap map = answer->toMap();
    const QString id = map.value(QStringLiteral("id")).toString();
    // The id must not be empty, but for the value the key alone is enough. The keys are those
    // RuleDialogModel::submitForResult() writes.
    if (id.isEmpty() || !map.contains(QStringLiteral("value"))) {
        co_return std::nullopt;
    }
    co_return models::Rule{id, map.value(QStringLiteral("value")).toString()};
}

Task<LeaveChoice> showLeaveQuestion()
{
    auto showing = notices::showCommonDialog(kLeaveDialog, {}, true);
    const std::optional<QVariant> answer = co_await showing;
    const QString choice = answer ? answer->toString() : QString();
    if (choice == QStringLiteral("save")) {
        co_return LeaveChoice::save;
    }
    if (choice == QStringLiteral("discard")) {
        co_return LeaveChoice::discard;
    }
    // A dialog closed without an answer, or with an unknown one, counts as stay, so edits are
    // dropped on an explicit "discard" alone.
    co_return LeaveChoice::stay;
}

} // namespace

OverrideProfileModel::Hooks OverrideProfileModel::defaultHooks()
{
    return {
        [](QString profileId) -> Task<Json> {
            // Profiles are stored encrypted: read as the running configuration reads them.
            SetupPipelineHooks hooks = SetupPipelineHooks::defaults();
            account::PipelineParts parts;
            parts.profileIo = std::make_shared<account::EncryptedProfileFiles>();
            account::installPipelineParts(hooks, std::move(parts));
            ClashSetupPipeline pipeline(std::move(hooks));
            auto reading = pipeline.getProfileConfig(std::move(profileId));
            // Awaited here instead of handing the task on: the pipeline is a local of this
            // coroutine and has to live until the read has finished.
            co_return co_await reading;
        },
        showRuleDialog,
        showLeaveQuestion,
    };
}

OverrideProfileModel::OverrideProfileModel(QObject *parent) : OverrideProfileModel(nullptr, defaultHooks(), parent) {}

OverrideProfileModel::OverrideProfileModel(ProviderContainer *state, Hooks given, QObject *parent)
    : QObject(parent), container(state), hooks(std::move(given))
{
    ProviderContainer &c = providers();
    // Listening keeps the working state alive for as long as the page is open, and fresh for each opening.
    subscriptions.push_back(c.listen(profileOverrideStateProvider, [this] { emit changed(); }));
    subscriptions.push_back(c.listen(scriptStateProvider, [this] { emit changed(); }));
    // The working state belongs to the container, not to this object, so it may still hold another
    // opening's edits. Until load() fills it there is no overrideData: rules() is empty and
    // enabled() is false.
    c.read(profileOverrideStateProvider.notifier()).updateState([](const auto &) {
        return models::ProfileOverrideStateModel{};
    });
}

OverrideProfileModel::~OverrideProfileModel() = default;

ProviderContainer &OverrideProfileModel::providers() const
{
    return container ? *container : ProviderContainer::root();
}

void OverrideProfileModel::setProfileId(const QString &value)
{
    // An empty value equals the initial id and returns here without using up the one load. After
    // the first real id, later ones are ignored.
    if (loadStarted || value == id) {
        return;
    }
    id = value;
    loadStarted = true;
    emit profileIdChanged();
    // dirty() also depends on the stored copy, so a change to the profile made elsewhere has to
    // refresh the page too.
    storedSubscription.push_back(providers().listen(getProfileOverrideDataProvider(id), [this] { emit changed(); }));
    std::weak_ptr<int> weak = alive;
    singleShot(loadDelay, this, [this, weak, profile = id] {
        if (weak.expired()) {
            return;
        }
        launch(QStringLiteral("overrideProfile.load"), load(profile));
    });
}

Task<void> OverrideProfileModel::load(QString profileId)
{
    std::weak_ptr<int> weak = alive;
    // Checked before the read, so a profile without stored data fails at once and its file is not
    // opened.
    if (!stored()) {
        fail(AppLocalizations().loadFailed());
        co_return;
    }
    Json map;
    std::exception_ptr failure;
    try {
        auto reading = hooks.readProfileConfig(profileId);
        map = co_await reading;
    } catch (...) {
        // The error is kept and not reported here, because the model may be gone by now: fail()
        // touches members and has to wait for the check of weak below.
        failure = std::current_exception();
    }
    if (weak.expired()) {
        co_return;
    }
    if (failure) {
        fail(AppLocalizations().loadFailed() + QStringLiteral(": ") + describeError(failure));
        co_return;
    }
    models::ClashConfigSnippet snippet;
    // Anything but an object, such as null, leaves the snippet empty and is not a failure; an
    // object that does not parse as a snippet is one.
    if (map.is_object()) {
        auto read = models::ClashConfigSnippet::fromJson(map);
        if (!read) {
            fail(AppLocalizations().loadFailed() + QStringLiteral(": ") + read.error());
            co_return;
        }
        snippet = std::move(*read);
    }
    // The profile may have gone while its file was read.
    const std::optional<models::OverrideData> data = stored();
    if (!data) {
        fail(AppLocalizations().loadFailed());
        co_return;
    }
    // Both parts are set in one update, so listeners do not see a snippet without its override
    // data.
    update([&](models::ProfileOverrideStateModel &s) {
        s.snippet = snippet;
        s.overrideData = data;
    });
    // The status is a member of this object and not part of the provider's state, so the change
    // has to be announced by hand. Set last, it keeps dirty() false until the edited copy is
    // filled.
    currentStatus = Status::Ready;
    emit changed();
}

// Final for this model, since the load is not started twice. dirty() stays false in this state, so
// the page can be left without a question.
void OverrideProfileModel::fail(const QString &text)
{
    currentStatus = Status::Failed;
    error = text;
    emit changed();
}

std::optional<models::OverrideData> OverrideProfileModel::stored() const
{
    if (id.isEmpty()) {
        return std::nullopt;
    }
    return providers().read(getProfileOverrideDataProvider(id));
}

models::ProfileOverrideStateModel OverrideProfileModel::editing() const
{
    return providers().read(profileOverrideStateProvider);
}

void OverrideProfileModel::update(const std::function<void(models::ProfileOverrideStateModel &)> &change)
{
    // The change is applied to a copy that then replaces the state as a whole. The lambda captures
    // by reference, so it must run within this call.
    providers().read(profileOverrideStateProvider.notifier()).updateState([&](const auto &s) {
        models::ProfileOverrideStateModel next = s;
        change(next);
        return next;
    });
}

void OverrideProfileModel::updateRules(const std::function<QList<models::Rule>(const QList<models::Rule> &)> &change)
{
    update([&](models::ProfileOverrideStateModel &s) {
        // Before the load, or after a failed one, there is no data to edit and the change is
        // silently skipped.
        if (!s.overrideData) {
            return;
        }
        s.overrideData->rule =
            s.overrideData->rule.updateRules([&](const QList<models::Rule> &rules) { return change(rules); });
    });
}

bool OverrideProfileModel::scriptActive() const
{
    return providers().read(scriptStateProvider).realId().has_value();
}

bool OverrideProfileModel::enabled() const
{
    const auto data = editing().overrideData;
    return data && data->enable;
}

void OverrideProfileModel::setEnabled(bool value)
{
    update([&](models::ProfileOverrideStateModel &s) {
        if (s.overrideData) {
            s.overrideData->enable = value;
        }
    });
}

bool OverrideProfileModel::isOverrideType() const
{
    const auto data = editing().overrideData;
    return data && data->rule.type == models::OverrideRuleType::override;
}

QList<models::Rule> OverrideProfileModel::rules() const
{
    const auto data = editing().overrideData;
    return data ? data->rule.rules() : QList<models::Rule>{};
}

QVariantList OverrideProfileModel::rulesForView() const
{
    const models::ProfileOverrideStateModel s = editing();
    QVariantList out;
    for (const models::Rule &rule : rules()) {
        out << QVariantMap{{QStringLiteral("id"), rule.id},
                           {QStringLiteral("value"), rule.value},
                           {QStringLiteral("selected"), s.selectedRules.contains(rule.id)}};
    }
    return out;
}

bool OverrideProfileModel::allSelected() const
{
    const models::TextSet selected = editing().selectedRules;
    // Looks up each listed rule instead of comparing counts: the selection may hold ids that are
    // not in the current list.
    for (const models::Rule &rule : rules()) {
        if (!selected.contains(rule.id)) {
            return false;
        }
    }
    return true;
}

bool OverrideProfileModel::dirty() const
{
    const auto edited = editing().overrideData;
    const auto saved = stored();
    // Compared by value, so undoing an edit cleans the state again: switching enabled off and back
    // on leaves nothing to save. If the profile has gone, saved is empty and the result is false.
    return currentStatus == Status::Ready && edited && saved && *edited != *saved;
}

QStringList OverrideProfileModel::appBarActions() const
{
    const int selected = selectedCount();
    if (selected == 0) {
        return dirty() ? QStringList{QStringLiteral("save")} : QStringList{};
    }
    if (selected == 1) {
        return {QStringLiteral("edit"), QStringLiteral("delete")};
    }
    return {QStringLiteral("delete")};
}

QStringList OverrideProfileModel::headerActions() const
{
    if (selectedCount() > 0) {
        return {QStringLiteral("selectAll")};
    }
    return {QStringLiteral("type"), QStringLiteral("add")};
}

QString OverrideProfileModel::emptyState() const
{
    if (ruleCount() > 0) {
        return {};
    }
    return isOverrideType() ? QStringLiteral("getOriginRules") : QStringLiteral("noData");
}

void OverrideProfileModel::toggleType()
{
    update([](models::ProfileOverrideStateModel &s) {
        if (s.overrideData) {
            // The selection is not touched here, though its ids belong to the list shown before
            // the switch; headerActions() offers "type" only while nothing is selected.
            auto &type = s.overrideData->rule.type;
            type = type == models::OverrideRuleType::override ? models::OverrideRuleType::added
                                                              : models::OverrideRuleType::override;
        }
    });
}

void OverrideProfileModel::toggleSelected(const QString &ruleId)
{
    update([&](models::ProfileOverrideStateModel &s) {
        if (s.selectedRules.contains(ruleId)) {
            s.selectedRules.remove(ruleId);
        } else {
            s.selectedRules.insert(ruleId);
        }
    });
}

void OverrideProfileModel::selectAllOrNone()
{
    // Read before the update, which empties the selection. With rules a and b and only a selected,
    // clear is false and both become selected; the next call finds both and clears them.
    const bool clear = allSelected();
    const QList<models::Rule> list = rules();
    update([&](models::ProfileOverrideStateModel &s) {
        // Starting from an empty set also drops ids that are no longer in the list.
        s.selectedRules = {};
        if (!clear) {
            for (const models::Rule &rule : list) {
                s.selectedRules.insert(rule.id);
            }
        }
    });
}

void OverrideProfileModel::clearSelection()
{
    update([](models::ProfileOverrideStateModel &s) { s.selectedRules = {}; });
}

void OverrideProfileModel::takeOriginalRules()
{
    update([](models::ProfileOverrideStateModel &s) {
        if (s.overrideData) {
            // Replaces the whole override list, whichever type is active. Without a snippet the
            // list becomes empty.
            s.overrideData->rule.overrideRules = s.snippet ? s.snippet->rule : QList<models::Rule>{};
        }
    });
}

void OverrideProfileModel::moveRule(int from, int to)
{
    updateRules([&](const QList<models::Rule> &list) {
        // to names a slot, not a row, so it may equal the list's size, which means the end. A bad
        // index returns the list unchanged.
        if (from < 0 || from >= list.size() || to < 0 || to > list.size()) {
            return list;
        }
        QList<models::Rule> out = list;
        const models::Rule moved = out.takeAt(from);
        // Taking the rule out shifts the later slots down by one. Moving row 0 of a, b, c, d to
        // slot 3 leaves b, c, d and inserts at 2, giving b, c, a, d.
        out.insert(from < to ? to - 1 : to, moved);
        return out;
    });
}

void OverrideProfileModel::add()
{
    launch(QStringLiteral("overrideProfile.add"), addOrUpdate(std::nullopt));
}

void OverrideProfileModel::editSelected()
{
    const models::TextSet selected = editing().selectedRules;
    if (selected.size() != 1) {
        return;
    }
    // The selection holds ids only, so the rule is looked up in the current list; an id that is
    // not in it opens no dialog.
    for (const models::Rule &rule : rules()) {
        if (selected.contains(rule.id)) {
            launch(QStringLiteral("overrideProfile.edit"), addOrUpdate(rule));
            return;
        }
    }
}

void OverrideProfileModel::deleteSelected()
{
    launch(QStringLiteral("overrideProfile.delete"), askAndDelete());
}

void OverrideProfileModel::save()
{
    launch(QStringLiteral("overrideProfile.save"), askAndSave());
}

bool OverrideProfileModel::requestLeave()
{
    // Also true of a page that is still loading or has failed, which may therefore close at once.
    if (!dirty()) {
        return true;
    }
    // A second back request while the question is open must not open another dialog; it just gets
    // false again.
    if (!asking) {
        launch(QStringLiteral("overrideProfile.leave"), askAndLeave());
    }
    return false;
}

Task<void> OverrideProfileModel::addOrUpdate(std::optional<models::Rule> rule)
{
    const models::ProfileOverrideStateModel current = editing();
    // The dialog offers its choices from the snippet, and the result needs a list to go into, so
    // nothing is shown before the load has finished.
    if (!current.snippet || !current.overrideData) {
        co_return;
    }
    std::weak_ptr<int> weak = alive;
    auto showing = hooks.ruleDialog(*current.snippet, rule);
    const std::optional<models::Rule> chosen = co_await showing;
    if (weak.expired() || !chosen) {
        co_return;
    }
    // Works on the list as it is after the dialog closed, so edits made meanwhile are kept. A
    // known id is replaced in place; an unknown one, such as a new rule's, goes to the front.
    updateRules([&](const QList<models::Rule> &list) {
        QList<models::Rule> out = list;
        for (models::Rule &r : out) {
            if (r.id == chosen->id) {
                r = *chosen;
                return out;
            }
        }
        out.prepend(*chosen);
        return out;
    });
}

Task<void> OverrideProfileModel::askAndDelete()
{
    AppLocalizations texts;
    std::weak_ptr<int> weak = alive;
    auto question = notices::showMessage(texts.deleteMultipTip(texts.rule()), texts.tip());
    const std::optional<bool> answer = co_await question;
    // answer is an optional bool: both a refusal and a dialog closed without an answer stop here.
    if (weak.expired() || answer != true) {
        co_return;
    }
    // Read after the answer, so the rules deleted are those selected at the time of confirming.
    const models::TextSet selected = editing().selectedRules;
    updateRules([&](const QList<models::Rule> &list) {
        QList<models::Rule> out;
        for (const models::Rule &rule : list) {
            if (!selected.contains(rule.id)) {
                out << rule;
            }
        }
        return out;
    });
    // Without this the deleted ids would still count in selectedCount(), and the page would keep
    // offering "delete" for rules that are gone.
    clearSelection();
}

Task<void> OverrideProfileModel::askAndSave()
{
    AppLocalizations texts;
    std::weak_ptr<int> weak = alive;
    auto question = notices::showMessage(texts.saveTip(), std::nullopt, texts.save());
    const std::optional<bool> answer = co_await question;
    if (weak.expired() || answer != true) {
        co_return;
    }
    store();
}

Task<void> OverrideProfileModel::askAndLeave()
{
    std::weak_ptr<int> weak = alive;
    asking = true;
    auto question = hooks.leaveQuestion();
    const LeaveChoice choice = co_await question;
    if (weak.expired()) {
        co_return;
    }
    // Reset before the choice is looked at, so that after "stay" the next back request can ask
    // again.
    asking = false;
    if (choice == LeaveChoice::stay) {
        co_return;
    }
    if (choice == LeaveChoice::save) {
        // Saving comes before leaveAccepted(), since the page may close on that signal. A discard
        // writes nothing; the edits left in the working state go when the next editor is
        // constructed.
        store();
    }
    emit leaveAccepted();
}

void OverrideProfileModel::store()
{
    const std::optional<models::OverrideData> edited = editing().overrideData;
    if (!edited || id.isEmpty()) {
        return;
    }
    // Starts from the profile as it is now and swaps its override data alone, so other fields
    // changed while the editor was open survive.
    providers().read(profilesProvider.notifier()).updateProfile(id, [&](const models::Profile &profile) {
        models::Profile next = profile;
        next.overrideData = *edited;
        return next;
    });
    // With no controller the profile is still updated; only the request for a rebuild is left out.
    if (AppControllerInterface *controller = globalState().appController()) {
        controller->setupClashConfigDebounce();
    }
    emit changed();
}

} // namespace vesk
