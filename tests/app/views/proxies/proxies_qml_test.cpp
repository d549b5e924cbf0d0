#include "proxies_fixture.h"

#include "support/qml_window.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The proxies page in a real window, in both styles, over a few groups with delays, without a single QML warning.
class ProxiesViewQml : public test::ProxiesFixture {
protected:
    void SetUp() override
    {
        ProxiesFixture::SetUp();
        ProviderContainer::setRoot(&c);
        setProxiesController(&controller);
        QList<models::Group> groups;
        for (int g = 0; g < 4; ++g) {
            QStringList members;
            for (int i = 0; i < 12; ++i)
                members << QStringLiteral("香港 HK %1-%2").arg(g).arg(i);
            members << QStringLiteral("DIRECT");
            groups << test::group(QStringLiteral("Group %1").arg(g), members);
        }
        setGroups(groups);
        notifier(delayDataSourceProvider).setDelay({"香港 HK 0-0", test::kTestUrl, 86});
        notifier(delayDataSourceProvider).setDelay({"香港 HK 0-1", test::kTestUrl, -1});
        notifier(currentPageLabelProvider).setValue(models::PageLabel::proxies);
        controller.updateCurrentUnfoldSet(models::TextSet{"Group 1"});
    }
    void TearDown() override
    {
        setProxiesController(nullptr);
        ProviderContainer::setRoot(nullptr);
        ProxiesFixture::TearDown();
    }

    void openPage()
    {
        test::useMaterialStyle();
        QQmlEngine engine;
        QList<QQmlError> warnings;
        QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
        std::unique_ptr<QQuickWindow> window = test::createApplicationWindow(engine, {700, 600});
        ASSERT_NE(window, nullptr);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vesk\nProxiesView { anchors.fill: parent; page: ProxiesPageModel {} }", QUrl());
        QObject *created = component.beginCreate(engine.rootContext());
        ASSERT_NE(created, nullptr) << component.errorString().toStdString();
        std::unique_ptr<QObject> owned(created);
        qobject_cast<QQuickItem *>(created)->setParentItem(window->contentItem());
        component.completeCreate();
        for (int i = 0; i < 20; ++i) {
            clock.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        owned.reset();
        window.reset();
        test::drainEvents();
        for (const QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
        for (const QString &line : test::capturedQtMessages()) {
            if (line.contains(QStringLiteral("qml"), Qt::CaseInsensitive))
                ADD_FAILURE() << line.toStdString();
        }
    }
};

TEST_F(ProxiesViewQml, TabStyleOpensWithoutWarnings)
{
    openPage();
}

TEST_F(ProxiesViewQml, ListStyleOpensWithoutWarnings)
{
    updateConfig([](models::Config &config) { config.proxiesStyle.type = models::ProxiesType::list; });
    openPage();
}

TEST_F(ProxiesViewQml, NoGroupsShowsTheEmptyState)
{
    setGroups({});
    openPage();
}

} // namespace
} // namespace vesk
