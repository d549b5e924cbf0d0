/*
 * Gives the user-centre tests a signed-in-capable base whose services are the standard ones with
 * their outward effects replaced by recorders. SetUp() takes the panel kind from the test
 * parameter and puts it into features; services() then builds a set whose callbacks read and write
 * the fixture's own fields. Those callbacks capture the fixture, so models must not use them after
 * it is gone. Each services() call returns a new set, which a test may change before handing it to
 * a model.
 */
#pragma once

#include "tests/app/account/features/auth/sign_in_fixture.h"
#include "ui/account/mine/mine_services.h"

#include <QStringList>
#include <QVariant>

namespace vesk::account::test {

// The user centre's services over the sign-in of the stand-in panel (kind from the test parameter), with the
// configuration given here and the notices, route pushes and opened links recorded.
class MineFixture : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        features.configInitialised = true;
        features.panelType = QString::fromLatin1(GetParam());
    }
    MineServices services()
    {
        MineServices s = MineServices::standard(c);
        // Read at each call, so a test can change features after its model was built.
        s.features = [this] { return features; };
        s.notify = [this](MineNotice kind, const QString &text) {
            notices << QStringLiteral("%1 %2").arg(kind == MineNotice::error     ? QStringLiteral("error")
                                                   : kind == MineNotice::success ? QStringLiteral("success")
                                                                                 : QStringLiteral("info"),
                                                   text);
        };
        s.push = [this](const QString &location, const QVariant &extra) {
            // Each push adds to both lists, so an entry in pushes and its extra share an index.
            pushes << location;
            extras << extra;
        };
        s.openExternal = [this](const QString &url) {
            opened << url;
            return url.startsWith(QLatin1String("https://"));
        };
        s.installId = [this]() -> Task<QString> { co_return installIdValue; };
        return s;
    }
    bool isV2board() const { return QString::fromLatin1(GetParam()) != u"vuzuzi"; }
    QString signedInEmail() { return state().email.value_or(QString()); }

    MineFeatures features;
    QStringList notices;
    QStringList pushes;
    QVariantList extras;
    QStringList opened;
    QString installIdValue = QStringLiteral("0a1b2c3d");
};

} // namespace vesk::account::test
