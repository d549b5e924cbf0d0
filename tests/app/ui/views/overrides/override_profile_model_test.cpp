/*
 * Tests the editor for a profile's rule override, from the delayed load through edits to saving or
 * leaving. The fixture replaces the file read, the rule dialog and the question on leaving with
 * hooks that record their calls and give answers set by the test. Edits live in a working copy,
 * which is dirty while it differs from the stored data; store writes it back to the profile and
 * requests a rebuild, counted in controller.setups. Time moves on a virtual clock, so a test has
 * to advance it past loadDelay and settle before it expects loaded data. Stored data is put in
 * place before the model is opened.
 */
#include "ui/views/overrides/override_profile_model.h"

#include "app/ui/views/settings/view_fixture.h"
#include "state/config_providers.h"
#include "state/tray_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk {
namespace {

using models::Rule;

// Ids are given by hand, so tests can select rules by id and compare whole rules, not just their
// values.
Rule rule(const char *id, const char *value)
{
    return Rule{QString::fromLatin1(id), QString::fromLatin1(value)};
}

// A profile "p1" whose file holds two groups and two rules, with an override the tests set.
class OverrideEditor : public test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        updateConfig([](models::Config &config) { config.profiles = {test::profile(QStringLiteral("p1"))}; });
        file = Json::parse(R"({"proxy-groups":[{"name":"Proxy","type":"select","proxies":["a"]}],
                               "rules":["DOMAIN,a.com,Proxy","MATCH,DIRECT"]})");
    }

    // Replaces just the override inside a copy of the profile, so its other fields stay as they
    // were. Call it before open, since the model starts its edits from what is stored.
    void storeOverride(const models::OverrideData &data)
    {
        notifier(profilesProvider).updateProfile(QStringLiteral("p1"), [&](const models::Profile &p) {
            models::Profile next = p;
            next.overrideData = data;
            return next;
        });
    }
    // Reads back through the provider, so a check sees what was saved and not the model's unsaved
    // working copy. The value() call needs profile p1 to exist.
    models::OverrideData storedOverride()
    {
        return c.read(getProfileOverrideDataProvider(QStringLiteral("p1"))).value();
    }

    // Sets the hooks and the signal connection before setProfileId, because that call starts the
    // load. The hooks capture the fixture, so the model has to be destroyed first, which holds for
    // a local in a test body.
    std::unique_ptr<OverrideProfileModel> open(const QString &id = QStringLiteral("p1"))
    {
        OverrideProfileModel::Hooks hooks;
        // The id is taken by value, so the coroutine keeps its own copy. The read is recorded
        // before a failure is thrown, so failed attempts show up in reads too.
        hooks.readProfileConfig = [this](QString profileId) -> Task<Json> {
            reads << profileId;
            if (readFails)
                throw std::runtime_error("permission denied");
            co_return file;
        };
        // Keeps what the dialog was given, the snippet and the rule to edit, so a test can check
        // both. An empty edited rule means that a new one is being added.
        hooks.ruleDialog = [this](models::ClashConfigSnippet snippet,
                                  std::optional<Rule> edited) -> Task<std::optional<Rule>> {
            dialogSnippets << snippet;
            dialogRules << edited;
            co_return dialogAnswer;
        };
        // Counts each question, which lets a test tell a page left without asking from one left
        // after an answer.
        hooks.leaveQuestion = [this]() -> Task<LeaveChoice> {
            ++leaveQuestions;
            co_return leaveAnswer;
        };
        auto model = std::make_unique<OverrideProfileModel>(&c, hooks);
        QObject::connect(model.get(), &OverrideProfileModel::leaveAccepted, [this] { ++leaves; });
        model->setProfileId(id);
        return model;
    }
    // Opens p1 and passes the whole load delay at once. The status check is an EXPECT because
    // gtest's ASSERT macros return without a value and cannot be used in a function that returns
    // one.
    std::unique_ptr<OverrideProfileModel> openLoaded()
    {
        auto model = open();
        clock.advance(OverrideProfileModel::loadDelay);
        settle();
        EXPECT_EQ(model->status(), OverrideProfileModel::Status::Ready);
        return model;
    }
    // Reduces rules to their lines, for tests where the order matters and the ids do not.
    static QStringList values(const QList<Rule> &rules)
    {
        QStringList out;
        for (const Rule &r : rules)
            out << r.value;
        return out;
    }

    // Read when the load hook runs, so a test can replace it any time before the clock passes the
    // delay.
    Json file;
    bool readFails = false;
    QStringList reads;
    QList<models::ClashConfigSnippet> dialogSnippets;
    QList<std::optional<Rule>> dialogRules;
    // Empty stands for a dialog the user dismissed, and is the state a test starts with.
    std::optional<Rule> dialogAnswer;
    int leaveQuestions = 0;
    LeaveChoice leaveAnswer = LeaveChoice::stay;
    // Counts leaveAccepted, the signal that lets the page close after the question was answered.
    int leaves = 0;
};

