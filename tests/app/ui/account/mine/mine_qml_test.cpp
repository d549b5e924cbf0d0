/*
 * Loads three pages of the user centre in a test window and checks what they show and which
 * locations they ask for. The fixture puts its state into places shared by the whole process, the
 * root provider container and the mine services, because a page created from QML source gets no
 * arguments from the test. Each test opens its page only after that set-up, then reads the page's
 * model, the recorded pushes or the texts of the visible items. Tear-down has to replace both
 * shared places before the fixture ends.
 */
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/invite/invite_provider.h"
#include "app/ui/views/qml_page.h"
#include "app/ui/views/settings/view_fixture.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "ui/account/mine/mine_services.h"

#include <QQmlEngine>
#include <QQuickItem>

#include <functional>

#include <gtest/gtest.h>

// The user centre's pages, sheets and dialogs in a real window with their own models, without a QML warning.
namespace vesk::account {
namespace {

class MineQml : public test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        ProviderContainer::setRoot(&c);
        MineServices s = MineServices::standard(c);
        // No panel here: every panel call fails at once, as with an SDK that never became ready.
        s.ensureSdk = []() -> Task<void> {
            // The co_return behind the throw is never reached, yet it is what makes the lambda a
            // coroutine. Without it the exception would leave the call itself instead of arising
            // inside the task.
            throw std::runtime_error("SDK 初始化未完成，请稍后再试或重启应用");
            co_return;
        };
        // Finishes without changing anything, so a refresh through this service cannot replace the
        // subscription stored below.
        s.refreshSubscription = []() -> Task<void> { co_return; };
        s.notify = [this](MineNotice, const QString &text) { notices << text; };
        s.push = [this](const QString &location, const QVariant &) { pushes << location; };
        // A fixed answer instead of the installed board configuration. With the type v2board the
        // feature switches for account security, top-up and e-mail reminders are on.
        s.features = [] {
            MineFeatures f;
            f.configInitialised = true;
            f.panelType = QStringLiteral("v2board");
            f.checkin = true;
            return f;
        };
        setMineServices(s);
        DomainSubscription sub;
        sub.email = QStringLiteral("alice@example.com");
        sub.planName = QStringLiteral("Pro");
        // Counted from the virtual clock, so the time left is three days whatever day the test
        // runs on.
        sub.expiredAt = clock.now().addDays(3);
        c.read(subscriptionInfoProvider.notifier()).setState(sub);
    }
    void TearDown() override
    {
        // The lambdas installed in SetUp capture this. They must be replaced while the fixture is
        // still alive, or a later call would reach a destroyed object.
        setMineServices(MineServices::standard(c));
        ProviderContainer::setRoot(nullptr);
        ViewFixture::TearDown();
    }
    QObject *child(QObject &root, const char *name) { return root.findChild<QObject *>(QString::fromLatin1(name)); }

    QStringList notices;
    // The locations in the order they were pushed. The second argument of push is dropped, so a
    // test can compare with a plain list of strings.
    QStringList pushes;
};

TEST_F(MineQml, TheUserCentreOpensItsSheetsAndDialogs)
{
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine, "import QtQuick\nimport Vesk\nMinePage { anchors.fill: parent }", {420, 900}, clock,
        [&](QQuickWindow &, QObject &page) {
            // The cast gives null when the page has no such property or it holds something else,
            // hence the assertion before the first use.
            QObject *model = qvariant_cast<QObject *>(page.property("model"));
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->property("email").toString(), QStringLiteral("ali***@example.com"));
            // Of these five entries only devices leads to another page. The comparison at the end
            // therefore also proves that the other four push nothing.
            for (const char *id : {"giftCard", "changePassword", "resetSubscription", "logout", "devices"}) {
                QMetaObject::invokeMethod(model, "openEntry", Q_ARG(QString, QString::fromLatin1(id)));
                // Ten steps of 50 ms give each entry half a second of virtual time. The event loop
                // gets a turn after each step, so an opened sheet or dialog is built, and its
                // warnings noticed, before the next entry.
                for (int i = 0; i < 10; ++i) {
                    clock.advance(std::chrono::milliseconds(50));
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
            }
            EXPECT_EQ(pushes, QStringList{QStringLiteral("/mine/devices")});
        });
}

