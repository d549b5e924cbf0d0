#pragma once

#include "runtime/task.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace vesk::account {

// Compares the running client's version with the update section of the remote configuration. It makes no request
// of its own: the update information travels inside the remote configuration document.
class UpdateService {
public:
    static constexpr std::chrono::seconds kConfigReadyLimit{30};

    // The result of one check, read by key: "currentVersion", "latestVersion", "hasUpdate", "updateUrl", "sha256"
    // and "sig" (absent when the configuration gives none), "releaseNotes" and "forceUpdate". Fails with
    // UpdateCheckException for the expected failures and with other errors otherwise.
    Task<QVariantMap> checkForUpdatesWithFallback();
    // The running client's marketing version (such as 1.4.2), from the package information.
    Task<QString> getCurrentVersion();
    // True when `latest` is strictly newer than `current`; an unparsable text compares as version 0 and is logged.
    bool isNewerVersion(const QString &current, const QString &latest);
    // Whether an automatic check can be skipped: the window has not passed since the last one and the update
    // section is the same as then.
    static bool shouldSkipAutoCheck(const QString &currentSignature, qint64 lastAtMs, qint64 nowMs,
                                    const QString &storedSignature, qint64 windowMs);
    // version|force|min_version of the Windows entry; empty when there is none or it has no version.
    QString autoCheckSignature();

    // A version text as the comparison reads it: numeric parts and a recognised pre-release tag.
    struct Semver {
        QList<qint64> parts{0};
        QString preRelease;
        // Set when the text had something in it but no number could be read from it.
        bool unparsable = false;

        static Semver parse(const QString &text);
        // Negative, zero or positive.
        static int compare(const Semver &a, const Semver &b);
    };
    // Full-width digits and full stops become ASCII, zero-width characters and controls go, blanks are trimmed.
    static QString sanitizeVersion(const QString &text);

    struct Comparison {
        bool newer = false;
        // The parser's warning line, when either text was unparsable.
        std::optional<QString> warning;
    };
    static Comparison compareVersions(const QString &current, const QString &latest);
};

} // namespace vesk::account
