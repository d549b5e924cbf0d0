#include "../app_controller_fixture.h"
#include "../qml_page.h"
#include "support/virtual_clock.h"
#include "ui/views/node_line_sheet/node_line_model.h"

#include <QQmlContext>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The picker sheet in a real window, tapped with the mouse as a user taps it.
class NodeLineSheetQml : public test::AppControllerFixture {
protected:
    std::unique_ptr<NodeLineModel> model()
    {
        NodeLineSources sources;
        sources.lines = [this] { return offered; };
        sources.notify = [](const QString &) {};
        return std::make_unique<NodeLineModel>(&c, sources);
    }

    // The sheet's options, in the order shown: the default route first.
    static QList<QQuickItem *> options(QQuickWindow &window)
    {
        QList<QQuickItem *> found;
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("nodeLineOption") && item->isVisible())
                found << item;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(window.contentItem());
        std::ranges::sort(found, {}, [](QQuickItem *item) { return item->mapToScene({0, 0}).y(); });
        return found;
    }
    static QStringList checkedTexts(QQuickWindow &window)
    {
        QStringList texts;
        for (QQuickItem *option : options(window)) {
            if (option->property("checked").toBool())
                texts << option->property("text").toString();
        }
        return texts;
    }
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            clock.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    test::VirtualClock clock;
    const NodeLine hk{QStringLiteral("Hong Kong"), QStringLiteral("hk.entry.example")};
    const NodeLine jp{QStringLiteral("Tokyo"), QStringLiteral("jp.entry.example")};
    QList<NodeLine> offered{hk, jp};
};

// A tap marks the tapped option only through the selection it makes; when the remote list later drops the chosen
// line, the next opening marks the default route, not the tapped option nor nothing.
TEST_F(NodeLineSheetQml, TheMarkedOptionAlwaysFollowsTheSelection)
{
    const std::unique_ptr<NodeLineModel> lines = model();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("testLines"), lines.get());
    test::openPageInWindowWithoutWarnings(
        engine, "import QtQuick\nimport Vesk\nNodeLineBar { width: 420; lines: testLines }", {420, 700}, clock,
        [&](QQuickWindow &window, QObject &) {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            lines->open();
            settle();
            QList<QQuickItem *> shown = options(window);
            ASSERT_EQ(shown.size(), 3);
            EXPECT_EQ(checkedTexts(window), QStringList{"Default route"});

            const QPointF tokyo = shown[2]->mapToScene({shown[2]->width() / 2, shown[2]->height() / 2});
            QTest::mouseClick(&window, Qt::LeftButton, {}, tokyo.toPoint());
            settle();
            ASSERT_EQ(lines->selectionText(), "Tokyo");

            offered = {hk};
            lines->open();
            settle();
            ASSERT_EQ(lines->selectionText(), "Default route") << "the dropped line falls back when the sheet opens";
            ASSERT_EQ(options(window).size(), 2);
            EXPECT_EQ(checkedTexts(window), QStringList{"Default route"});
        });
}

} // namespace
} // namespace vesk
