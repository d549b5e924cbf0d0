#pragma once

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <memory>

namespace vesk::account {

// Records, once per installation, each kind of certificate failure accepted on a channel ("api", "oss",
// "subscribe") as the crash-report issue "tls_invalid_cert_accepted".
class TlsAudit {
public:
    // Where the audit keeps its flags and sends its issue (the preferences store and the crash reporter).
    struct Hooks {
        std::function<bool(const QString &flag)> flagIsSet;
        std::function<void(const QString &flag)> setFlag;
        std::function<void(const QString &issue, const QString &detail, const QMap<QString, QString> &tags)>
            reportIssue;
    };

    static TlsAudit &instance();
    void setHooks(Hooks hooks);

    // Notes a certificate that failed validation but was accepted. Nothing happens when the caller
    // verified against an empty trust store. The report is posted to the event loop; its failures are dropped.
    void invalidCertAccepted(const QString &channel, const QSslCertificate &certificate, bool emptyTrustStore = false);

    // "expired", "not_yet_valid", "self_signed", "untrusted_or_mismatch" or "unreadable".
    static QString classify(const QSslCertificate &certificate, const QDateTime &now);
    static QString classify(const QSslCertificate &certificate);

private:
    void report(const QString &auditKey, const QString &channel, const QString &reason);

    Hooks hooks;
    QSet<QString> seen;
    // Lets a posted report notice that its audit is gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk::account
