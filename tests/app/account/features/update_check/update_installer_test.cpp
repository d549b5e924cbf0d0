/*
 * Tests UpdateInstaller from its rules up to a whole download. The first part checks signature
 * outcomes, the recognition of package addresses and headers, and the names given to downloaded
 * files. The second part downloads from a local HTTPS server whose answers are scripted by path,
 * with a signing key made for the test. There installer() builds an UpdateInstaller that records
 * files instead of starting them, download() turns its outcome into text, and leftovers() shows
 * what stayed on disk. These tests use real time, not a virtual clock, so their waits are kept
 * short.
 */
#include "account/features/update_check/services/update_installer.h"
#include "app/common/loopback_https_server.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "runtime/exceptions.h"
#include "support/loopback_http_server.h"
#include "support/test_certificates.h"
#include "support/virtual_clock.h"

#include <QTimer>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::account {
namespace {

// A throw-away Ed25519 signing key: its public half in base64 and a signer of messages.
struct SigningKey {
    // Owns the key and frees it with OpenSSL's own function, so a SigningKey can be moved but not
    // copied.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};

    SigningKey()
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY *made = nullptr;
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &made);
        EVP_PKEY_CTX_free(ctx);
        // The generated key is independent of the context that made it, so the context can be
        // freed before ownership passes to the member.
        key.reset(made);
    }
    QString publicBase64() const
    {
        // A raw Ed25519 public key is 32 bytes. The length variable goes in as the size of the
        // buffer and comes back as the number of bytes written.
        QByteArray raw(32, 0);
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length);
        return QString::fromLatin1(raw.toBase64());
    }
    // Signs the message as given and returns the 64-byte signature in base64. Callers decide what
    // the message is: a bare digest for the signature check, or the digest with a version for a
    // release.
    QString sign(const QByteArray &message) const
    {
        QByteArray signature(64, 0);
        size_t length = 64;
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // No digest type is passed, because Ed25519 does its own hashing and OpenSSL requires a
        // null type for it. It also signs the whole message in one call, without separate update
        // steps.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return QString::fromLatin1(signature.toBase64());
    }
};

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

