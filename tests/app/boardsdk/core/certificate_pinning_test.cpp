#include "boardsdk/core/certificate_pinning.h"
#include "boardsdk/core/http_config.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "support/test_kit.h"

#include <QFile>
#include <QSslCertificate>

#include <gtest/gtest.h>

#include <optional>

using namespace vesk;
using namespace vesk::boardsdk;

namespace {

// `value(0)` gives a null certificate when the path yields none, so callers have to check for null
// before relying on a comparison.
QSslCertificate certificateNamed(const QString &name)
{
    return QSslCertificate::fromPath(vesk::test::StubPanel::certificate(name).certificate).value(0);
}

} // namespace

TEST(CertificatePinningTest, AcceptsOnlyTheLoadedCertificate)
{
    const QString pinnedPath = vesk::test::StubPanel::certificate(QStringLiteral("pinned")).certificate;
    const QSslCertificate pinned = certificateNamed(QStringLiteral("pinned"));
    const QSslCertificate other = certificateNamed(QStringLiteral("unpinned"));
    ASSERT_FALSE(pinned.isNull());
    ASSERT_FALSE(other.isNull());

    // The same certificate with other line breaks and indentation: only whitespace differs.
    const QString reflowedPath = vesk::test::testHome() + QStringLiteral("/reflowed.pem");
    {
        // The enclosing block destroys the file object, which flushes and closes it before the
        // path is loaded below.
        QFile file(reflowedPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Every line end becomes CRLF plus two blanks, so a comparison of the raw file bytes would
        // fail while the encoded certificate is unchanged.
        file.write(QString::fromLatin1(pinned.toPem()).replace(QLatin1Char('\n'), QStringLiteral("\r\n  ")).toUtf8());
    }

    struct Case {
        const char *name;
        std::optional<QString> path;
        QSslCertificate presented;
        bool accepted;
    };
    // Every row switches pinning on, so the rows without a usable file show that a missing pin
    // refuses instead of letting a certificate through. The null certificate covers a peer that
    // presents none.
    const std::vector<Case> cases = {
        {"the pinned certificate", pinnedPath, pinned, true},
        {"the pinned certificate, reflowed", reflowedPath, pinned, true},
        {"another certificate", pinnedPath, other, false},
        {"no certificate presented", pinnedPath, QSslCertificate(), false},
        {"no path configured", std::nullopt, pinned, false},
        {"an empty path", QString(), pinned, false},
        {"a file that is not there", vesk::test::testHome() + QStringLiteral("/missing.pem"), pinned, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpConfig config;
        config.enableCertificatePinning = true;
        config.certificateAssetPath = c.path;
        // A new object for each row, so that no certificate loaded by an earlier row can decide
        // this one.
        CertificatePinning pinning;
        pinning.loadCertificate(config);
        EXPECT_EQ(pinning.verifyCertificate(c.presented, QStringLiteral("panel.example.com"), 443), c.accepted);
    }
}

TEST(CertificatePinningTest, RefusesEverythingUntilACertificateLoads)
{
    const QSslCertificate pinned = certificateNamed(QStringLiteral("pinned"));
    CertificatePinning pinning;
    EXPECT_FALSE(pinning.verifyCertificate(pinned, QStringLiteral("panel.example.com"), 443)) << "never loaded";

    // The same object goes from refusing to accepting and back, which shows that the answer
    // follows the latest load.
    HttpConfig config;
    config.enableCertificatePinning = true;
    config.certificateAssetPath = vesk::test::StubPanel::certificate(QStringLiteral("pinned")).certificate;
    pinning.loadCertificate(config);
    EXPECT_TRUE(pinning.verifyCertificate(pinned, QStringLiteral("panel.example.com"), 443));

    // A later load that fails forgets the certificate loaded before.
    config.certificateAssetPath = vesk::test::testHome() + QStringLiteral("/missing.pem");
    pinning.loadCertificate(config);
    EXPECT_FALSE(pinning.verifyCertificate(pinned, QStringLiteral("panel.example.com"), 443));
}
