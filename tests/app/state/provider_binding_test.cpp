/*
 * Checks that a view model's properties follow provider values and emit their change signals when
 * the bound value differs. Writes enter through the status notifier, pass through a selection or a
 * derived provider, and reach a binding, which emits the signal it was given. The first view model
 * gets its container as an argument, the second takes the root container, so a root must be set
 * before that one is built.
 */
#include "state/provider_binding.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

struct Status {
    int runTime = 0;
    QString mode = "rule";
    bool operator==(const Status &) const = default;
};

const StateProvider<Status> status{Status{}};
// Watches runTime alone, so a change of mode does not recompute it. The comparison is strict: 60
// gives false, 61 gives true.
const Provider<bool> isLongRun{
    [](Ref &ref) { return ref.watch(status.select([](const Status &s) { return s.runTime; })) > 60; }};

} // namespace

class StatusViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool longRun READ longRun NOTIFY longRunChanged)
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)

public:
    explicit StatusViewModel(ProviderContainer &container)
        : longRunBinding(container, isLongRun, this, &StatusViewModel::longRunChanged),
          modeBinding(container, status.select([](const Status &s) { return s.mode; }), this,
                      &StatusViewModel::modeChanged)
    {
    }

    bool longRun() const { return longRunBinding.value(); }
    QString mode() const { return modeBinding.value(); }

signals:
    void longRunChanged();
    void modeChanged();

private:
    ProviderBinding<bool> longRunBinding;
    ProviderBinding<QString> modeBinding;
};

TEST(ProviderBindingTest, EmitsOncePerChangeOfTheBoundValue)
{
    ProviderContainer c;
    auto vm = std::make_unique<StatusViewModel>(c);
    QSignalSpy longRun(vm.get(), &StatusViewModel::longRunChanged);
    QSignalSpy mode(vm.get(), &StatusViewModel::modeChanged);
    EXPECT_FALSE(vm->property("longRun").toBool());
    EXPECT_EQ(vm->property("mode").toString(), "rule");

    auto write = [&](Status s) { c.read(status.notifier()).setState(s); };
    write({.runTime = 30, .mode = "rule"});
    write({.runTime = 90, .mode = "rule"});
    write({.runTime = 120, .mode = "rule"});
    write({.runTime = 120, .mode = "global"});

    // The run times 30, 90 and 120 turn the flag false, true, true, which is one change. The
    // fourth write keeps 120 and changes the mode, so it adds nothing here.
    EXPECT_EQ(longRun.count(), 1);
    EXPECT_EQ(mode.count(), 1);
    EXPECT_TRUE(vm->property("longRun").toBool());
    EXPECT_EQ(vm->property("mode").toString(), "global");

    // The view model kept the derived value alive; without it the value is dropped.
    vm.reset();
    c.flushDisposals();
    EXPECT_FALSE(c.exists(isLongRun));
}

class ModeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant mode READ mode NOTIFY modeChanged)

public:
    QVariant mode() const { return binding.toVariant(); }

signals:
    void modeChanged();

private:
    ProviderBinding<QString> binding{status.select([](const Status &s) { return s.mode; }), this,
                                     &ModeViewModel::modeChanged};
};

TEST(ProviderBindingTest, BindsToTheRootContainerByDefault)
{
    EXPECT_THROW(ProviderContainer::root(), std::logic_error);
    {
        ProviderContainer c;
        ProviderContainer::setRoot(&c);
        EXPECT_EQ(&ProviderContainer::root(), &c);
        // Declared after the container, so it is destroyed first and its binding never outlives
        // the container it is bound to.
        ModeViewModel vm;
        QSignalSpy changed(&vm, &ModeViewModel::modeChanged);
        c.read(status.notifier()).setState(Status{.runTime = 0, .mode = "direct"});
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(vm.property("mode").toString(), "direct");
    }
    // Destroying the container also withdraws it as root, so no dangling pointer is handed out.
    EXPECT_THROW(ProviderContainer::root(), std::logic_error);
}

#include "provider_binding_test.moc"
