/*
 * Loads the settings, tools and override editor components as real QML and fails on warnings they
 * raise while being created, used or destroyed. The fixture seeds one profile and installs the
 * root provider container that the pages read their state from. Its load method takes a snippet
 * through the whole life of an object, with a callback in the middle where tests inspect
 * properties or drive a model. Models passed to QML are owned by the tests and have to outlive the
 * load call. The last test needs no window and checks the page registry alone.
 */
#include "app/ui/views/settings/view_fixture.h"
#include "state/config_providers.h"
#include "state/dev_mode.h"
#include "support/qml_window.h"
#include "support/test_kit.h"
#include "ui/views/overrides/override_profile_model.h"
#include "ui/views/page_registry.h"
#include "ui/views/settings/register_pages.h"
#include "ui/views/settings/settings_pages.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The settings, tools and override editor components in a real window, without a single QML warning.
class SettingsQml : public test::ViewFixture {
protected:
    // The root is installed before any page is loaded, because pages without it draw nothing. The
    // seeded rules, one simple and one nested logical rule, give the editor rows of both shapes;
    // tests refer to them by the ids r1 and r2.
    void SetUp() override
    {
        ViewFixture::SetUp();
        ProviderContainer::setRoot(&c);
        updateConfig([](models::Config &config) {
            config.profiles = {test::profile(QStringLiteral("p1"))};
            config.currentProfileId = QStringLiteral("p1");
            config.profiles[0].overrideData.rule.addedRules = {
                models::Rule{QStringLiteral("r1"), QStringLiteral("DOMAIN-SUFFIX,example.com,DIRECT")},
                models::Rule{QStringLiteral("r2"), QStringLiteral("AND,((DOMAIN-KEYWORD,abc),(NETWORK,udp)),REJECT")}};
        });
    }
    void TearDown() override
    {
        // The root is a plain pointer, so it is cleared before the base fixture starts taking its
        // own state down.
        ProviderContainer::setRoot(nullptr);
        ViewFixture::TearDown();
    }