TEST_F(OverrideEditor, LoadsThreeHundredMillisecondsAfterOpeningAndStartsClean)
{
    models::OverrideData data;
    data.enable = true;
    data.rule.addedRules = {rule("r1", "DOMAIN,x.com,DIRECT")};
    storeOverride(data);
    auto model = open();
    // Stops one millisecond short of the delay: nothing may be read yet and the status must still
    // be Loading. The last millisecond then triggers exactly one read.
    clock.advance(OverrideProfileModel::loadDelay - std::chrono::milliseconds(1));
    settle();
    EXPECT_TRUE(reads.isEmpty());
    EXPECT_EQ(model->status(), OverrideProfileModel::Status::Loading);
    clock.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(reads, QStringList{"p1"});
    EXPECT_EQ(model->status(), OverrideProfileModel::Status::Ready);
    EXPECT_TRUE(model->enabled());
    EXPECT_FALSE(model->isOverrideType());
    EXPECT_EQ(values(model->rules()), QStringList{"DOMAIN,x.com,DIRECT"});
    EXPECT_FALSE(model->dirty());
    // ASSERT, because the next line dereferences the optional snippet, which holds the profile's
    // own rules next to the added ones.
    ASSERT_TRUE(model->editing().snippet);
    EXPECT_EQ(values(model->editing().snippet->rule), (QStringList{"DOMAIN,a.com,Proxy", "MATCH,DIRECT"}));
}

TEST_F(OverrideEditor, AnUnreadableProfileOrAnUnknownIdEndsInAnErrorStateNotASpinner)
{
    readFails = true;
    auto unreadable = open();
    clock.advance(OverrideProfileModel::loadDelay);
    settle();
    EXPECT_EQ(unreadable->status(), OverrideProfileModel::Status::Failed);
    EXPECT_TRUE(unreadable->errorText().contains(QStringLiteral("permission denied")))
        << unreadable->errorText().toStdString();
    // Nothing to lose there: the way back is open at once.
    EXPECT_TRUE(unreadable->requestLeave());
    // Destroys the first model before another is opened on the same container.
    unreadable.reset();

    readFails = false;
    // No profile has this id. The read hook would succeed for it, so the failure comes from the
    // missing profile and not from the file.
    auto unknown = open(QStringLiteral("gone"));
    clock.advance(OverrideProfileModel::loadDelay);
    settle();
    EXPECT_EQ(unknown->status(), OverrideProfileModel::Status::Failed);
    EXPECT_FALSE(unknown->errorText().isEmpty());
    EXPECT_TRUE(unknown->requestLeave());
}

TEST_F(OverrideEditor, AMissingOrDamagedFileGivesAnEmptySnippetOrAnError)
{
    // An empty object and a JSON null both count as a profile without groups. A key that is
    // present with the wrong type is an error instead, so damaged data is not shown as an empty
    // list.
    const struct {
        const char *file;
        OverrideProfileModel::Status status;
    } cases[] = {
        {"{}", OverrideProfileModel::Status::Ready},
        {"null", OverrideProfileModel::Status::Ready},
        {R"({"proxy-groups": "not a list"})", OverrideProfileModel::Status::Failed},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.file);
        file = Json::parse(k.file);
        auto model = open();
        clock.advance(OverrideProfileModel::loadDelay);
        settle();
        EXPECT_EQ(model->status(), k.status);
        // The snippet is looked at just for loads that worked, since a failed one may leave the
        // optional empty.
        if (k.status == OverrideProfileModel::Status::Ready) {
            EXPECT_TRUE(model->editing().snippet->proxyGroups.isEmpty());
        }
    }
}

