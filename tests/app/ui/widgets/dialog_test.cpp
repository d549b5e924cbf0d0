/*
 * Tests the common dialogs at two levels. The first cases drive the size function and the dialog
 * models directly, with no window or QML engine, and read back the result, the error text and the
 * closed state. The fixture cases open dialogs through the dialog service in a window, drive the
 * model of the dialog that opened and await the task the caller holds. An empty optional stands
 * for a dialog that closed without an answer. The service is a process-wide singleton, so the
 * fixture gives it a window before a case and takes it back afterwards.
 */
#include "ui/widgets/dialog.h"

#include "common/dialog_service.h"
#include "state/global_state.h"

#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>

namespace vesk {
namespace {

TEST(CommonDialogBox, FollowsTheWindowWithinItsCaps)
{
    // The boxes fit a margin of 40 off the width and the height, a cap of 300 by 500 and a floor
    // of zero: a width of 300 gives 260, a height of 400 gives 360, and 20 by 30 gives an empty
    // box, not a negative one. The 340 and 540 cases sit exactly where margin and cap meet.
    const struct {
        QSizeF window;
        QSizeF box;
    } cases[] = {
        {{300, 800}, {260, 500}},  {{1000, 900}, {300, 500}}, {{340, 400}, {300, 360}},
        {{1000, 540}, {300, 500}}, {{20, 30}, {0, 0}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(commonDialogContentBox(c.window), c.box) << c.window.width() << "x" << c.window.height();
    }
}

TEST(OptionsDialogModel, ARowChoosesItsOptionAndTheSelectedRadioYieldsNone)
{
    const QVariantList options{QStringLiteral("rule"), QStringLiteral("global"), QStringLiteral("direct")};
    const struct {
        const char *tap;
        int index;
        std::optional<QVariant> result;
    } cases[] = {
        {"row", 2, QVariant(QStringLiteral("direct"))},
        {"row", 1, QVariant(QStringLiteral("global"))}, // the current one, by its row: chosen again
        {"radio", 0, QVariant(QStringLiteral("rule"))},
        {"radio", 1, std::nullopt}, // the selected radio again: none
        {"row", 7, std::nullopt},   // no such row: stays open
    };
    for (const auto &c : cases) {
        // A new model per case, because a choice closes the dialog and settles its result.
        OptionsDialogModel model(QStringLiteral("Mode"), options, {}, QStringLiteral("global"));
        EXPECT_EQ(model.selectedIndex(), 1);
        EXPECT_EQ(model.texts(),
                  (QStringList{QStringLiteral("rule"), QStringLiteral("global"), QStringLiteral("direct")}));
        if (QByteArray(c.tap) == "row") {
            model.chooseRow(c.index);
        } else {
            model.toggleRadio(c.index);
        }
        EXPECT_EQ(model.result(), c.result) << c.tap << c.index;
        // An empty result alone does not tell closed from open. Tapping the selected radio closes
        // the dialog with none, while row 7 of three options also gives none but leaves it open.
        EXPECT_EQ(model.isClosed(), c.result.has_value() || QByteArray(c.tap) == "radio") << c.tap << c.index;
    }
}

TEST(InputDialogModel, ResetIsOfferedOnlyWhenTheOpeningTextDiffers)
{
    // An absent reset value counts as different from 1080, so reset is offered there too, while
    // two empty texts are equal and hide it.
    const struct {
        QString value;
        std::optional<QString> reset;
        bool shown;
    } cases[] = {
        {QStringLiteral("7890"), QStringLiteral("7890"), false},
        {QStringLiteral("1080"), QStringLiteral("7890"), true},
        {QStringLiteral("1080"), std::nullopt, true},
        {QString(), QString(), false},
    };
    for (const auto &c : cases) {
        InputDialogModel model(QStringLiteral("Port"), c.value, c.reset, nullptr);
        EXPECT_EQ(model.showReset(), c.shown) << c.value.toStdString();
        // Decided when opened, not while typing.
        model.setText(c.reset.value_or(QStringLiteral("x")));
        // The text now equals the reset value where there is one, so a live comparison would turn
        // the 1080 against 7890 case from shown to hidden here.
        EXPECT_EQ(model.showReset(), c.shown);
    }
    InputDialogModel reset(QStringLiteral("Port"), QStringLiteral("1080"), QStringLiteral("7890"), nullptr);
    reset.reset();
    EXPECT_EQ(reset.result(), std::optional<QVariant>(QStringLiteral("7890")));
    InputDialogModel noReset(QStringLiteral("Port"), QStringLiteral("1080"), std::nullopt, nullptr);
    // With no value to go back to, a reset still closes the dialog but leaves the result empty.
    noReset.reset();
    EXPECT_TRUE(noReset.isClosed());
    EXPECT_EQ(noReset.result(), std::nullopt);
}

TEST(InputDialogModel, SubmitsTheTextAsTypedOnlyWhenItPasses)
{
    // A validator returns the message for a bad text and none for a good one. Text that is not a
    // number leaves ok false, and 99999 parses but lies outside 1 to 65535, so both give the
    // message.
    const TextValidator port = [](const QString &t) -> std::optional<QString> {
        bool ok = false;
        const int n = t.toInt(&ok);
        return ok && n > 0 && n < 65536 ? std::nullopt : std::optional(QStringLiteral("Invalid port"));
    };
    InputDialogModel model(QStringLiteral("Port"), QStringLiteral("7890"), std::nullopt, port);
    // The spy shows that a refused submit does not even announce a close, which an empty result
    // could not prove.
    QSignalSpy closed(&model, &DialogModel::closed);
    model.setText(QStringLiteral("99999"));
    EXPECT_EQ(model.errorText(), QStringLiteral("Invalid port")) << "checked as the user types";
    EXPECT_FALSE(model.submit()) << "Enter or Submit on an invalid text keeps the dialog open";
    EXPECT_EQ(closed.count(), 0);
    model.setText(QStringLiteral("1080"));
    EXPECT_EQ(model.errorText(), QString());

    InputDialogModel blanks(QStringLiteral("Host"), QString(), std::nullopt, nullptr);
    blanks.setText(QStringLiteral("  example.com \n"));
    EXPECT_TRUE(blanks.submit());
    EXPECT_EQ(blanks.result(), std::optional<QVariant>(QStringLiteral("  example.com \n"))) << "never trimmed";
    blanks.dismiss();
    EXPECT_EQ(blanks.result(), std::optional<QVariant>(QStringLiteral("  example.com \n")))
        << "the first close decides";
}

TEST(AddDialogModel, FieldCheckFirstThenTheEmptyText)
{
    // This check rejects the empty text with a message of its own, so the empty case reveals the
    // order: "exists" must win over the model's "Value cannot be empty", which appears only when
    // the field has no validator.
    auto duplicate =
        std::make_shared<const models::Field::Validator>([](const std::optional<QString> &t) -> std::optional<QString> {
            return t == QStringLiteral("dup") || t == QString() ? std::optional(QStringLiteral("exists"))
                                                                : std::nullopt;
        });
    const struct {
        std::shared_ptr<const models::Field::Validator> validator;
        QString text;
        std::optional<QString> error;
    } cases[] = {
        {nullptr, QString(), QStringLiteral("Value cannot be empty")},
        {duplicate, QString(), QStringLiteral("exists")},
        {duplicate, QStringLiteral("dup"), QStringLiteral("exists")},
        {duplicate, QStringLiteral(" x "), std::nullopt},
    };
    for (const auto &c : cases) {
        AddDialogModel model(QStringLiteral("Bypass"), models::Field{QStringLiteral("Value"), c.text, c.validator});
        EXPECT_EQ(model.validate(c.text), c.error) << c.text.toStdString();
        // Submitting has to agree with validate: it is refused exactly when there is an error, and
        // the message can then be read from errorText.
        EXPECT_EQ(model.submit(), !c.error.has_value());
        EXPECT_EQ(model.errorText(), c.error.value_or(QString()));
        if (!c.error) {
            EXPECT_EQ(model.result(), std::optional<QVariant>(c.text));
        }
    }
}

// The dialogs drawn by their QML files through the dialog service, as a user would meet them.
class DialogFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = test::createApplicationWindow(engine, {400, 700});
        ASSERT_NE(window, nullptr);
        // The engine is the context object, so the connection ends with it and the singleton
        // cannot call into a fixture that is already gone.
        QObject::connect(&DialogService::instance(), &DialogService::dialogOpened, &engine,
                         [this](QObject *d) { opened = d; });
        DialogService::instance().setRootWindow(window.get());
    }
    void TearDown() override
    {
        // The service lets go of the window before it is destroyed, and events are drained while
        // the engine still lives.
        DialogService::instance().setRootWindow(nullptr);
        window.reset();
        test::drainEvents();
    }
    template <typename M> M *openedModel() const
    {
        // Null means either that no dialog is there or that its model has another type, so the
        // cases assert on it before use.
        return opened ? qobject_cast<M *>(opened->property("model").value<QObject *>()) : nullptr;
    }

