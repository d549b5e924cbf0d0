#pragma once

#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QSslCertificate;
QT_END_NAMESPACE

namespace vesk::boardsdk {

struct HttpConfig;

// The one certificate a pinning service accepts. Once pinning is on, a certificate that failed to load
// refuses every connection rather than letting any through.
class CertificatePinning {
public:
    // Reads the expected certificate from the configured path; a missing path or an unreadable file
    // leaves it failed.
    void loadCertificate(const HttpConfig &config);
    // Whether the server's certificate is the expected one (whitespace aside); every refusal is logged.
    bool verifyCertificate(const QSslCertificate &certificate, const QString &host, int port) const;

private:
    std::optional<QString> expectedCertificate;
    bool certificateLoadFailed = false;
};

} // namespace vesk::boardsdk
