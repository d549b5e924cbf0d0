#include "app/ui/views/qml_page.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>

#include <vector>

namespace vesk::account {
namespace {

// The bottom bar's destinations must share its width equally whatever their labels: with widths that follow the
// label, the user centre's longer title took a wider slot and the tabs stood off centre.
TEST(MobileNavigationBarQml, DestinationsShareTheBarEquallyWhateverTheirLabels)
{
    QQmlEngine engine;
    test::VirtualClock clock;
    const QByteArray source = R"(
import QtQuick
import Vesk
MobileNavigationBar {
    width: 400
    router: QtObject {
        property var navItems: [{ label: "首页", glyph: "a", iconFont: "" }, { label: "套餐", glyph: "b", iconFont: "" },
                                { label: "个人中心 Personal centre", glyph: "c", iconFont: "" }]
        property int currentIndex: 2
        function selectDestination(index) {}
    }
}
)";
    test::openPageInWindowWithoutWarnings(engine, source, QSize(400, 800), clock, [](QQuickWindow &, QObject &root) {
        auto *row = root.property("contentItem").value<QQuickItem *>();
        ASSERT_NE(row, nullptr);
        std::vector<QQuickItem *> destinations;
        for (QQuickItem *child : row->childItems()) {
            if (child->property("selected").isValid())
                destinations.push_back(child);
        }
        ASSERT_EQ(destinations.size(), 3u);
        for (QQuickItem *destination : destinations)
            EXPECT_NEAR(destination->width(), 400.0 / 3, 1.0)
                << destination->property("index").toInt() << " at x " << destination->x();
    });
}

} // namespace
} // namespace vesk::account
