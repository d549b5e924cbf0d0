/*
 * Makes X.509 certificates in memory with OpenSSL and hands them to Qt as PEM text. Both public
 * functions create a fresh P-256 key and pass it to build, which fills in, signs and converts the
 * certificate. Only makeIdentity also exports the private key, so only its result can serve as a
 * TLS server's identity.
 */
#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace vesk::test {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey()
{
    return Key(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

void setName(X509_NAME *name, const QString &cn)
{
    // The -1 length makes OpenSSL read up to the terminating zero; the temporary UTF-8 bytes live
    // until the call returns.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.toUtf8().constData()), -1, -1, 0);
}

} // namespace

namespace {

QSslCertificate build(EVP_PKEY *key, const QString &commonName, const QDateTime &notBefore, const QDateTime &notAfter,
                      const QString &issuerCommonName);

} // namespace

QSslCertificate makeCertificate(const QString &commonName, const QDateTime &notBefore, const QDateTime &notAfter,
                                const QString &issuerCommonName)
{
    Key key = newKey();
    return build(key.get(), commonName, notBefore, notAfter, issuerCommonName);
}

TestIdentity makeIdentity(const QString &commonName, const QDateTime &notBefore, const QDateTime &notAfter)
{
    Key key = newKey();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher is given, so the PEM is unencrypted and QSslKey needs no passphrase.
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return {build(key.get(), commonName, notBefore, notAfter, QString()),
            QSslKey(QByteArray(data, int(size)), QSsl::Ec, QSsl::Pem)};
}

namespace {

// Borrows the key, which the caller still owns. With an issuer name, a second key signs and is
// then dropped, so the chain cannot be verified against a CA certificate from here; without one,
// the subject's own name and key are used.
QSslCertificate build(EVP_PKEY *key, const QString &commonName, const QDateTime &notBefore, const QDateTime &notAfter,
                      const QString &issuerCommonName)
{
    Key issuerKey = issuerCommonName.isEmpty() ? Key(nullptr, EVP_PKEY_free) : newKey();
    Cert cert(X509_new(), X509_free);
    // Versions count from zero: 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), notBefore.toSecsSinceEpoch());
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), notAfter.toSecsSinceEpoch());
    X509_set_pubkey(cert.get(), key);
    setName(X509_get_subject_name(cert.get()), commonName);
    setName(X509_get_issuer_name(cert.get()), issuerCommonName.isEmpty() ? commonName : issuerCommonName);
    // Signing comes last because the signature covers the fields set above.
    X509_sign(cert.get(), issuerKey ? issuerKey.get() : key, EVP_sha256());

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert.get());
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data pointer belongs to the BIO; QByteArray copies the bytes before it is freed.
    return QSslCertificate(QByteArray(data, int(size)), QSsl::Pem);
}

} // namespace
} // namespace vesk::test
