#pragma once

#include <QDateTime>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace vesk::test {

// Certificates made on the spot for tests: validity from notBefore to notAfter, subject CN = commonName,
// signed by itself or by a throw-away CA named issuerCommonName.
QSslCertificate makeCertificate(const QString &commonName, const QDateTime &notBefore, const QDateTime &notAfter,
                                const QString &issuerCommonName = QString());

// A self-signed certificate with its private key, for TLS servers in tests.
struct TestIdentity {
    QSslCertificate certificate;
    QSslKey key;
};
TestIdentity makeIdentity(const QString &commonName, const QDateTime &notBefore, const QDateTime &notAfter);

} // namespace vesk::test
