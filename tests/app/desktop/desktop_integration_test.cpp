/*
 * Checks the auto-launch wrapper, the tray menu builder and the hot key manager against fakes held
 * in memory, so no start-up entry or key grab of the real desktop is touched. The fakes keep a
 * list of the calls made on them, and the tests compare whole lists, so an extra, missing or
 * reordered call fails just as a wrong result does. Menus are flattened to text for the same kind
 * of comparison. Fakes and recorders are declared before the object under test, which works
 * through references to them and so must be destroyed first.
 */
#include "desktop/auto_launch.h"
#include "desktop/hot_key_manager.h"
#include "desktop/tray_menu.h"

#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "support/test_kit.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

class FakeLaunch final : public platform::LaunchAtStartup {
public:
    bool registered = false;
    // Separate from failAll, so that the approval step can fail while the enable that follows it
    // succeeds.
    bool failApproval = false;
    bool failAll = false;
    QStringList calls;

    bool isEnabled() override
    {
        // Noted before check() can throw, so a failed attempt still shows up in the list.
        calls << "isEnabled";
        check();
        return registered;
    }
    void ensureApprovalStore() override
    {
        calls << "approval";
        if (failApproval) {
            throw std::runtime_error("access denied");
        }
    }
    void enable() override
    {
        calls << "enable";
        // Throws before the flag changes, so a failing facility keeps its earlier state.
        check();
        registered = true;
    }
    void disable() override
    {
        calls << "disable";
        check();
        registered = false;
    }

private:
    void check() const
    {
        if (failAll) {
            throw std::runtime_error("registry gone");
        }
    }
};

// The callbacks built by make() capture this, so a Recorder has to outlive the AutoLaunch and stay
// at the same address.
struct Recorder {
    QStringList lines;
    QStringList issues;
    AutoLaunch make(FakeLaunch &facility)
    {
        return AutoLaunch(
            facility, [this](const QString &line) { lines << line; },
            [this](const QString &issue, const QString &detail) { issues << issue + ":" + detail; });
    }
};

// Three updates trace the rule: true on a registered entry only asks, false asks and disables,
// true again asks, prepares the approval store and enables.
TEST(AutoLaunch, UpdateStatusChangesOnlyWhatDiffers)
{
    FakeLaunch facility;
    Recorder rec;
    AutoLaunch launch = rec.make(facility);
    facility.registered = true;
    launch.updateStatus(true);
    EXPECT_EQ(facility.calls, QStringList{"isEnabled"});
    launch.updateStatus(false);
    EXPECT_FALSE(facility.registered);
    launch.updateStatus(true);
    EXPECT_TRUE(facility.registered);
    EXPECT_EQ(facility.calls, QStringList({"isEnabled", "isEnabled", "disable", "isEnabled", "approval", "enable"}));
}

TEST(AutoLaunch, FailuresAreLoggedReportedAndAnsweredWithNothingOrFalse)
{
    FakeLaunch facility;
    Recorder rec;
    AutoLaunch launch = rec.make(facility);
    facility.failApproval = true;
    // A failed approval step costs one log line but not the result. It is not reported as an issue
    // either: the issue list at the end holds just the three later failures.
    EXPECT_TRUE(launch.enable());
    EXPECT_EQ(rec.lines, QStringList{"[autolaunch] 建 StartupApproved 键失败(继续尝试): access denied"});

    facility.failApproval = false;
    facility.failAll = true;
    // An unanswerable question gives nullopt rather than false, which keeps "unknown" apart from
    // "not registered".
    EXPECT_EQ(launch.isEnable(), std::nullopt);
    EXPECT_FALSE(launch.enable());
    EXPECT_FALSE(launch.disable());
    // Skips the approval line logged in the first half of the test.
    EXPECT_EQ(rec.lines.mid(1),
              QStringList({"[autolaunch] isEnabled 失败: registry gone", "[autolaunch] enable 失败: registry gone",
                           "[autolaunch] disable 失败: registry gone"}));
    EXPECT_EQ(rec.issues,
              QStringList({"autolaunch_failed:isEnabled", "autolaunch_failed:enable", "autolaunch_failed:disable"}));
}

