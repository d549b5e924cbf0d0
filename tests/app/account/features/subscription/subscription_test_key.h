#pragma once

#include "account/common/board_decrypt_helper.h"

#include <QString>

namespace vesk::account {

// The test build carries no subscription key; a test that encrypts or decrypts payloads sets one for its run.
class ScopedSubscriptionKey {
public:
    ScopedSubscriptionKey() { BoardDecryptHelper::setActiveKey(QStringLiteral("stand-in-test-key-24chrs")); }
    ~ScopedSubscriptionKey() { BoardDecryptHelper::setActiveKey(previous); }
    ScopedSubscriptionKey(const ScopedSubscriptionKey &) = delete;
    ScopedSubscriptionKey &operator=(const ScopedSubscriptionKey &) = delete;

private:
    QString previous = BoardDecryptHelper::activeKey();
};

} // namespace vesk::account