TEST(UpdateSignatureCheck, OutcomesInOrder)
{
    const SigningKey signer;
    const QByteArray digest = sha256("installer");
    const UpdateSignature on(signer.publicBase64());
    const QString good = signer.sign(digest);
    // The rows follow the order of the checks: a blank key turns the check off, then a missing or
    // blank signature passes, then the lengths are tested, and the signature itself comes last.
    // "AAAA" decodes to 3 bytes, which fits neither the 32 bytes of a key nor the 64 of a
    // signature. The lenient results belong to this class alone, since the installer refuses an
    // unsigned update by itself.
    const struct {
        const UpdateSignature signature;
        std::optional<QString> sig;
        SignatureCheck expected;
    } cases[] = {
        {UpdateSignature(QStringLiteral("  ")), good, {true, QStringLiteral("disabled")}},
        {on, std::nullopt, {true, QStringLiteral("no signature (transition)")}},
        {on, QStringLiteral(" "), {true, QStringLiteral("no signature (transition)")}},
        {UpdateSignature(QStringLiteral("AAAA")), good, {false, QStringLiteral("bad public key length")}},
        {on, QStringLiteral("AAAA"), {false, QStringLiteral("bad signature length")}},
        {on, good, {true, QStringLiteral("verified")}},
        {on, signer.sign(sha256("other")), {false, QStringLiteral("signature mismatch")}},
        {UpdateSignature(SigningKey().publicBase64()), good, {false, QStringLiteral("signature mismatch")}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(test::await(c.signature.verify(digest, c.sig)), c.expected) << c.expected.reason.toStdString();
    }
    // The digest's hexadecimal text is not what is signed.
    EXPECT_FALSE(on.check(digest.toHex(), good).ok);
    // Text that is not base64 gives an error of its own instead of a wrong length. The detail
    // after the prefix is left open, so the prefix is all that is compared.
    const SignatureCheck garbage = on.check(digest, QStringLiteral("%%%not base64%%%"));
    EXPECT_FALSE(garbage.ok);
    EXPECT_TRUE(garbage.reason.startsWith(QStringLiteral("verify error: "))) << garbage.reason.toStdString();
    EXPECT_FALSE(UpdateSignature().enabled()) << "the build's key is empty by default";
}

TEST(UpdateInstallerRules, PackageAddressesAndHeaders)
{
    // The extension must end the path, in any case of letters. A query after it does no harm
    // (a.msi?x=1), but a trailing slash spoils the match, and a file name inside the query does
    // not count.
    const struct {
        const char *url;
        bool package;
    } urls[] = {{"https://dl.example.com/Setup.EXE", true},  {"https://dl.example.com/a.msi?x=1", true},
                {"https://dl.example.com/v.AppImage", true}, {"https://dl.example.com/download", false},
                {"https://dl.example.com/a.exe/", false},    {"https://dl.example.com/?f=a.exe", false}};
    for (const auto &c : urls) {
        EXPECT_EQ(UpdateInstaller::isDirectPackageUrl(QString::fromLatin1(c.url)), c.package) << c.url;
    }
    // Either header is enough: a file name with a package extension wins even over text/html, and
    // a binary type works without a name. Types are compared without parameters, outer spaces or
    // case.
    const struct {
        const char *disposition;
        const char *type;
        bool installable;
    } headers[] = {
        {"attachment; filename*=UTF-8''Setup.exe", nullptr, true},
        {"attachment; filename=\"Vesk Setup.MSI\"", "text/html", true},
        {"attachment; filename=readme.txt", "text/plain", false},
        {nullptr, "application/octet-stream; charset=binary", true},
        {nullptr, " Application/X-MSDownload ", true},
        {nullptr, "text/html; charset=utf-8", false},
        {nullptr, "application/json", false},
        {nullptr, nullptr, false},
        {"", "", false},
    };
    for (const auto &c : headers) {
        // Keeps a missing header (null) apart from an empty one, since both have to come out as
        // not installable.
        const auto opt = [](const char *text) {
            return text ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt;
        };
        EXPECT_EQ(UpdateInstaller::looksInstallableFromHeaders(opt(c.disposition), opt(c.type)), c.installable)
            << (c.disposition ? c.disposition : "-") << " / " << (c.type ? c.type : "-");
    }
}

TEST(UpdateInstallerRules, FileNamesAreSanitised)
{
    // The name keeps the last path part, and characters outside the accepted set become
    // underscores. "../../evil;rm -rf.exe" is cut to "evil;rm -rf.exe" and becomes
    // "evil_rm_-rf.exe". The encoded name decodes to "../.bashrc.deb", is cut to ".bashrc.deb" and
    // loses its leading dot. A name without an extension gets one from the content type, so
    // "latest" becomes "latest.msi", and where no usable name is left "installer" takes its place.
    const struct {
        const char *url;
        const char *disposition;
        const char *type;
        const char *name;
    } cases[] = {
        {"https://h.example.com/dl/Vesk-1.4.0.exe", "", "", "update_Vesk-1.4.0.exe"},
        {"https://h.example.com/dl/Vesk%20Setup.exe//", "", "", "update_Vesk_Setup.exe"},
        {"https://h.example.com/latest", "attachment; filename=\"../../evil;rm -rf.exe\"", "",
         "update_evil_rm_-rf.exe"},
        {"https://h.example.com/latest", "attachment; filename*=UTF-8''%2E%2E%2F.bashrc.deb", "", "update_bashrc.deb"},
        {"https://h.example.com/latest", "", "application/x-msi", "update_latest.msi"},
        {"https://h.example.com/", "", "application/vnd.debian.binary-package", "update_installer.deb"},
        {"https://h.example.com/..", "", "", "update_installer"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UpdateInstaller::installerFileName(QUrl(QString::fromLatin1(c.url)),
                                                     QString::fromLatin1(c.disposition), QString::fromLatin1(c.type)),
                  QString::fromLatin1(c.name))
            << c.url << " " << c.disposition;
    }
}

// Downloads from an HTTPS stand-in whose certificate the test trusts, with a signing key of its own.
class UpdateDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected messages are read from the same localisation, so one has to be loaded
        // before a test builds them.
        AppLocalizations::load(*Locale::parse(u"en"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The certificate names the address the server is reached at, and its validity reaches a
        // day to either side of now.
        identity = test::makeIdentity(QStringLiteral("127.0.0.1"), now.addDays(-1), now.addDays(1));
        // The default TLS configuration belongs to the whole process. It is kept here for TearDown
        // and has to trust the test's certificate before a connection is made.
        previousTls = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = previousTls;
        trusting.addCaCertificate(identity.certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        server = std::make_unique<test::ScriptedHttpsServer>(
            identity.certificate, identity.key,
            [this](const QByteArray &method, const QByteArray &path) { return answer(method, path); });
        // 300000 bytes stays below the 1 MiB ceiling set in installer(), so an ordinary download
        // is not refused for its size.
        payload = QByteArray(300'000, 'x');
    }
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(previousTls); }

    // Scripts the server by path. The routes up to the hanging one answer any method, the later
    // ones answer HEAD alone, and an unknown path gets a 404. The raw replies are written out by
    // hand because they need a length that is false or absent.
    QByteArray answer(const QByteArray &method, const QByteArray &path)
    {
        using S = test::ScriptedHttpsServer;
        if (path == "/Vesk-1.4.0.exe" || path == "/latest") {
            return S::response(200, payload,
                               {"Content-Type: application/octet-stream",
                                "Content-Disposition: attachment; filename=\"Vesk Setup 1.4.0.exe\""});
        }
        // The announced 3221225472 bytes is 3 * 1024^3, more than a signed 32-bit number can hold,
        // while the body sent is the normal payload. The refusal must therefore come from the
        // announcement, not from counting.
        if (path == "/announces-3GiB.exe") {
            return "HTTP/1.1 200 X\r\nContent-Length: 3221225472\r\nConnection: close\r\n"
                   "Content-Type: application/octet-stream\r\n\r\n" +
                   payload;
        }
        if (path == "/unannounced.exe") {
            // No length: the body ends when the server closes, and this one is far past the ceiling.
            return "HTTP/1.1 200 X\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n\r\n" +
                   QByteArray(4 * 1024 * 1024, 'y');
        }
        if (path == "/download/5") {
            // A bare link that leads to the package; the package's answer names no file.
            return S::response(302, {}, {"Location: /files/Vesk-1.4.0.exe"});
        }
        if (path == "/files/Vesk-1.4.0.exe") {
            return S::response(200, payload, {"Content-Type: application/octet-stream"});
        }
        if (path == "/missing.exe") {
            return S::response(404, "gone");
        }
        // The target is a plain http address on the second server, whose request list later shows
        // whether the redirect was followed.
        if (path == "/to-http.exe") {
            return S::response(302, {}, {"Location: " + plain.url(QStringLiteral("/a.exe")).toEncoded()});
        }
        // An empty answer leaves the request open, which the cancellation and time limit tests
        // rely on.
        if (path == "/hang.exe" || path == "/hang") {
            return {};
        }
        if (method == "HEAD" && path == "/page") {
            return S::response(200, "<html>", {"Content-Type: text/html; charset=utf-8"});
        }
        // The content type alone would pass as a package, so a false result for this path shows
        // that the status counts too.
        if (method == "HEAD" && path == "/405") {
            return S::response(405, {}, {"Content-Type: application/octet-stream"});
        }
        if (method == "HEAD" && path == "/named") {
            return S::response(200, {}, {"Content-Disposition: attachment; filename*=UTF-8''Setup.exe"});
        }
        if (method == "HEAD" && path == "/binary") {
            return S::response(200, {}, {"Content-Type: application/octet-stream; charset=binary"});
        }
        return S::response(404, {});
    }

    // Builds an installer with a small ceiling, a running version of 1.3.0 and a temporary root
    // that leftovers() can inspect. An empty key gives one without signature checking. The
    // callback refers to the fixture, so the installer must not outlive it.
    UpdateInstaller installer(QString key)
    {
        UpdateInstaller::Options options{UpdateSignature(std::move(key))};
        options.tempRoot = temp.path();
        options.sizeCeiling = 1024 * 1024;
        options.runningVersion = [] { return QStringLiteral("1.3.0"); };
        // The content is read at the moment of opening, as the file may be removed afterwards. The
        // returned value is the reason for a refusal, and no value means that the file was
        // started.
        options.openFile = [this](const QString &path) -> std::optional<QString> {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            opened.append({path, file.readAll()});
            return openRefusal;
        };
        return UpdateInstaller(std::move(options));
    }
    // The error text of a failed download, or "ok".
    QString download(UpdateInstaller &with, const QString &path, std::optional<QString> sha, std::optional<QString> sig,
                     std::optional<QString> version = QStringLiteral("1.4.0"))
    {
        // Exceptions become text here, which lets the tables compare success and failure in the
        // same way.
        try {
            test::await(with.downloadAndInstall(
                server->url(path).toString(), sha, sig, version, [this](double value) { progress.append(value); },
                nullptr));
            return QStringLiteral("ok");
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }
    // Lists the files one level down, inside the folders of the temporary root. Empty folders and
    // files placed directly in the root do not show up.
    QStringList leftovers() const
    {
        QStringList files;
        for (const QFileInfo &d : QDir(temp.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString &f : QDir(d.filePath()).entryList(QDir::Files)) {
                files << f;
            }
        }
        return files;
    }

    test::TestIdentity identity;
    QSslConfiguration previousTls;
    // Where the downgrading redirect points: it must never be asked.
    test::LoopbackHttpServer plain;
    std::unique_ptr<test::ScriptedHttpsServer> server;
    QTemporaryDir temp;
    QByteArray payload;
    SigningKey signer;
    QList<std::pair<QString, QByteArray>> opened;
    // Unset by default, so opening succeeds until a test gives a reason.
    std::optional<QString> openRefusal;
    QList<double> progress;
};

// What the update's publisher signs: the file's digest with the version it offers it as.
QString signRelease(const SigningKey &key, const QByteArray &digest, const QString &version = QStringLiteral("1.4.0"))
{
    // The signature covers the version together with the digest, so it holds for the same bytes
    // under the same version text and for no other.
    return key.sign(UpdateSignature::signedMessage(digest, version));
}

TEST_F(UpdateDownloadTest, ASignedPackageIsVerifiedAndExactlyThatFileOpened)
{
    UpdateInstaller signedOnly = installer(signer.publicBase64());
    const QByteArray digest = sha256(payload);
    // The digest is offered in capitals with spaces around it, so this download also shows that
    // neither matters for the comparison.
    const QString hex = QStringLiteral("  ") + QString::fromLatin1(digest.toHex()).toUpper() + QStringLiteral(" ");
    EXPECT_EQ(download(signedOnly, QStringLiteral("/Vesk-1.4.0.exe"), hex, signRelease(signer, digest)).toStdString(),
              "ok");
    ASSERT_EQ(opened.size(), 1);
    // The server suggests "Vesk Setup 1.4.0.exe", but the address already ends in a package name,
    // and that takes precedence.
    EXPECT_TRUE(opened[0].first.endsWith(QStringLiteral("/update_Vesk-1.4.0.exe"))) << opened[0].first.toStdString();
    // Compares the bytes seen by the callback, which shows that the file was complete when it was
    // opened.
    EXPECT_EQ(opened[0].second, payload);
    const QFileInfo folder(QFileInfo(opened[0].first).path());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0)
        << "a private folder";
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);

    // No name in the address: the server's name, sanitised.
    EXPECT_EQ(download(signedOnly, QStringLiteral("/latest"), hex, signRelease(signer, digest)).toStdString(), "ok");
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[1].first.endsWith(QStringLiteral("/update_Vesk_Setup_1.4.0.exe")))
        << opened[1].first.toStdString();
}