// Turns a menu into one string per entry, for example "[x] Rule" for a checked box and "---" for a
// separator. Actions and modes are left out, so they need checks of their own.
QStringList shape(const QList<TrayMenuItem> &menu)
{
    QStringList out;
    for (const auto &item : menu) {
        if (item.kind == TrayMenuItem::Kind::separator) {
            out << "---";
        } else {
            // The parentheses around the conditional matter: + binds tighter than ?:, and without
            // them the label would be joined to the empty branch alone.
            out << (item.kind == TrayMenuItem::Kind::checkbox ? (item.checked ? "[x] " : "[ ] ") : "") + item.label;
        }
    }
    return out;
}

TEST(TrayMenu, EntriesFollowTheTrayState)
{
    auto en = AppLocalizations::load(*Locale::parse(u"en"));
    struct Case {
        const char *name;
        models::TrayState state;
        QStringList expected;
    };
    models::TrayState disconnected;
    disconnected.tunEnable = true; // not shown while disconnected
    models::TrayState globalTun;
    globalTun.isStart = true;
    globalTun.mode = models::Mode::global;
    globalTun.tunEnable = true;
    globalTun.systemProxy = false;
    globalTun.autoLaunch = true;
    models::TrayState directProxy;
    directProxy.isStart = true;
    directProxy.mode = models::Mode::direct;
    directProxy.systemProxy = true;
    const std::vector<Case> cases = {
        {"disconnected",
         disconnected,
         {"Show", "[ ] Start", "---", "[x] Rule", "[ ] Global", "[ ] Direct", "---", "[ ] Auto launch",
          "Copying environment variables", "---", "Exit"}},
        {"connected, global, TUN set, system proxy off",
         globalTun,
         {"Show", "[ ] Stop", "---", "[ ] Rule", "[x] Global", "[ ] Direct", "---", "[x] TUN", "[ ] System proxy",
          "---", "[x] Auto launch", "Copying environment variables", "---", "Exit"}},
        {"connected, direct, system proxy on",
         directProxy,
         {"Show", "[ ] Stop", "---", "[ ] Rule", "[ ] Global", "[x] Direct", "---", "[ ] TUN", "[x] System proxy",
          "---", "[ ] Auto launch", "Copying environment variables", "---", "Exit"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(shape(buildTrayMenu(c.state, *en)), c.expected) << c.name;
    }
    const auto menu = buildTrayMenu(globalTun, *en);
    // Counting from zero, index 5 is "Direct" (Show, Stop, separator, Rule, Global, Direct). It
    // carries the mode it would switch to, not the current one, which is global here.
    EXPECT_EQ(menu[5].action, TrayAction::changeMode);
    EXPECT_EQ(menu[5].mode, models::Mode::direct);
    EXPECT_EQ(menu[1].action, TrayAction::toggleStart);
    EXPECT_EQ(menu.last().action, TrayAction::exit);

    auto zh = AppLocalizations::load(*Locale::parse(u"zh_CN"));
    EXPECT_EQ(shape(buildTrayMenu(disconnected, *zh)).mid(0, 4), QStringList({"显示", "[ ] 启动", "---", "[x] 规则"}));
    AppLocalizations::resetForTesting();
}

TEST(TrayMenu, CopiedEnvironmentCommandNamesTheMixedPort)
{
    EXPECT_EQ(trayEnvCommandWindows(7890), "set $env:all_proxy=http://127.0.0.1:7890");
    EXPECT_EQ(trayEnvCommandShell(7890), "export http_proxy=http://127.0.0.1:7890 https_proxy=http://127.0.0.1:7890 "
                                         "all_proxy=http://127.0.0.1:7890");
}

class FakeGrabber final : public platform::HotkeyGrabber {
public:
    bool available = true;
    QStringList calls;
    QList<std::pair<QString, std::pair<quint32, unsigned>>> registered;

    // Not recorded, so an empty call list still allows for the manager having asked.
    bool isAvailable() const override { return available; }
    void unregisterAll() override
    {
        calls << "unregisterAll";
        // Leaves just the registrations made since the last unregisterAll, so index 0 is the first
        // of the current set.
        registered.clear();
    }
    bool registerHotkey(const QString &id, quint32 usage, unsigned modifiers) override
    {
        calls << QString("register %1/%2").arg(usage).arg(modifiers);
        registered.append({id, {usage, modifiers}});
        // Accepts duplicates too, which lets two actions share one combination.
        return true;
    }
    // Does not look the id up in registered, so a test can send a stale or made-up id and see
    // whether the manager ignores it.
    void press(const QString &id) { pressed(id); }
};

// A key of nullopt builds an action with no key assigned.
models::HotKeyAction hotkey(models::HotAction action, std::optional<qint64> key,
                            QList<models::KeyboardModifier> modifiers)
{
    models::HotKeyAction a;
    a.action = action;
    a.key = key;
    for (const auto m : modifiers) {
        a.modifiers.insert(m);
    }
    return a;
}

TEST(HotKeyManager, RegistersOnlyKeyedCombinationsAndReplacesThemOnChange)
{
    FakeGrabber grabber;
    QList<models::HotAction> fired;
    QStringList log;
    HotKeyManager manager(
        grabber, [&](models::HotAction a) { fired << a; }, [&](const QString &l) { log << l; });
    namespace m = platform::hotkey_modifier;

    const QList<models::HotKeyAction> first = {
        hotkey(models::HotAction::view, 0x0E, {models::KeyboardModifier::control, models::KeyboardModifier::alt}),
        hotkey(models::HotAction::start, 0x0E, {}),                                      // no modifier: skipped
        hotkey(models::HotAction::tun, std::nullopt, {models::KeyboardModifier::shift}), // no key: skipped
        hotkey(models::HotAction::mode, 0x0E,
               {models::KeyboardModifier::alt, models::KeyboardModifier::control}), // same combination
    };
    manager.update(first);
    // Of four entries two are registered. 0x0E is 14 in decimal, and both carry the same mask
    // although their modifiers were listed in opposite order.
    EXPECT_EQ(grabber.calls, QStringList({"unregisterAll", QString("register 14/%1").arg(m::control | m::alt),
                                          QString("register 14/%1").arg(m::control | m::alt)}));
    ASSERT_EQ(grabber.registered.size(), 2);
    EXPECT_NE(grabber.registered[0].first, grabber.registered[1].first);

    // Both registrations have the same combination, so only the id can tell that mode, not view,
    // was pressed.
    grabber.press(grabber.registered[1].first);
    grabber.press("stale-id");
    EXPECT_EQ(fired, QList<models::HotAction>{models::HotAction::mode});

    grabber.calls.clear();
    manager.update(first); // the same list: nothing happens
    EXPECT_TRUE(grabber.calls.isEmpty());

    // Taken before the update, because unregisterAll empties the list. If ids were reused after a
    // change, pressing this one would fire proxy a second time and the last comparison would fail.
    const QString oldId = grabber.registered[0].first;
    manager.update(
        {hotkey(models::HotAction::proxy, 0x13, {models::KeyboardModifier::meta, models::KeyboardModifier::fn})});
    EXPECT_EQ(grabber.calls, QStringList({"unregisterAll", QString("register 19/%1").arg(m::meta | m::fn)}));
    grabber.press(oldId);
    grabber.press(grabber.registered[0].first);
    EXPECT_EQ(fired, QList<models::HotAction>({models::HotAction::mode, models::HotAction::proxy}));
    EXPECT_TRUE(log.isEmpty());
}

TEST(HotKeyManager, WithoutGlobalHotkeysItSaysSoOnce)
{
    FakeGrabber grabber;
    grabber.available = false;
    QStringList log;
    HotKeyManager manager(
        grabber, [](models::HotAction) {}, [&](const QString &l) { log << l; });
    manager.update({hotkey(models::HotAction::view, 0x0E, {models::KeyboardModifier::control})});
    // A different key from the first update, so the call cannot be passed over as an unchanged
    // list; the log must still hold a single line.
    manager.update({hotkey(models::HotAction::view, 0x0F, {models::KeyboardModifier::control})});
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(log.size(), 1);
    // Not even unregisterAll reaches a grabber that is unavailable.
    EXPECT_TRUE(grabber.calls.isEmpty());
}

} // namespace
} // namespace vesk