TEST_F(OverrideEditor, EditsThatReturnToTheStoredDataAreCleanAgain)
{
    auto model = openLoaded();
    model->setEnabled(true);
    EXPECT_TRUE(model->dirty());
    // Dirty is a comparison with the stored data and not a flag set by the first edit, so undoing
    // the change by hand is enough to become clean.
    model->setEnabled(false);
    EXPECT_FALSE(model->dirty());

    model->toggleType();
    model->takeOriginalRules();
    EXPECT_TRUE(model->dirty());
    // With two rules, slot 2 is the gap after the last one, so the first rule moves to the end.
    // Moving index 1 to slot 0 then restores the original order.
    model->moveRule(0, 2);
    model->moveRule(1, 0);
    EXPECT_EQ(values(model->rules()), (QStringList{"DOMAIN,a.com,Proxy", "MATCH,DIRECT"}));
}

TEST_F(OverrideEditor, MovingRulesFollowsTheDropSlot)
{
    models::OverrideData data;
    data.rule.addedRules = {rule("1", "A"), rule("2", "B"), rule("3", "C")};
    storeOverride(data);
    auto model = openLoaded();
    // The target is a gap between rules, counted before the moved rule is taken out. With A, B, C,
    // moving 0 to slot 3 gives B, C, A. Slots 1 and 2 both touch B, so dropping B there changes
    // nothing. A source of -1 or a slot of 9 lies outside the list and is ignored.
    const struct {
        int from, to;
        QStringList expected;
    } cases[] = {
        {0, 3, {"B", "C", "A"}}, {2, 0, {"C", "A", "B"}},  {1, 1, {"A", "B", "C"}},
        {1, 2, {"A", "B", "C"}}, {-1, 0, {"A", "B", "C"}}, {0, 9, {"A", "B", "C"}},
    };
    for (const auto &k : cases) {
        model->moveRule(k.from, k.to);
        EXPECT_EQ(values(model->rules()), k.expected) << k.from << "->" << k.to;
        // Back to the stored order for the next case.
        c.read(profileOverrideStateProvider.notifier()).updateState([&](const models::ProfileOverrideStateModel &s) {
            // Copies the state and swaps in the original data, which resets the list without
            // reopening the model and waiting for the load again.
            models::ProfileOverrideStateModel next = s;
            next.overrideData = data;
            return next;
        });
    }
}

TEST_F(OverrideEditor, SwitchingTheTypeKeepsBothListsAndGetsOriginalRules)
{
    models::OverrideData data;
    data.rule.addedRules = {rule("a1", "DOMAIN,x.com,DIRECT")};
    storeOverride(data);
    auto model = openLoaded();
    // The type switch shows a note-add glyph in "added" mode and an edit-document one in "override" mode.
    EXPECT_EQ(model->typeGlyph(), QStringLiteral("\uF39C"));
    // Each type has its own list. The override list was not stored, so it starts empty, while the
    // added rule stays in the other list.
    model->toggleType();
    EXPECT_TRUE(model->isOverrideType());
    EXPECT_EQ(model->typeGlyph(), QStringLiteral("\uF21A"));
    EXPECT_TRUE(model->rules().isEmpty());
    model->takeOriginalRules();
    // A copy taken before the next switches, used below to check that saving keeps the ids as well
    // as the lines.
    const QList<Rule> taken = model->rules();
    EXPECT_EQ(values(taken), (QStringList{"DOMAIN,a.com,Proxy", "MATCH,DIRECT"}));
    model->toggleType();
    EXPECT_EQ(values(model->rules()), QStringList{"DOMAIN,x.com,DIRECT"});

    // Saved, the rules taken over keep the ids they had.
    model->toggleType();
    // Saves both lists, not just the one on show, so a later switch of type still finds the added
    // rules.
    model->store();
    EXPECT_EQ(storedOverride().rule.overrideRules, taken);
    EXPECT_EQ(storedOverride().rule.addedRules, data.rule.addedRules);
}