TEST_F(UpdateDownloadTest, AfterARedirectTheFileIsNamedFromTheFinalAddress)
{
    UpdateInstaller signedOnly = installer(signer.publicBase64());
    const QByteArray digest = sha256(payload);
    // The first address ends in "5" and the final answer suggests no name, so the expected name
    // can come from the redirect's target alone.
    EXPECT_EQ(download(signedOnly, QStringLiteral("/download/5"), QString::fromLatin1(digest.toHex()),
                       signRelease(signer, digest))
                  .toStdString(),
              "ok");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QFileInfo(opened[0].first).fileName(), QStringLiteral("update_Vesk-1.4.0.exe"));
    EXPECT_TRUE(server->requests.contains("GET /files/Vesk-1.4.0.exe"));
}

TEST_F(UpdateDownloadTest, RefusalsLeaveNothingBehind)
{
    AppLocalizations &texts = appLocalizations();
    const QByteArray digest = sha256(payload);
    const QString hex = QString::fromLatin1(digest.toHex());
    const QString good = signRelease(signer, digest);
    UpdateInstaller keyed = installer(signer.publicBase64());
    // Has no key, so its signature check is disabled. The download must still be refused, even
    // with a good signature and digest.
    UpdateInstaller keyless = installer(QString());
    const QString failed = QStringLiteral("Exception: ") + texts.updDownloadFailed();
    const QString mismatch = QStringLiteral("Exception: ") + texts.updChecksumMismatch();
    // Each row spoils one thing and leaves the rest valid, so the message shows which check
    // refused it. A wrong digest gives the bare mismatch text, while a wrong signature adds the
    // reason from SignatureCheck.
    const struct {
        UpdateInstaller *with;
        const char *path;
        std::optional<QString> sha;
        std::optional<QString> sig;
        QString expected;
    } cases[] = {
        {&keyed, "/Vesk-1.4.0.exe", QString(64, QLatin1Char('0')), good, mismatch},
        {&keyed, "/Vesk-1.4.0.exe", hex, signRelease(signer, sha256("other")), mismatch + " (sig: signature mismatch)"},
        {&keyed, "/Vesk-1.4.0.exe", hex, signRelease(SigningKey(), digest), mismatch + " (sig: signature mismatch)"},
        // Missing signature or digest, or no key at all: nothing unsigned runs in-app.
        {&keyed, "/Vesk-1.4.0.exe", hex, std::nullopt, failed + ": the update is not signed"},
        {&keyed, "/Vesk-1.4.0.exe", std::nullopt, good, failed + ": the update is not signed"},
        {&keyless, "/Vesk-1.4.0.exe", hex, good, failed + ": the update is not signed"},
        {&keyed, "/missing.exe", hex, good, failed + ": status 404: "},
        {&keyed, "/to-http.exe", hex, good, failed + ": status 302: "},
        // Held to the size the reply announces, and none may announce more than the ceiling (1 MiB here).
        {&keyed, "/announces-3GiB.exe", hex, good,
         failed + ": the update announces 3221225472 bytes, more than the 1048576 allowed"},
        {&keyed, "/unannounced.exe", hex, good, failed + ": the update sent more than the 1048576 bytes allowed"},
    };
    for (const auto &c : cases) {
        const QString error = download(*c.with, QString::fromLatin1(c.path), c.sha, c.sig);
        // The expected text is a prefix, because the status messages go on with details that the
        // table does not fix.
        EXPECT_TRUE(error.startsWith(c.expected)) << c.path << ": " << error.toStdString();
        EXPECT_TRUE(leftovers().isEmpty()) << c.path << ": " << leftovers().join(' ').toStdString();
    }
    // This has to stand before the refused start below, which records an opened file as well.
    EXPECT_TRUE(opened.isEmpty());
    // The https-to-http redirect never reached the http address.
    EXPECT_TRUE(server->requests.contains("GET /to-http.exe"));
    EXPECT_TRUE(plain.requests().isEmpty());

    // An address that is not https is refused before any request.
    const qsizetype before = server->requests.size();
    try {
        test::await(keyed.downloadAndInstall(QStringLiteral("http://127.0.0.1:%1/a.exe").arg(server->serverPort()), hex,
                                             good, QStringLiteral("1.4.0"), {}, nullptr));
        ADD_FAILURE() << "an http download ran";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), failed + ": insecure update URL scheme");
    }
    EXPECT_EQ(server->requests.size(), before);

    // The installer that cannot be started.
    openRefusal = QStringLiteral("no handler");
    EXPECT_EQ(download(keyed, QStringLiteral("/Vesk-1.4.0.exe"), hex, good),
              QStringLiteral("Exception: ") + texts.updOpenInstallerFailed() + ": no handler");
    EXPECT_TRUE(leftovers().isEmpty());
}

