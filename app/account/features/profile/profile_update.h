#pragma once

#include "models/profile.h"
#include "runtime/task.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vesk::account {

class EncryptedProfileFiles;

// The one encrypted store that subscription downloads write profiles through, so writes to one path keep their order.
EncryptedProfileFiles &subscriptionProfileFiles();
// The profile's file path ("<profiles>/<id>.yaml"), its folder created; ProfileFileException for an id the profiles
// folder refuses.
QString subscriptionProfilePath(const models::Profile &profile);

// Refreshing a URL profile from its subscription and writing downloaded content into its file, encrypted. A save
// never replaces a working profile with content without real nodes, and bytes from the network are never written
// as they came: content that already is in the profile-file format counts only when this installation's key opens
// it. None of these change the profile list; the caller stores the returned profile.
class ProfileExtension {
public:
    // The text of a save refused for content without real nodes (the error's whole message).
    static QString noRealNodesMessage();
    // The text, in the user's language, of a download or save refused because the profile is over the size caps
    // of the download or of the YAML conversion (the error's whole message). The node check runs on a worker.
    static QString tooLargeMessage();

    // Downloads the subscription (asking the panel for the current URL when the stored one is the user's panel
    // subscription) and saves it; the label is kept, else the response's file name, else the id.
    static Task<models::Profile> update(models::Profile profile);
    // Writes downloaded bytes into the profile's file; the profile with lastUpdateDate now.
    static Task<models::Profile> saveFile(models::Profile profile, QByteArray bytes);
    // Whether the profile's file exists (nothing is created).
    static bool check(const models::Profile &profile);
    // The decrypted text of a profile's file; none when it does not exist. Fails when it cannot be read or
    // decrypted.
    static Task<std::optional<QString>> readText(QString profileId);
    // Runs update when the file is missing and the profile has a URL; only the written file counts.
    static Task<void> checkAndUpdate(models::Profile profile);

    // What the update reads of the rest of the client; tests replace them.
    struct Hooks {
        // The user's current subscription URL from the panel (empty or a failure keeps the stored URL).
        std::function<Task<QString>()> panelSubscribeUrl;
        // The SOCKS5 fallback address (empty: none).
        std::function<QString()> socksFallbackUrl;
        // The subscription token of the signed-in user's panel subscription, none when unknown.
        std::function<std::optional<QString>()> userSubscriptionToken;
        // Whether a URL is one of the subscription URL pool's.
        std::function<bool(const QString &)> isPoolUrl;
    };
    static Hooks &hooks();
    static void resetHooks();

    // Whether the stored URL is the user's panel subscription: the same token, or a URL of the pool. Only then may
    // the panel's current URL replace it; a third-party subscription keeps its own.
    static bool belongsToPanelSubscription(const QString &url);
};

} // namespace vesk::account