    // Creates the QML text's object inside a window, lets it settle, then destroys it; every warning fails.
    void load(const QByteArray &qml, const QVariantMap &properties = {},
              const std::function<void(QObject *)> &whileShown = {})
    {
        // Qt Quick Controls needs its style chosen before the first QML that uses the controls is
        // loaded, so this comes ahead of the engine.
        test::useMaterialStyle();
        QQmlEngine engine;
        QList<QQmlError> warnings;
        // Connected before the window is created, so warnings from the window's own QML are
        // collected too.
        QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
        std::unique_ptr<QQuickWindow> window = test::createApplicationWindow(engine, {700, 700});
        // A failed assertion returns from this method only; the calling test goes on with its next
        // statement.
        ASSERT_NE(window, nullptr);
        QQmlComponent component(&engine);
        // The two imports are put in front of every snippet, so line numbers in a reported warning
        // are two higher than in the test's text.
        component.setData("import QtQuick\nimport Vesk\n" + qml, QUrl());
        QVariantMap initial = properties;
        // The parent is given as an initial property so that it is set before creation completes;
        // bindings such as anchors.fill: parent then find the window's content item from the
        // start.
        initial.insert(QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem()));
        std::unique_ptr<QObject> created(component.createWithInitialProperties(initial, engine.rootContext()));
        ASSERT_NE(created, nullptr) << component.errorString().toStdString();
        // Twenty steps of 50 ms move the virtual clock one second forward, with up to 10 ms of
        // real event handling after each, so that timers and the work they trigger take turns.
        for (int i = 0; i < 20; ++i) {
            clock.advance(std::chrono::milliseconds(50));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Runs while the object and its window are alive; the pointer must not be kept after the
        // callback returns.
        if (whileShown)
            whileShown(created.get());
        // Gives changes made by the callback time to reach the bindings, so their warnings are
        // raised before the object is gone.
        for (int i = 0; i < 5; ++i) {
            clock.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // The object goes before the window that holds its visual parent, and pending events are
        // drained after both. The warnings are read only then, so those raised during destruction
        // count as well.
        created.reset();
        window.reset();
        test::drainEvents();
        for (const QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
        // Catches messages that reach Qt's log without passing through the engine's signal. Only
        // lines mentioning qml count, in any letter case, so unrelated log output does not fail a
        // test.
        for (const QString &line : test::capturedQtMessages()) {
            if (line.contains(QStringLiteral("qml"), Qt::CaseInsensitive))
                ADD_FAILURE() << line.toStdString();
        }
    }
};

// The page is loaded twice, because developer mode, log capture and auto launch change what it has
// to show. Enabling the mode is awaited so that the second load starts with it on.
TEST_F(SettingsQml, ToolsViewInBothModes)
{
    load("ToolsView { anchors.fill: parent }");
    auto &dev = c.read(devModeProvider.notifier());
    test::await(dev.enable(), &clock);
    updateConfig([](models::Config &config) {
        config.appSetting.logCapture = true;
        config.appSetting.autoLaunch = true;
    });
    load("ToolsView { anchors.fill: parent }");
}

TEST_F(SettingsQml, NetworkListView)
{
    load("NetworkListView { anchors.fill: parent }");
}

// A long delay-test URL stays on one line of the row and ends in an ellipsis instead of pushing the rows apart.
TEST_F(SettingsQml, TheTestUrlSubtitleTakesOneLine)
{
    // The address is 8 + 300 + 25 = 333 characters long, far more than a row of the 700 pixel
    // window can hold.
    const QString url = QStringLiteral("https://") + QString(300, u'a') + QStringLiteral(".example.com/generate_204");
    updateConfig([&](models::Config &config) { config.appSetting.testUrl = url; });
    load("NetworkListView { anchors.fill: parent }", {}, [&](QObject *page) {
        QObject *subtitle = nullptr;
        // Several labels share this object name, so the right one is found by its text. The text
        // property keeps the full address even when the display is cut.
        for (QObject *label : page->findChildren<QObject *>(QStringLiteral("subtitle"))) {
            if (label->property("text").toString() == url)
                subtitle = label;
        }
        ASSERT_NE(subtitle, nullptr);
        EXPECT_EQ(subtitle->property("lineCount").toInt(), 1);
        // One line alone would also be true of a text running past its edge; this shows that it
        // was really shortened.
        EXPECT_TRUE(subtitle->property("truncated").toBool());
    });
}

// Covers the editor with a profile that loads, with one that does not exist, and with no model at
// all; a failed load must also be drawn without warnings.
TEST_F(SettingsQml, OverrideEditorLoadedSelectedAndFailed)
{
    // The hooks replace the config reader and both dialogs, so no answer has to come from a user:
    // the rule dialog acts as dismissed and the leave question as answered with stay.
    OverrideProfileModel::Hooks hooks;
    hooks.readProfileConfig = [](QString) -> Task<Json> {
        co_return Json::parse(R"({"proxy-groups":[{"name":"Proxy","type":"select","proxies":["a"]}]})");
    };
    hooks.ruleDialog = [](models::ClashConfigSnippet,
                          std::optional<models::Rule>) -> Task<std::optional<models::Rule>> { co_return std::nullopt; };
    hooks.leaveQuestion = []() -> Task<LeaveChoice> { co_return LeaveChoice::stay; };
    {
        // The braces keep the model alive until load has destroyed the page bound to it.
        OverrideProfileModel editor(&c, hooks);
        editor.setProfileId(QStringLiteral("p1"));
        load("OverrideProfileView { anchors.fill: parent }",
             {{QStringLiteral("editor"), QVariant::fromValue<QObject *>(&editor)}}, [&](QObject *) {
                 EXPECT_EQ(editor.status(), OverrideProfileModel::Status::Ready);
                 // Events are processed between the steps so that bindings are evaluated in the
                 // intermediate states, not just in the last one.
                 editor.toggleSelected(QStringLiteral("r1"));
                 editor.setEnabled(true);
                 QCoreApplication::processEvents();
                 editor.selectAllOrNone();
                 QCoreApplication::processEvents();
                 editor.clearSelection();
                 editor.toggleType();
             });
    }
    {
        OverrideProfileModel editor(&c, hooks);
        editor.setProfileId(QStringLiteral("no such profile"));
        load("OverrideProfileView { anchors.fill: parent }",
             {{QStringLiteral("editor"), QVariant::fromValue<QObject *>(&editor)}},
             [&](QObject *) { EXPECT_EQ(editor.status(), OverrideProfileModel::Status::Failed); });
    }
    // Without a model it draws nothing and warns about nothing.
    load("OverrideProfileView { anchors.fill: parent }");
}

// In a sheet, the sheet's own close asks about unsaved edits like the editor's back button does: staying keeps the
// sheet open, leaving closes it through the sheet.
TEST_F(SettingsQml, OverrideEditorInASheetAsksBeforeTheSheetCloses)
{
    OverrideProfileModel::Hooks hooks;
    hooks.readProfileConfig = [](QString) -> Task<Json> { co_return Json::object(); };
    hooks.ruleDialog = [](models::ClashConfigSnippet,
                          std::optional<models::Rule>) -> Task<std::optional<models::Rule>> { co_return std::nullopt; };
    // The hook captures the counter and the answer by reference, so the test can change the answer
    // between two close requests and count how often it was asked.
    int questions = 0;
    LeaveChoice choice = LeaveChoice::stay;
    hooks.leaveQuestion = [&]() -> Task<LeaveChoice> {
        ++questions;
        co_return choice;
    };
    OverrideProfileModel editor(&c, hooks);
    editor.setProfileId(QStringLiteral("p1"));
    // The snippet's close function only counts its calls, so closing can be observed while the
    // sheet stays in place. The alias gives the test access to the nested page.
    load("AdaptiveSheetScaffold { anchors.fill: parent; type: SheetKit.sideSheet; property int closed: 0\n"
         "  close: () => closed++\n"
         "  property alias editorPage: page\n"
         "  OverrideProfileView { id: page; anchors.fill: parent } }",
         {}, [&](QObject *sheet) {
             QObject *page = sheet->property("editorPage").value<QObject *>();
             ASSERT_NE(page, nullptr);
             // Initial properties reach only the root object, here the sheet, so the nested page
             // gets its model after creation.
             page->setProperty("editor", QVariant::fromValue<QObject *>(&editor));
             QCoreApplication::processEvents();
             // Flipping the switch, whatever its value, leaves an unsaved edit; the assertion
             // makes sure there is something to ask about.
             editor.setEnabled(!editor.enabled());
             ASSERT_TRUE(editor.dirty());
             auto requestClose = [&] {
                 QVariant ignored;
                 // The sheet's function is called by name through the meta-object, and its untyped
                 // QML return value needs a QVariant to land in.
                 ASSERT_TRUE(QMetaObject::invokeMethod(sheet, "requestClose", Q_RETURN_ARG(QVariant, ignored)));
                 // The answer comes from a coroutine, so a few rounds are needed before its effect
                 // on the sheet can be checked.
                 for (int i = 0; i < 3; ++i) {
                     clock.settle();
                     QCoreApplication::processEvents();
                 }
             };
             // With stay, the first request raises the question count to 1 and leaves closed at 0.
             // With discard, the second asks again and closes once, giving 2 and 1.
             requestClose();
             EXPECT_EQ(questions, 1);
             EXPECT_EQ(sheet->property("closed").toInt(), 0) << "the user chose to stay";
             choice = LeaveChoice::discard;
             requestClose();
             EXPECT_EQ(questions, 2);
             EXPECT_EQ(sheet->property("closed").toInt(), 1);
         });
}

// A dialog is created closed, so each is opened by hand to have its contents shown under the
// warning check. The rule uses four comma-separated parts, ending in an option, to fill the form
// from an existing rule.
TEST_F(SettingsQml, RuleAndLeaveDialogs)
{
    load("AddRuleDialog { }",
         {{QStringLiteral("snippet"), QStringLiteral(R"({"proxy-groups":[{"name":"Proxy","type":"select"}]})")},
          {QStringLiteral("ruleId"), QStringLiteral("r1")},
          {QStringLiteral("ruleValue"), QStringLiteral("IP-CIDR,10.0.0.0/8,Proxy,no-resolve")}},
         [](QObject *dialog) {
             QMetaObject::invokeMethod(dialog, "open");
             QCoreApplication::processEvents();
         });
    load("OverrideLeaveDialog { }", {}, [](QObject *dialog) {
        QMetaObject::invokeMethod(dialog, "open");
        QCoreApplication::processEvents();
    });
}

// The kind is picked through a tonal button, and the two options are plain cards with the small radius.
TEST_F(SettingsQml, TheRuleDialogShowsATonalKindButtonAndSmallOptionCards)
{
    load("AddRuleDialog { }",
         {{QStringLiteral("snippet"), QStringLiteral("{}")},
          {QStringLiteral("ruleId"), QStringLiteral("r1")},
          {QStringLiteral("ruleValue"), QStringLiteral("IP-CIDR,10.0.0.0/8,DIRECT,src")}},
         [](QObject *dialog) {
             QMetaObject::invokeMethod(dialog, "open");
             QCoreApplication::processEvents();
             QObject *kind = dialog->findChild<QObject *>(QStringLiteral("kindButton"));
             ASSERT_NE(kind, nullptr);
             // The class name of a type written in QML carries a generated suffix, so only its
             // beginning is compared.
             EXPECT_TRUE(QByteArray(kind->metaObject()->className()).startsWith("TonalButton"))
                 << kind->metaObject()->className();
             // The button spells the kind with an underscore, although the rule text has IP-CIDR.
             EXPECT_EQ(kind->property("text").toString(), QStringLiteral("IP_CIDR"));
             for (const char *name : {"sourceIpCard", "noResolveCard"}) {
                 QObject *card = dialog->findChild<QObject *>(QString::fromLatin1(name));
                 ASSERT_NE(card, nullptr) << name;
                 EXPECT_EQ(card->property("radius").toReal(), 8.0) << name;
                 EXPECT_EQ(card->property("type").toInt(), 0) << name;
             }
             // The src at the end of the rule text has to arrive as a selected source option.
             EXPECT_TRUE(dialog->findChild<QObject *>(QStringLiteral("sourceIpCard"))->property("isSelected").toBool());
         });
}

// Takes away the root that the fixture installed, then loads both pages: they must cope with
// missing state without a warning.
TEST_F(SettingsQml, WithoutTheApplicationStateThePagesDrawNothing)
{
    ProviderContainer::setRoot(nullptr);
    EXPECT_FALSE(SettingsPages::stateReady());
    load("ToolsView { anchors.fill: parent }");
    load("NetworkListView { anchors.fill: parent }");
}

// The registry is one instance shared by the whole process, so it is emptied before the check to
// rule out earlier entries and afterwards to leave none for later tests.
TEST(SettingsRegistration, TheToolsPageIsKnownToTheShell)
{
    PageRegistry::instance().clear();
    registerSettingsPages(PageRegistry::instance());
    EXPECT_EQ(PageRegistry::instance().componentForPage(QStringLiteral("tools")),
              QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/settings/ToolsView.qml")));
    PageRegistry::instance().clear();
}

} // namespace
} // namespace vesk