    // Members are destroyed in reverse order, so the engine outlasts the window created from it.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    // Clears itself when the dialog is deleted, so a finished dialog does not leave a dangling
    // pointer.
    QPointer<QObject> opened;
};

TEST_F(DialogFlowTest, InputDialogClosesWithItsModelAndTheBarrierGivesNone)
{
    // The task is held, not awaited yet: awaiting it here would block before the test could type
    // and submit. Draining events lets the dialog open first.
    Task<std::optional<QString>> edited =
        showInputDialog(QStringLiteral("Port"), QStringLiteral("1080"), QStringLiteral("7890"), nullptr);
    test::drainEvents();
    auto *model = openedModel<InputDialogModel>();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(opened->property("visible").toBool());
    model->setText(QStringLiteral("2080"));
    EXPECT_TRUE(model->submit());
    EXPECT_EQ(test::await(std::move(edited)), std::optional(QStringLiteral("2080")));

    Task<std::optional<QString>> dismissed =
        showInputDialog(QStringLiteral("Port"), QStringLiteral("1"), std::nullopt, nullptr);
    test::drainEvents();
    ASSERT_NE(opened, nullptr);
    // Closes the QML dialog, not its model. The pending task must still end with none, or the
    // caller would wait forever.
    QMetaObject::invokeMethod(opened, "close");
    EXPECT_EQ(test::await(std::move(dismissed)), std::nullopt);
}

TEST_F(DialogFlowTest, OptionsAndAddDialogsAnswerThroughTheService)
{
    Task<std::optional<QVariant>> picked = showOptionsDialog(
        QStringLiteral("Stack"), {QStringLiteral("gvisor"), QStringLiteral("system"), QStringLiteral("mixed")}, {},
        QStringLiteral("mixed"));
    test::drainEvents();
    auto *options = openedModel<OptionsDialogModel>();
    ASSERT_NE(options, nullptr);
    // Index 2 is "mixed", the selected option, so the dialog closes without an answer.
    options->toggleRadio(2);
    EXPECT_EQ(test::await(std::move(picked)), std::nullopt);

    Task<std::optional<QString>> added =
        showAddDialog(QStringLiteral("Bypass"), models::Field{QStringLiteral("Value"), QString(), nullptr});
    test::drainEvents();
    auto *add = openedModel<AddDialogModel>();
    ASSERT_NE(add, nullptr);
    // Without a field validator the model's own check for empty text still applies, and the task
    // stays pending until the second submit.
    EXPECT_FALSE(add->submit());
    EXPECT_TRUE(opened->property("visible").toBool()) << "an empty text keeps the dialog open";
    add->setText(QStringLiteral("*.lan"));
    EXPECT_TRUE(add->submit());
    EXPECT_EQ(test::await(std::move(added)), std::optional(QStringLiteral("*.lan")));
}

TEST(DialogsWithoutAWindow, AnswerNone)
{
    // Set here because other cases share the service. With no window to show a dialog in, the task
    // must finish by itself.
    DialogService::instance().setRootWindow(nullptr);
    EXPECT_EQ(test::await(showInputDialog(QStringLiteral("t"), QStringLiteral("v"), std::nullopt, nullptr)),
              std::nullopt);
}

} // namespace
} // namespace vesk
