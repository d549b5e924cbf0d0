#pragma once

#include "account/features/update_check/services/update_signature.h"
#include "runtime/cancel_token.h"
#include "runtime/task.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk::account {

// Downloads, verifies and starts an update installer, and tells an installer address from a web page.
class UpdateInstaller {
public:
    struct Options {
        UpdateSignature signature;
        // Where the private download folder is made; the system's temporary folder when empty.
        QString tempRoot;
        // Opens the verified file detached; the platform's file opener when empty. None on success, else why not.
        std::function<std::optional<QString>(const QString &path)> openFile;
        std::chrono::milliseconds headLimit{8000};
        std::chrono::milliseconds headTransferLimit{6000};
        std::chrono::milliseconds receiveLimit{600'000};
        // The most a download may bring, whatever its reply announces; a reply that announces a size is held to
        // that size.
        qint64 sizeCeiling = qint64(512) * 1024 * 1024;
        // The running client's version; the package information when empty.
        std::function<QString()> runningVersion;
    };

    UpdateInstaller();
    explicit UpdateInstaller(Options options) : options(std::move(options)) {}

    // Completes once the verified installer has been handed to the system. `version` is the version the update
    // offers: the signature covers it with the file, and it must be newer than the running client. Fails with an
    // error meant for the user ("Exception: " + message); a cancelled token fails with the HTTP client's
    // cancellation error.
    Task<void> downloadAndInstall(QString url, std::optional<QString> expectedSha256,
                                  std::optional<QString> expectedSig, std::optional<QString> version,
                                  std::function<void(double)> onProgress, vesk::CancelToken *token);
    // Whether the address downloads an installer package rather than a web page (a HEAD request when its path
    // does not say). Never fails: anything unclear counts as a web page.
    Task<bool> resolveIsDirectPackageUrl(QString url);
    // Whether an in-app install is allowed at all: the signing key is set and the update names the digest, its
    // signature and its version. Otherwise the update address belongs in the browser.
    bool canInstallInApp(const std::optional<QString> &expectedSha256, const std::optional<QString> &expectedSig,
                         const std::optional<QString> &version) const;

    static bool isDirectPackageUrl(const QString &url);
    static bool looksInstallableFromHeaders(const std::optional<QString> &contentDisposition,
                                            const std::optional<QString> &contentType);
    // The name the download is saved under: "update_" + the address's last path segment, with the name or the
    // extension from the headers when the address gives none; only letters, digits, ".", "_" and "-" remain.
    static QString installerFileName(const QUrl &url, const QString &contentDisposition, const QString &contentType);

    static const QStringList &packageExtensions();
    static const QStringList &packageContentTypes();

private:
    Options options;
};

} // namespace vesk::account