TEST_F(OverrideEditor, GettingOriginalRulesFromAFileWithoutRulesLeavesTheListEmpty)
{
    // Has neither a rules key nor groups; the load still has to succeed, as openLoaded checks for
    // Ready.
    file = Json::object();
    auto model = openLoaded();
    model->toggleType();
    model->takeOriginalRules();
    EXPECT_TRUE(model->rules().isEmpty());
}

TEST_F(OverrideEditor, SelectionDrivesTheActionsAndSelectAll)
{
    models::OverrideData data;
    data.rule.addedRules = {rule("1", "A"), rule("2", "B"), rule("3", "C")};
    storeOverride(data);
    auto model = openLoaded();
    EXPECT_EQ(model->selectedCount(), 0);
    // Selection goes by rule id and not by position in the list.
    model->toggleSelected(QStringLiteral("2"));
    EXPECT_EQ(model->selectedCount(), 1);
    EXPECT_FALSE(model->allSelected());
    // With one of three selected, this selects the rest. Only when everything is selected does the
    // same call clear the selection.
    model->selectAllOrNone();
    EXPECT_EQ(model->selectedCount(), 3);
    EXPECT_TRUE(model->allSelected());
    model->selectAllOrNone();
    EXPECT_EQ(model->selectedCount(), 0);
    model->toggleSelected(QStringLiteral("1"));
    model->toggleSelected(QStringLiteral("1"));
    EXPECT_EQ(model->selectedCount(), 0);
}

// The page draws exactly the actions and the empty state the model names.
TEST_F(OverrideEditor, TheModelNamesTheActionsAndTheEmptyState)
{
    models::OverrideData data;
    data.rule.addedRules = {rule("1", "A"), rule("2", "B")};
    storeOverride(data);
    auto model = openLoaded();
    // The two header sets exclude each other: type and add without a selection, selectAll as soon
    // as at least one rule is selected.
    const QStringList outside{"type", "add"};
    const QStringList inEdit{"selectAll"};
    struct Case {
        const char *step;
        std::function<void()> act;
        QStringList appBar;
        QStringList header;
        QString empty;
    };
    // The steps build on each other and share one model, so their order matters. For example, "two
    // selected" selects rule 2 on top of rule 1 from the step before, and that is why edit
    // disappears: it needs exactly one rule.
    const std::vector<Case> cases{
        {"clean, nothing selected", [] {}, {}, outside, ""},
        {"one selected", [&] { model->toggleSelected(QStringLiteral("1")); }, {"edit", "delete"}, inEdit, ""},
        {"two selected", [&] { model->toggleSelected(QStringLiteral("2")); }, {"delete"}, inEdit, ""},
        {"dirty, nothing selected",
         [&] {
             // The selection has to go first, because selected rules would put the delete action
             // in the app bar. The enabled switch then makes the data dirty and stays on for the
             // remaining steps, which is why save is listed in each of them.
             model->clearSelection();
             model->setEnabled(true);
         },
         {"save"}, outside, ""},
        {"replacing type, empty", [&] { model->toggleType(); }, {"save"}, outside, "getOriginRules"},
        {"added type, all deleted",
         [&] {
             model->toggleType();
             // Nothing is selected at this point, so the call selects both rules. After the
             // confirmed delete the added list is empty and shows noData, where the replacing type
             // offered getOriginRules.
             model->selectAllOrNone();
             dialogs->answers = {true};
             test::await(model->askAndDelete(), &clock);
         },
         {"save"}, outside, "noData"},
    };
    for (const Case &step : cases) {
        step.act();
        EXPECT_EQ(model->appBarActions(), step.appBar) << step.step;
        EXPECT_EQ(model->headerActions(), step.header) << step.step;
        EXPECT_EQ(model->emptyState(), step.empty) << step.step;
    }
}

