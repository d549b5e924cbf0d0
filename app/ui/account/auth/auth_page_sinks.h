#pragma once

#include <QString>

#include <functional>

namespace vesk::account {

// Where the sign-in pages show their notices; the defaults are the window's floating bar, which stays when the
// page is gone.
struct AuthPageSinks {
    std::function<void(const QString &)> showSuccess;
    std::function<void(const QString &)> showError;

    // The same sinks with every empty one set to the window's bar.
    AuthPageSinks filled() const;
};

// The e-mail pattern of the reset page: letters, digits and "_.+-", an at sign, dotted labels and a top label of
// at least two ASCII letters; the whole text, nothing trimmed.
bool isPlausibleEmail(const QString &text);

} // namespace vesk::account
