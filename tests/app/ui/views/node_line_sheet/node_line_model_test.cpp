/*
 * Tests the model behind the line picker against a fake controller and a list of lines held by the
 * fixture. The model gets two callbacks: one hands it the current lines, the other collects the
 * notices it sends. Opening the sheet emits sheetRequested and fills sheetLines. A pick then
 * closes the sheet, and a changed selection also sends a notice and re-applies the nodes. Signals
 * and applies are checked after the event queue is drained, so a step that skips the drain may
 * look at the state too early.
 */
#include "../app_controller_fixture.h"
#include "support/virtual_clock.h"
#include "ui/views/node_line_sheet/node_line_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(NodeLineMask, HostsAreNeverShownInFull)
{
    // The mask keeps the first character and the last label of a dotted name, so edge.example.com
    // becomes e***.com. A name without a usable dot loses its ending too, and an IP address keeps
    // just the part up to its first separator.
    struct Case {
        const char *host;
        const char *masked;
    };
    const Case cases[] = {
        {"edge.example.com", "e***.com"}, {"example.com", "e***.com"}, {"localhost", "l***"}, {".hidden", ".***"},
        {"203.0.113.9", "203.***"},       {"2001:db8::1", "2001:***"}, {"::1", ":***"},       {"a.b", "a***.b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(maskNodeLineHost({QStringLiteral("x"), QString::fromLatin1(c.host)}), c.masked) << c.host;
}

class NodeLines : public test::AppControllerFixture {
protected:
    std::unique_ptr<NodeLineModel> open()
    {
        NodeLineSources sources;
        // Captured by reference through this, so a test can change offered while a model is open.
        // The model must not outlive the fixture.
        sources.lines = [this] { return offered; };
        sources.notify = [this](const QString &text) { notices << text; };
        return std::make_unique<NodeLineModel>(&c, sources);
    }
    // Drains the event queue after the pick, so that signals, notices and applies it queued can be
    // counted on the next line.
    void pick(NodeLineModel &model, int index)
    {
        model.pick(index);
        test::drainEvents();
    }

    test::VirtualClock clock;
    const NodeLine hk{QStringLiteral("Hong Kong"), QStringLiteral("hk.entry.example")};
    const NodeLine jp{QStringLiteral("Tokyo"), QStringLiteral("jp.entry.example")};
    QList<NodeLine> offered{hk, jp};
    QStringList notices;
};

TEST_F(NodeLines, WithoutLinesTheBarTakesNoSpace)
{
    offered.clear();
    auto model = open();
    EXPECT_FALSE(model->available());
    offered = {hk};
    EXPECT_TRUE(model->available()) << "the remote list is read each time, not remembered";
}

TEST_F(NodeLines, PickingALineAndBackToTheDefaultRoute)
{
    auto model = open();
    EXPECT_EQ(model->selectionText(), "Default route");
    EXPECT_FALSE(model->hasSelection());
    QSignalSpy requested(model.get(), &NodeLineModel::sheetRequested);
    QSignalSpy done(model.get(), &NodeLineModel::sheetDone);
    model->open();
    test::drainEvents();
    ASSERT_EQ(requested.size(), 1);
    ASSERT_EQ(model->sheetLines().size(), 2);
    EXPECT_EQ(model->sheetLines()[1].toMap().value("masked").toString(), "j***.example");

    // Index 1 is the second offered line; the default route is not part of sheetLines and is
    // picked with -1.
    pick(*model, 1);
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(model->selectionText(), "Tokyo");
    EXPECT_EQ(model->groupValue(), "jp.entry.example");
    EXPECT_EQ(controller.applies, 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], QStringLiteral("Switched to \"Tokyo\", re-applying nodes"));

    pick(*model, 1);
    EXPECT_EQ(done.size(), 2) << "the sheet closes";
    EXPECT_EQ(notices.size(), 1) << "the same line again: no snack bar";
    EXPECT_EQ(controller.applies, 1) << "and no re-apply";

    pick(*model, -1);
    EXPECT_FALSE(model->hasSelection());
    EXPECT_EQ(controller.applies, 2);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1], QStringLiteral("Switched to \"Default route\", re-applying nodes"));

    // The list has two lines, so 7 is out of range. The third sheetDone came from picking -1
    // above; this pick adds none.
    pick(*model, 7);
    EXPECT_EQ(done.size(), 3) << "an index out of range does nothing";
}

TEST_F(NodeLines, ASelectionNoLongerOfferedFallsBackWhenTheSheetOpens)
{
    auto model = open();
    model->open();
    test::drainEvents();
    pick(*model, 0);
    ASSERT_EQ(model->selectionText(), "Hong Kong");
    // Dropping the chosen line alone changes nothing in the model, as the selection is checked
    // against the offered list when the sheet opens.
    offered = {jp};
    EXPECT_EQ(model->selectionText(), "Hong Kong") << "shown as stored until reconciled";
    model->open();
    test::drainEvents();
    EXPECT_EQ(model->selectionText(), "Default route");
    EXPECT_EQ(model->sheetLines().size(), 1);
}

} // namespace
} // namespace vesk
