#pragma once

#include "models/profile.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace vesk::account {

// One download of a subscription document, from a single fetch's answer to the outcome of a whole chain or race;
// each step fills in what it knows and leaves the rest at its default.
struct SubscriptionDownloadResult {
    // The URL that answered, as tried: before the flag parameter was added.
    QString url;
    // The body as received.
    QByteArray bytes;
    // The body as text (strict UTF-8), decrypted when it was an encrypted payload.
    QString content;
    // From content-disposition; a display label only, never used as a path.
    std::optional<QString> fileName;
    std::optional<models::SubscriptionInfo> subscriptionInfo;
    // A result that names no status is a 200. A 403 is passed on, not raised: whoever classifies the answer reads it
    // as a lapsed account.
    int statusCode = 200;
    // The response's headers, in the order of the response.
    QList<QPair<QByteArray, QByteArray>> headers;
    // How long the download took, for the race's log.
    qint64 elapsedMs = 0;

    // The first header of that name, compared without case.
    std::optional<QByteArray> header(const QByteArray &name) const;
    bool operator==(const SubscriptionDownloadResult &) const = default;
};

} // namespace vesk::account