TEST_F(OverrideEditor, AddPutsANewRuleFirstAndEditReplacesInPlace)
{
    models::OverrideData data;
    data.rule.addedRules = {rule("1", "A"), rule("2", "B")};
    storeOverride(data);
    auto model = openLoaded();

    // The new rule goes in front of the existing ones, so its line comes before A.
    dialogAnswer = rule("new", "DOMAIN,n.com,Proxy");
    test::await(model->addOrUpdate(std::nullopt), &clock);
    EXPECT_EQ(values(model->rules()), (QStringList{"DOMAIN,n.com,Proxy", "A", "B"}));
    ASSERT_EQ(dialogSnippets.size(), 1);
    EXPECT_EQ(dialogSnippets[0].proxyGroups.value(0).name, QStringLiteral("Proxy"));
    EXPECT_FALSE(dialogRules[0]);

    model->toggleSelected(QStringLiteral("2"));
    // The dialog gives back the same id with a new line. The rule keeps its place at the end,
    // while an added one would go to the front.
    dialogAnswer = rule("2", "B2");
    // Returns nothing to await, unlike addOrUpdate, so the test settles the queue to let the
    // dialog hook finish.
    model->editSelected();
    settle();
    ASSERT_EQ(dialogRules.size(), 2);
    // The dialog is handed the selected rule as it was before the edit.
    EXPECT_EQ(dialogRules[1], rule("2", "B"));
    EXPECT_EQ(values(model->rules()), (QStringList{"DOMAIN,n.com,Proxy", "A", "B2"}));

    // A dismissed dialog changes nothing.
    dialogAnswer.reset();
    test::await(model->addOrUpdate(std::nullopt), &clock);
    EXPECT_EQ(model->ruleCount(), 3);
}

TEST_F(OverrideEditor, DeleteAsksFirstAndRemovesOnlyTheSelectedRules)
{
    models::OverrideData data;
    data.rule.addedRules = {rule("1", "A"), rule("2", "B"), rule("3", "C")};
    storeOverride(data);
    auto model = openLoaded();
    model->toggleSelected(QStringLiteral("1"));
    model->toggleSelected(QStringLiteral("3"));

    // An explicit no and a dismissed dialog, which gives no answer at all, must both keep the
    // rules and the selection, so the user can try again.
    for (std::optional<bool> refusal : {std::optional<bool>(false), std::optional<bool>()}) {
        dialogs->answers = {refusal};
        test::await(model->askAndDelete(), &clock);
        EXPECT_EQ(model->ruleCount(), 3);
        EXPECT_EQ(model->selectedCount(), 2);
    }
    dialogs->answers = {true};
    test::await(model->askAndDelete(), &clock);
    EXPECT_EQ(values(model->rules()), QStringList{"B"});
    // The selection is emptied along with the delete; otherwise it would hold ids of rules that
    // are gone.
    EXPECT_EQ(model->selectedCount(), 0);
    ASSERT_FALSE(dialogs->messages.isEmpty());
    EXPECT_EQ(dialogs->messages.back().text, QStringLiteral("Are you sure you want to delete the selected Rule?"));
    EXPECT_EQ(dialogs->messages.back().title, QStringLiteral("Tip"));
    // Nothing is saved until the user saves; deleting everything can be saved.
    EXPECT_EQ(storedOverride().rule.addedRules.size(), 3);
    // Selects B, the one rule left, so that the delete below empties the list.
    model->selectAllOrNone();
    dialogs->answers = {true};
    test::await(model->askAndDelete(), &clock);
    EXPECT_EQ(model->ruleCount(), 0);
    model->store();
    EXPECT_TRUE(storedOverride().rule.addedRules.isEmpty());
}

TEST_F(OverrideEditor, SavingAsksThenStoresAndRequestsARebuild)
{
    auto model = openLoaded();
    model->setEnabled(true);
    dialogs->answers = {false};
    // A refused save leaves the stored data alone and requests no rebuild.
    test::await(model->askAndSave(), &clock);
    EXPECT_FALSE(storedOverride().enable);
    EXPECT_EQ(controller.setups, 0);

    dialogs->answers = {true};
    test::await(model->askAndSave(), &clock);
    EXPECT_TRUE(storedOverride().enable);
    EXPECT_EQ(controller.setups, 1);
    // The stored data now equals the working copy, so the comparison comes out clean without a
    // reload.
    EXPECT_FALSE(model->dirty());
    EXPECT_EQ(dialogs->messages.back().text, QStringLiteral("Are you sure you want to save?"));
    EXPECT_EQ(dialogs->messages.back().confirmText, QStringLiteral("Save"));
}

