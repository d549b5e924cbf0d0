#include "account/features/auth/providers/board_user_provider.h"
#include "app/ui/views/qml_page.h"
#include "app/ui/views/settings/view_fixture.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "ui/account/mine/mine_services.h"

#include <QQmlEngine>
#include <QQuickItem>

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
            throw std::runtime_error("SDK 初始化未完成，请稍后再试或重启应用");
            co_return;
        };
        s.refreshSubscription = []() -> Task<void> { co_return; };
        s.notify = [this](MineNotice, const QString &text) { notices << text; };
        s.push = [this](const QString &location, const QVariant &) { pushes << location; };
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
        sub.expiredAt = clock.now().addDays(3);
        c.read(subscriptionInfoProvider.notifier()).setState(sub);
    }
    void TearDown() override
    {
        setMineServices(MineServices::standard(c));
        ProviderContainer::setRoot(nullptr);
        ViewFixture::TearDown();
    }
    QObject *child(QObject &root, const char *name) { return root.findChild<QObject *>(QString::fromLatin1(name)); }

    QStringList notices;
    QStringList pushes;
};

TEST_F(MineQml, TheUserCentreOpensItsSheetsAndDialogs)
{
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine, "import QtQuick\nimport Vesk\nMinePage { anchors.fill: parent }", {420, 900}, clock,
        [&](QQuickWindow &, QObject &page) {
            QObject *model = qvariant_cast<QObject *>(page.property("model"));
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->property("email").toString(), QStringLiteral("ali***@example.com"));
            for (const char *id : {"giftCard", "changePassword", "resetSubscription", "logout", "devices"}) {
                QMetaObject::invokeMethod(model, "openEntry", Q_ARG(QString, QString::fromLatin1(id)));
                for (int i = 0; i < 10; ++i) {
                    clock.advance(std::chrono::milliseconds(50));
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
            }
            EXPECT_EQ(pushes, QStringList{QStringLiteral("/mine/devices")});
        });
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
    test::openPageInWindowWithoutWarnings(again, "import QtQuick\nimport Vesk\nMineToolsPage { anchors.fill: parent }",
                                          {420, 720}, clock, {});
}

} // namespace
} // namespace vesk::account
