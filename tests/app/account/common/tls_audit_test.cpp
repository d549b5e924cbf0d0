/*
 * Covers how a certificate that failed verification is given a reason, and how that reason is
 * reported once per channel. The audit reaches its surroundings through hooks that read a flag,
 * set a flag and send an issue. Recorder stands behind these hooks and keeps what they receive, so
 * two audit objects can share flags as two runs of the application would. Time is pinned by a
 * virtual clock, and events are drained before the recorded results are read.
 */
#include "account/common/tls_audit.h"

#include "support/test_certificates.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QSet>

namespace vesk::account {
namespace {

// Certificate dates are offsets from this moment, so the outcome does not depend on the day the
// tests run.
const QDateTime auditNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

TEST(TlsAudit, Classify)
{
    using test::makeCertificate;
    const QDateTime past = auditNow.addDays(-30);
    const QDateTime future = auditNow.addDays(30);
    // Without a fourth argument the certificate is also self-signed, so this shows that the date
    // is judged first.
    EXPECT_EQ(TlsAudit::classify(makeCertificate(QStringLiteral("a"), past, auditNow.addDays(-1)), auditNow),
              QStringLiteral("expired"));
    EXPECT_EQ(TlsAudit::classify(makeCertificate(QStringLiteral("a"), auditNow.addDays(1), future), auditNow),
              QStringLiteral("not_yet_valid"));
    EXPECT_EQ(TlsAudit::classify(makeCertificate(QStringLiteral("a"), past, future), auditNow),
              QStringLiteral("self_signed"));
    // A separate issuer rules out self_signed, and with valid dates this last reason remains.
    EXPECT_EQ(TlsAudit::classify(makeCertificate(QStringLiteral("a"), past, future, QStringLiteral("CA")), auditNow),
              QStringLiteral("untrusted_or_mismatch"));
    EXPECT_EQ(TlsAudit::classify(QSslCertificate(), auditNow), QStringLiteral("unreadable"));
}

// The hooks capture this object's address, so it must outlive each TlsAudit that holds them. The
// tests declare it before the audits, which means it is destroyed after them.
struct Recorder {
    QSet<QString> flags;
    QList<QStringList> issues;
    TlsAudit::Hooks hooks()
    {
        return {[this](const QString &f) { return flags.contains(f); }, [this](const QString &f) { flags.insert(f); },
                [this](const QString &issue, const QString &detail, const QMap<QString, QString> &tags) {
                    // Flattens an issue to name, detail, channel and reason; a missing tag would
                    // show as an empty text.
                    issues.append({issue, detail, tags.value(QStringLiteral("tls_channel")),
                                   tags.value(QStringLiteral("tls_reason"))});
                }};
    }
};

TEST(TlsAudit, SameFailureIsReportedOncePerInstallation)
{
    test::VirtualClock clock;
    clock.setWallClock(auditNow);
    const QSslCertificate expired = test::makeCertificate(QStringLiteral("panel"), auditNow.addDays(-60),
                                                          auditNow.addDays(-1), QStringLiteral("CA"));
    Recorder recorder;
    {
        // The inner scope destroys this audit and its members, while the flags in recorder live on
        // for the second one.
        TlsAudit audit;
        audit.setHooks(recorder.hooks());
        // All calls come before the event queue is drained, so repeats must be dropped without
        // waiting for it.
        for (int i = 0; i < 100; ++i) {
            audit.invalidCertAccepted(QStringLiteral("api"), expired);
        }
        test::drainEvents();
    }
    TlsAudit afterRestart;
    afterRestart.setHooks(recorder.hooks());
    afterRestart.invalidCertAccepted(QStringLiteral("api"), expired);
    test::drainEvents();

    ASSERT_EQ(recorder.issues.size(), 1);
    EXPECT_EQ(recorder.issues[0],
              (QStringList{QStringLiteral("tls_invalid_cert_accepted"), QStringLiteral("api|expired"),
                           QStringLiteral("api"), QStringLiteral("expired")}));
    EXPECT_EQ(recorder.flags, QSet<QString>{QStringLiteral("tls_audit_v1_api_expired")});
}

TEST(TlsAudit, EmptyTrustStoreAndFailingHooks)
{
    test::VirtualClock clock;
    clock.setWallClock(auditNow);
    const QSslCertificate selfSigned =
        test::makeCertificate(QStringLiteral("oss"), auditNow.addDays(-1), auditNow.addDays(1));
    Recorder recorder;
    TlsAudit audit;
    audit.setHooks(recorder.hooks());
    // With true as the third argument no flag may be set either, since a flag would silence a
    // later report.
    audit.invalidCertAccepted(QStringLiteral("oss"), selfSigned, true);
    test::drainEvents();
    EXPECT_TRUE(recorder.issues.isEmpty());
    EXPECT_TRUE(recorder.flags.isEmpty());

    // A throwing preferences store does not stop the report, and nothing escapes.
    TlsAudit failing;
    auto hooks = recorder.hooks();
    // The other hooks still write to recorder, which is how the report can be seen.
    hooks.flagIsSet = [](const QString &) -> bool { throw std::runtime_error("prefs down"); };
    failing.setHooks(hooks);
    failing.invalidCertAccepted(QStringLiteral("subscribe"), selfSigned);
    test::drainEvents();
    ASSERT_EQ(recorder.issues.size(), 1);
    EXPECT_EQ(recorder.issues[0][1], QStringLiteral("subscribe|self_signed"));
}

} // namespace
} // namespace vesk::account
