/*
 * Walks the list in response order and returns at the first match, so a repeated header yields its
 * earliest value.
 */
#include "account/features/subscription/models/subscription_download_result.h"

namespace vesk::account {

std::optional<QByteArray> SubscriptionDownloadResult::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

} // namespace vesk::account
