#pragma once

#include "boardsdk/api/interfaces/ticket_api.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// The ticket group of the ready panel SDK, waiting for the SDK as every account action does.
Task<std::shared_ptr<boardsdk::TicketApi>> readyTicketApi(ProviderContainer &container);

// The picture button of the new-ticket sheet and of the reply bar: with the key read now, asks for one image,
// uploads it and hands its URL to `apply`. Without a key it only says so; a tap while `uploading` is set is ignored.
// `uploading` belongs to the screen's model and is touched only while `alive` holds; `changed` tells the model.
Task<void> uploadTicketImage(bool &uploading, std::shared_ptr<bool> alive, std::function<void()> changed,
                             std::function<void(const QString &url)> apply);

// The turning refresh icon of the ticket pages: reloads a provider, swallowing its failure (the page shows it),
// and tells when the last of overlapping refreshes has ended.
class TicketRefresh {
public:
    bool running() const { return active > 0; }
    // `reload` invalidates and awaits; `changed` is told when running() may have changed.
    Task<void> run(std::function<Task<void>()> reload, std::function<void()> changed, std::shared_ptr<bool> alive);

private:
    int active = 0;
};

} // namespace vesk::account
