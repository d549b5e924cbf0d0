#pragma once

#include "runtime/task.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace vesk::account {

// What the ticket screens need of the window and the client around them; the start-up installs them. An empty
// hook falls back to the client's own facility (filledTicketPorts), so tests replace only what they watch.
struct TicketPorts {
    // The imgbb key of the remote configuration, read at the moment it is needed; empty when none.
    std::function<QString()> imgbbApiKey;
    // One image file from the user's files; none when the user cancelled.
    std::function<Task<std::optional<QString>>()> pickImage;
    // The value the navigation to the conversation carried (the ticket id).
    std::function<QVariant()> routeExtra;
    // A yes/no question; none when dismissed.
    std::function<Task<std::optional<bool>>(QString title, QString message, QString confirm)> confirm;
    std::function<void(const QString &)> showError;
    std::function<void(const QString &)> showSuccess;
    // A link in a message, opened outside the client.
    std::function<void(const QString &)> openLink;
    // Leaves the ticket page shown (the app bar's back arrow).
    std::function<void()> back;
};

// `ports` with every empty hook set to the client's own facility (no route extra: none).
TicketPorts filledTicketPorts(TicketPorts ports = {});
void setTicketPorts(TicketPorts ports);
// The installed ports, filled.
const TicketPorts &ticketPorts();

} // namespace vesk::account
