#include "ui/widgets/input.h"

#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace vesk {
namespace {

const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};

TEST(ListInput, ReorderDropsTheEntryBeforeTheTargetWhenMovingDown)
{
    const struct {
        int from;
        int to;
        QStringList expected;
    } cases[] = {
        {0, 3, {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}}, // first to the end
        {0, 2, {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}}, // to - 1 when from < to
        {2, 0, {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}},
        {1, 1, abc},
        {1, 2, abc}, // dropped right after itself
        {-1, 2, abc},
        {0, 4, abc},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(list_input::reordered(abc, c.from, c.to), c.expected) << c.from << "->" << c.to;
    }
}

TEST(ListInput, UniquenessAllowsTheEditedEntryOnly)
{
    const struct {
        std::optional<QString> editing;
        QString text;
        bool refused;
    } cases[] = {
        {std::nullopt, QStringLiteral("d"), false},
        {std::nullopt, QStringLiteral("b"), true},
        {QStringLiteral("b"), QStringLiteral("b"), false}, // an unchanged edit
        {QStringLiteral("a"), QStringLiteral("b"), true},
        {std::nullopt, QStringLiteral("B"), false}, // exact, case-sensitive
        {std::nullopt, QStringLiteral(" b"), false},
    };
    for (const auto &c : cases) {
        const std::optional<QString> error = list_input::uniquenessError(abc, c.editing, c.text);
        EXPECT_EQ(error.has_value(), c.refused) << c.text.toStdString();
        if (error) {
            EXPECT_EQ(*error, QStringLiteral("Current Value already exists"));
        }
    }
}

// The page's add and edit flow with the dialog replaced: what it was opened with, what it reports.
class ListInputModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setItems(abc);
        model.setDialogOpener([this](QString title, models::Field field) -> Task<std::optional<QString>> {
            openedTitle = title;
            openedField = field;
            co_return answer;
        });
    }
    QStringList changeAfter(std::optional<QString> entry)
    {
        QSignalSpy spy(&model, &ListInputModel::changed);
        test::await(model.addOrEdit(std::move(entry)));
        return spy.isEmpty() ? QStringList{QStringLiteral("<none>")} : spy.last().at(0).toStringList();
    }

    ListInputModel model;
    std::optional<QString> answer;
    QString openedTitle;
    models::Field openedField;
};

TEST_F(ListInputModelTest, AddEditAndDismissReportWholeLists)
{
    model.setProperty("title", QStringLiteral("Bypass domain"));
    answer = QStringLiteral("  d ");
    EXPECT_EQ(changeAfter(std::nullopt),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("  d ")}))
        << "appended exactly as typed";
    EXPECT_EQ(openedTitle, QStringLiteral("Bypass domain"));
    EXPECT_EQ(openedField.label, QStringLiteral("Value"));
    EXPECT_EQ(openedField.value, QString());
    ASSERT_TRUE(openedField.validator);
    EXPECT_TRUE((*openedField.validator)(QStringLiteral("a")).has_value()) << "a duplicate is refused in the dialog";

    answer = QStringLiteral("B");
    EXPECT_EQ(changeAfter(QStringLiteral("b")),
              (QStringList{QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("c")}));
    EXPECT_EQ(openedField.value, QStringLiteral("b"));
    EXPECT_FALSE((*openedField.validator)(QStringLiteral("b")).has_value()) << "the unchanged edit passes";

    answer = QStringLiteral("b");
    EXPECT_EQ(changeAfter(QStringLiteral("b")), abc) << "an unchanged edit reports the same list";

    answer = std::nullopt;
    EXPECT_EQ(changeAfter(std::nullopt), QStringList{QStringLiteral("<none>")}) << "dismissed: nothing changes";
}

TEST_F(ListInputModelTest, AnEditedEntryThatLeftTheListMeanwhileChangesNothing)
{
    model.setDialogOpener([this](QString, models::Field) -> Task<std::optional<QString>> {
        model.setItems({QStringLiteral("x")}); // the owner reset the list while the dialog was open
        co_return QStringLiteral("y");
    });
    EXPECT_EQ(changeAfter(QStringLiteral("b")), QStringList{QStringLiteral("<none>")});
}

TEST_F(ListInputModelTest, DeleteAndReorderReportCopies)
{
    QSignalSpy spy(&model, &ListInputModel::changed);
    model.remove(QStringLiteral("b"));
    model.remove(QStringLiteral("zz"));
    model.reorder(0, 3);
    ASSERT_EQ(spy.size(), 3);
    EXPECT_EQ(spy[0].at(0).toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(spy[1].at(0).toStringList(), abc) << "reported also when nothing was removed";
    EXPECT_EQ(spy[2].at(0).toStringList(),
              (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_EQ(model.items(), abc) << "the page never changes its list itself";

    ListInputModel single;
    single.setItems({QStringLiteral("only")});
    QSignalSpy last(&single, &ListInputModel::changed);
    single.remove(QStringLiteral("only"));
    EXPECT_EQ(last.last().at(0).toStringList(), QStringList{});
}

} // namespace
} // namespace vesk
