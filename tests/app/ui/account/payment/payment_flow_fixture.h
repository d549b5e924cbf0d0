#pragma once

#include "account/features/payment/payment_models.h"
#include "runtime/task.h"
#include "state/provider_container.h"
#include "ui/account/payment/payment_waiting_overlay.h"

#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <optional>

namespace vesk::account::test {

// Drives the event loop with virtual time running ten times as fast as real time, until `done` or the real-time
// limit: the flow's one-second waits and the overlay's three-second polls pass quickly, while a request to the
// stand-in (real time) still answers long before the panel client's 30-second limits run out.
inline void pumpFaster(vesk::test::VirtualClock &clock, const std::function<bool()> &done, qint64 limitMs)
{
    QElapsedTimer real;
    real.start();
    qint64 last = 0;
    // Time moves on only once the events are handled, including the resumptions they scheduled for now (an
    // awaiting coroutine resumes through a zero-delay timer), and `done` is asked before it does: what the end scheduled (a
    // pause before navigating) has not begun to run when this returns.
    while (!done() && real.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (int pass = 0; pass < 20 && !done(); ++pass) {
            clock.settle();
            QCoreApplication::processEvents();
        }
        if (done()) {
            return;
        }
        QThread::msleep(1);
        const qint64 now = real.elapsed();
        clock.advance(std::chrono::milliseconds(std::min<qint64>((now - last) * 10, 200)));
        last = now;
    }
}

// A payment flow over the stand-in panel of each kind, signed in as the demo user, with the application's
// container as the root (the waiting overlay reaches the panel through it). The method selector and the result
// launcher are scripted: the selector answers the method at `pick` (none when out of range) and both record what
// they were given.
class PaymentFlowFixture : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // The stand-in dates its orders by the real clock.
        clock.setWallClock(QDateTime::currentDateTime());
        ProviderContainer::setRoot(&c);
        ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    }
    void TearDown() override
    {
        PaymentWaitingManager::hide();
        // A paid order starts an account refresh that nobody awaits, and a checkout reloads the pending orders
        // behind it: both end before the container does.
        pumpUntil([&] { return !c.read(boardUserAuthProvider).isLoading; }, 20000);
        pumpFor(500);
        ProviderContainer::setRoot(nullptr);
        SignInFixture::TearDown();
    }
    Task<std::optional<DomainPaymentMethod>> pickMethod(QList<DomainPaymentMethod> methods, double amount)
    {
        selectorAmounts << amount;
        if (pick < 0 || pick >= methods.size()) {
            co_return std::nullopt;
        }
        co_return methods[pick];
    }
    bool recordLaunch(int type, const QVariant &data)
    {
        launched << qMakePair(type, data.toString());
        return true;
    }

    int pick = -1;
    QList<double> selectorAmounts;
    QList<QPair<int, QString>> launched;
    QStringList errors;
    QStringList successes;
    int qrClosed = 0;
};

} // namespace vesk::account::test