// An older package, signed when it was released, served again as the newest: the signature names the version it was
// released as, so it cannot stand for another, and a version that is not newer than the running one is never
// installed.
TEST_F(UpdateDownloadTest, AnOlderSignedPackageIsNotInstalledAsANewerOne)
{
    AppLocalizations &texts = appLocalizations();
    UpdateInstaller keyed = installer(signer.publicBase64()); // running 1.3.0
    const QByteArray digest = sha256(payload);
    const QString hex = QString::fromLatin1(digest.toHex());
    const QString mismatch =
        QStringLiteral("Exception: ") + texts.updChecksumMismatch() + QStringLiteral(" (sig: signature mismatch)");
    const QString failed = QStringLiteral("Exception: ") + texts.updDownloadFailed();
    // Two checks work together. A package signed as 1.2.0 but offered as 1.4.0 passes the version
    // test, since 1.4.0 is above 1.3.0, and then fails on its signature. Offered honestly as
    // 1.2.0, its signature would hold, but the version is too old. The version text must match
    // exactly, so even a trailing space breaks the signature.
    const struct {
        const char *what;
        QString sig;
        QString offeredAs;
        QString expected;
    } cases[] = {
        {"released as 1.2.0, offered as 1.4.0", signRelease(signer, digest, QStringLiteral("1.2.0")),
         QStringLiteral("1.4.0"), mismatch},
        {"a signature of the digest alone", signer.sign(digest), QStringLiteral("1.4.0"), mismatch},
        {"the signed text differs from the offered one", signRelease(signer, digest, QStringLiteral("1.4.0 ")),
         QStringLiteral("1.4.0"), mismatch},
        {"released and offered as 1.2.0", signRelease(signer, digest, QStringLiteral("1.2.0")), QStringLiteral("1.2.0"),
         failed + ": version 1.2.0 is not newer than the running 1.3.0"},
        {"the running version again", signRelease(signer, digest, QStringLiteral("v1.3.0")), QStringLiteral("v1.3.0"),
         failed + ": version v1.3.0 is not newer than the running 1.3.0"},
        {"no version", signRelease(signer, digest, QString()), QString(), failed + ": the update is not signed"},
    };
    for (const auto &c : cases) {
        // Taken before the download, to tell a refusal up front from one after the file was
        // fetched.
        const qsizetype asked = server->requests.size();
        EXPECT_EQ(download(keyed, QStringLiteral("/Vesk-1.4.0.exe"), hex, c.sig, c.offeredAs), c.expected) << c.what;
        EXPECT_TRUE(leftovers().isEmpty()) << c.what;
        // A signature mismatch needs the digest of the received file, so those rows do reach the
        // server. The version and missing-signature refusals must not.
        if (!c.expected.startsWith(mismatch)) {
            EXPECT_EQ(server->requests.size(), asked) << c.what << ": refused before any download";
        }
    }
    // Checked before the successful install at the end, which opens a file.
    EXPECT_TRUE(opened.isEmpty());
    // The same digest and signature are used in these three calls, so the version alone decides:
    // none or a blank one is refused, a real one accepted.
    EXPECT_FALSE(keyed.canInstallInApp(hex, signRelease(signer, digest), std::nullopt));
    EXPECT_FALSE(keyed.canInstallInApp(hex, signRelease(signer, digest), QStringLiteral(" ")));
    EXPECT_TRUE(keyed.canInstallInApp(hex, signRelease(signer, digest), QStringLiteral("1.4.0")));
    // The same release, offered as what it was signed as, installs.
    EXPECT_EQ(download(keyed, QStringLiteral("/Vesk-1.4.0.exe"), hex, signRelease(signer, digest)), "ok");
}

