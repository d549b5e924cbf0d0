/*
 * Turns an accepted but invalid certificate into at most one crash report per channel and reason.
 * The caller's thread classifies the certificate and drops repeats through an in-memory set, then
 * a queued call on the application object does the rest. That second step consults the persistent
 * flag, sets it and sends the issue, each through a replaceable hook that may be empty.
 */
#include "account/common/tls_audit.h"

#include "log/crash_reporter.h"
#include "runtime/clock.h"
#include "runtime/launch.h"

#include <QCoreApplication>

namespace vesk::account {
namespace {

// Builds one text from all name attributes, joining several values of one attribute with a plus,
// as in "CN=a+b,O=c". Subject and issuer go through the same format so that classify can compare
// them.
QString distinguishedName(const QSslCertificate &c, bool issuer)
{
    QStringList parts;
    const QList<QByteArray> attributes = issuer ? c.issuerInfoAttributes() : c.subjectInfoAttributes();
    for (const QByteArray &attribute : attributes) {
        const QStringList values = issuer ? c.issuerInfo(attribute) : c.subjectInfo(attribute);
        parts.append(QString::fromLatin1(attribute) + u'=' + values.join(u'+'));
    }
    return parts.join(u',');
}

} // namespace

TlsAudit &TlsAudit::instance()
{
    // The issue goes to the crash reporter; the shell adds the preference flags once the store is open.
    static TlsAudit audit = [] {
        TlsAudit a;
        a.hooks.reportIssue = [](const QString &issue, const QString &detail, const QMap<QString, QString> &tags) {
            CrashReporter::reportIssue(issue, detail, tags);
        };
        return a;
    }();
    return audit;
}

// Replaces the whole set, including the reportIssue hook put in by instance(), so the new value
// must carry each hook that is still wanted.
void TlsAudit::setHooks(Hooks value)
{
    hooks = std::move(value);
}

QString TlsAudit::classify(const QSslCertificate &certificate, const QDateTime &now)
{
    const QDateTime start = certificate.effectiveDate();
    const QDateTime end = certificate.expiryDate();
    const QString subject = distinguishedName(certificate, false);
    const QString issuer = distinguishedName(certificate, true);
    // Checked first because the later tests need valid dates and both names.
    if (certificate.isNull() || !start.isValid() || !end.isValid() || subject.isEmpty() || issuer.isEmpty()) {
        return QStringLiteral("unreadable");
    }
    // Dates are judged before names, so an expired self-signed certificate counts as "expired".
    // Both ends are inclusive: a time equal to the expiry date is not yet expired.
    if (now > end) {
        return QStringLiteral("expired");
    }
    if (now < start) {
        return QStringLiteral("not_yet_valid");
    }
    // Self-signed is judged by equal names alone; no signature is examined here.
    if (subject == issuer) {
        return QStringLiteral("self_signed");
    }
    return QStringLiteral("untrusted_or_mismatch");
}

QString TlsAudit::classify(const QSslCertificate &certificate)
{
    return classify(certificate, Clock::instance().now());
}

void TlsAudit::invalidCertAccepted(const QString &channel, const QSslCertificate &certificate, bool emptyTrustStore)
{
    // Returns before the set is touched, so a later call for the same channel and reason can still
    // report.
    if (emptyTrustStore) {
        return;
    }
    const QString reason = classify(certificate);
    const QString auditKey = QStringLiteral("tls_audit_v1_") + channel + u'_' + reason;
    if (seen.contains(auditKey)) {
        return;
    }
    // Marked before the report is posted, so further calls in this process post nothing, even if
    // the report fails. Channel "api" with an expired certificate gives the key
    // "tls_audit_v1_api_expired".
    seen.insert(auditKey);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, guard = std::weak_ptr<int>(alive), auditKey, channel, reason] {
            if (guard.expired()) {
                return;
            }
            runGuarded(QStringLiteral("tls-audit"), [&] { report(auditKey, channel, reason); });
        },
        Qt::QueuedConnection);
}

void TlsAudit::report(const QString &auditKey, const QString &channel, const QString &reason)
{
    // Failures of the preferences store or the crash reporter are dropped: the audit is best effort.
    try {
        if (hooks.flagIsSet && hooks.flagIsSet(auditKey)) {
            return;
        }
        // The flag is set before the issue is sent, so a report that fails is not tried again at
        // the next start.
        if (hooks.setFlag) {
            hooks.setFlag(auditKey);
        }
    } catch (...) {
    }
    // A separate try block lets the issue go out even when the flag hooks throw. The detail reads
    // like "api|expired".
    try {
        if (hooks.reportIssue) {
            hooks.reportIssue(QStringLiteral("tls_invalid_cert_accepted"), channel + u'|' + reason,
                              {{QStringLiteral("tls_channel"), channel}, {QStringLiteral("tls_reason"), reason}});
        }
    } catch (...) {
    }
}

} // namespace vesk::account
