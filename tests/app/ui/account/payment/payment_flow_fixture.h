#pragma once

#include "account/features/payment/payment_models.h"
#include "runtime/task.h"
#include "state/provider_container.h"
#include "ui/account/payment/payment_waiting_overlay.h"

#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace vesk::account::test {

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