// At the client's start width, and at its narrowest, every text of the user centre is whole in each language: a
// row's title keeps its width beside the widest commission balance, the e-mail beside the check-in chip, and what
// is too long wraps instead.
TEST_F(MineQml, NoTextIsCutAtTheStartWidthInAnyLanguage)
{
    InviteState invite;
    // inviteData must hold a value before the commission can be written through it.
    invite.inviteData = DomainInvite{};
    invite.inviteData->stats.availableCommission = 999.99; // from 1000 on it reads "¥1.0k"
    c.read(inviteProvider.notifier()).setState(invite);
    // A plain object stands in for the check-in model, so the chip with its label is there without
    // asking a panel. It also has empty versions of the two functions, since calling a missing one
    // would be a QML warning and fail the test.
    const QByteArray source = "import QtQuick\nimport Vesk\nMinePage { anchors.fill: parent\n"
                              "  checkinModel: QtObject { property bool visible: true; property bool busy: false\n"
                              "    property bool checkedToday: false; property bool canCheckin: true\n"
                              "    property bool showLabel: true; property string tooltip: ''\n"
                              "    function maybeProbe() {} function checkin() {} } }";
    for (const char *locale : {"zh_CN", "en", "ja", "ru"}) {
        for (const int width : {400, 380}) {
            // The language is loaded before the engine creates the page, so the page is laid out
            // with that language's texts from the start. Four languages at two widths make eight
            // pages, each with its own engine.
            AppLocalizations::load(*Locale::parse(QString::fromLatin1(locale)));
            QQmlEngine engine;
            test::openPageInWindowWithoutWarnings(
                engine, source, {width, 1800}, clock, [&](QQuickWindow &, QObject &page) {
                    QStringList cut;
                    QStringList seen;
                    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                        // A hidden item hides its children too, so the whole branch can be left
                        // out.
                        if (!item->isVisible()) {
                            return;
                        }
                        // Text items are recognised by their truncated property, not by their
                        // type, which also covers QML types derived from Text.
                        if (item->metaObject()->indexOfProperty("truncated") >= 0) {
                            seen << item->property("text").toString();
                            if (item->property("truncated").toBool()) {
                                cut << item->property("text").toString();
                            }
                        }
                        for (QQuickItem *child : item->childItems()) {
                            walk(child);
                        }
                    };
                    walk(qobject_cast<QQuickItem *>(&page));
                    const auto l = AppLocalizations::current();
                    EXPECT_TRUE(cut.isEmpty())
                        << locale << " " << width << ": " << cut.join(QStringLiteral(" | ")).toStdString();
                    // An empty list of cut texts would also result from a walk that found nothing.
                    // These four checks prove that the rows at risk were really visited.
                    EXPECT_TRUE(seen.contains(QStringLiteral("ali***@example.com"))) << locale;
                    EXPECT_TRUE(seen.contains(l->mineInviteManagement())) << locale;
                    EXPECT_TRUE(seen.contains(l->mineCommissionBalance() + QStringLiteral(":¥999.99"))) << locale;
                    EXPECT_TRUE(seen.contains(l->checkinEntry())) << locale;
                });
        }
    }
    // The loaded language outlives the test. Without this line the next test in the process would
    // start in Russian.
    AppLocalizations::load(*Locale::parse(u"en"));
}

TEST_F(MineQml, TheDevicesAndToolsPagesLoad)
{
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine, "import QtQuick\nimport Vesk\nLoginDevicesPage { anchors.fill: parent }", {420, 720}, clock,
        [&](QQuickWindow &, QObject &page) {
            QObject *model = qvariant_cast<QObject *>(page.property("model"));
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->property("view").toString(), QStringLiteral("error")) << "no panel: the retry view";
        });
    QQmlEngine again;
    // No callback is needed here, as loading without a warning is the whole check.
    test::openPageInWindowWithoutWarnings(again, "import QtQuick\nimport Vesk\nMineToolsPage { anchors.fill: parent }",
                                          {420, 720}, clock, {});
}

} // namespace
} // namespace vesk::account
