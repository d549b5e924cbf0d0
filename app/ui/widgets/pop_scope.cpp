/*
 * Keeps one application-wide count of back blocks and tells a sink only when it leaves or returns
 * to zero. Each block object holds the wish in one flag and what it has contributed in another; a
 * zero-delay timer reconciles the two, so toggles before it fires cancel out.
 */
#include "ui/widgets/pop_scope.h"

#include "runtime/clock.h"

#include <QCoreApplication>

#include <chrono>

namespace vesk {

BackBlockGate &BackBlockGate::instance()
{
    static BackBlockGate gate;
    return gate;
}

void BackBlockGate::raise()
{
    if (++count == 1 && sink) {
        sink(true);
    }
}

void BackBlockGate::lower()
{
    // A surplus lowering, such as one arriving after reset(), is dropped so the count never turns
    // negative.
    if (count == 0) {
        return;
    }
    if (--count == 0 && sink) {
        sink(false);
    }
}

void BackBlockGate::reset()
{
    count = 0;
    sink = nullptr;
}

SystemBackBlock::SystemBackBlock(QObject *parent) : QObject(parent) {}

SystemBackBlock::~SystemBackBlock()
{
    if (raised) {
        // The owner is gone; the lowering still waits for the frame, so it outlives this object.
        singleShot(std::chrono::milliseconds(0), QCoreApplication::instance(),
                   []() { BackBlockGate::instance().lower(); });
    }
}

void SystemBackBlock::setActive(bool value)
{
    if (wanted == value) {
        return;
    }
    wanted = value;
    emit activeChanged();
    scheduleApply();
}

void SystemBackBlock::componentComplete()
{
    complete = true;
    scheduleApply();
}

void SystemBackBlock::scheduleApply()
{
    // The wish starts as true, so applying before completion could raise a block for an object
    // declared inactive.
    if (!complete || pending) {
        return;
    }
    pending = true;
    singleShot(std::chrono::milliseconds(0), this, [this]() {
        pending = false;
        apply();
    });
}

void SystemBackBlock::apply()
{
    if (wanted && !raised) {
        raised = true;
        BackBlockGate::instance().raise();
    } else if (!wanted && raised) {
        raised = false;
        BackBlockGate::instance().lower();
    }
}

} // namespace vesk