TEST_F(OverrideEditor, SavingAnotherProfileKeepsItsOtherFieldsAndStillRebuilds)
{
    // Gives p2 a label and a selected proxy that the save must not lose, and keeps p1 as the
    // current profile to show that the rebuild does not depend on which profile is current.
    updateConfig([](models::Config &config) {
        models::Profile other = test::profile(QStringLiteral("p2"), QStringLiteral("Other"));
        other.selectedMap.insert(QStringLiteral("G"), QStringLiteral("n"));
        config.profiles << other;
        config.currentProfileId = QStringLiteral("p1");
    });
    auto model = open(QStringLiteral("p2"));
    clock.advance(OverrideProfileModel::loadDelay);
    settle();
    model->setEnabled(true);
    model->store();
    // Index 1 is p2, since it was appended after p1.
    const models::Profile stored = c.read(profilesProvider).value(1);
    EXPECT_TRUE(stored.overrideData.enable);
    EXPECT_EQ(stored.label, QStringLiteral("Other"));
    EXPECT_EQ(stored.selectedMap.value(QStringLiteral("G")), QStringLiteral("n"));
    EXPECT_EQ(controller.setups, 1);
}

TEST_F(OverrideEditor, LeavingWithUnsavedEditsAsksAndOnlyDiscardDropsThem)
{
    auto model = openLoaded();
    // Without edits the call itself returns true and no question is asked.
    EXPECT_TRUE(model->requestLeave());
    EXPECT_EQ(leaveQuestions, 0);

    model->setEnabled(true);
    // Cancel or a dismissal: the page and its edits stay.
    leaveAnswer = LeaveChoice::stay;
    // False means that the page may not close yet. The question runs afterwards, and consent
    // arrives later through leaveAccepted, so the page has to wait for that signal.
    EXPECT_FALSE(model->requestLeave());
    settle();
    EXPECT_EQ(leaveQuestions, 1);
    EXPECT_EQ(leaves, 0);
    EXPECT_TRUE(model->dirty());
    EXPECT_TRUE(model->enabled());

    // The same pending edit is asked about again. Discard lets the page go without touching the
    // stored override or requesting a rebuild.
    leaveAnswer = LeaveChoice::discard;
    EXPECT_FALSE(model->requestLeave());
    settle();
    EXPECT_EQ(leaves, 1);
    EXPECT_FALSE(storedOverride().enable);
    EXPECT_EQ(controller.setups, 0);
}

TEST_F(OverrideEditor, LeavingAndChoosingSaveStoresFirstAndTheNextOpeningShowsIt)
{
    auto model = openLoaded();
    model->setEnabled(true);
    // With save, the override is stored and one rebuild requested as part of leaving; the save
    // confirmation needs no answer here.
    leaveAnswer = LeaveChoice::save;
    EXPECT_FALSE(model->requestLeave());
    settle();
    EXPECT_EQ(leaves, 1);
    EXPECT_TRUE(storedOverride().enable);
    EXPECT_EQ(controller.setups, 1);
    // The first model is gone before the second opens, so the values below come from the stored
    // profile and not from leftover edits.
    model.reset();

    auto reopened = openLoaded();
    EXPECT_TRUE(reopened->enabled());
    EXPECT_FALSE(reopened->dirty());
}

TEST_F(OverrideEditor, AScriptInEffectIsReported)
{
    auto model = openLoaded();
    EXPECT_FALSE(model->scriptActive());
    // Changes the configuration while the model is open; scriptActive has to follow it without a
    // new load. The current id matches a script in the list.
    updateConfig([](models::Config &config) {
        models::Script script;
        script.id = QStringLiteral("s1");
        config.scriptProps.scripts = {script};
        config.scriptProps.currentId = QStringLiteral("s1");
    });
    EXPECT_TRUE(model->scriptActive());
}

} // namespace
} // namespace vesk