TEST_F(UpdateDownloadTest, CancellingEndsWithTheClientsCancellation)
{
    UpdateInstaller keyed = installer(signer.publicBase64());
    vesk::CancelToken token;
    const QByteArray digest = sha256(payload);
    auto running = keyed.downloadAndInstall(server->url(QStringLiteral("/hang.exe")).toString(),
                                            QString::fromLatin1(digest.toHex()), signRelease(signer, digest),
                                            QStringLiteral("1.4.0"), {}, &token);
    // The token is also the timer's context object, so the timer is dropped if the token is
    // destroyed first. The 200 ms give the request time to start before it is cancelled.
    QTimer::singleShot(200, &token, [&token] { token.cancel(); });
    try {
        test::await(std::move(running));
        ADD_FAILURE() << "not cancelled";
    } catch (const HttpClientException &e) {
        EXPECT_EQ(e.kind(), HttpClientException::Kind::cancel);
    }
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateDownloadTest, HeadRequestTellsAPackageFromAPage)
{
    // The 8-second limit shortened: the stand-in's hanging answer must not hold the test.
    UpdateInstaller::Options options;
    options.headLimit = std::chrono::milliseconds(300);
    UpdateInstaller probe(options);
    // A package is recognised by its extension, by the file name in the header or by the content
    // type. A web page, an error status and an answer that does not come within the limit all
    // count as no package.
    const struct {
        const char *path;
        bool package;
    } cases[] = {{"/Setup.EXE", true}, {"/named", true}, {"/binary", true},
                 {"/page", false},     {"/405", false},  {"/hang", false}};
    for (const auto &c : cases) {
        EXPECT_EQ(test::await(probe.resolveIsDirectPackageUrl(server->url(QString::fromLatin1(c.path)).toString())),
                  c.package)
            << c.path;
    }
    // The path has no HEAD route and would get a 404, so the true result above cannot have come
    // from the server.
    EXPECT_FALSE(server->requests.contains("HEAD /Setup.EXE")) << "the extension alone decides";
    // The .exe extension does not help an http address, as the scheme is required first.
    EXPECT_FALSE(test::await(
        probe.resolveIsDirectPackageUrl(QStringLiteral("http://127.0.0.1:%1/a.exe").arg(server->serverPort()))));
    // Text that is no address gives false rather than an exception.
    EXPECT_FALSE(test::await(probe.resolveIsDirectPackageUrl(QStringLiteral("not a url"))));
}

} // namespace
} // namespace vesk::account
