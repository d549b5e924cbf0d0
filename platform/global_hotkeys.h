#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace vesk::platform {

// Modifier bits of a system-wide hotkey, one per modifier the settings offer.
namespace hotkey_modifier {
constexpr unsigned alt = 1u << 0;
constexpr unsigned capsLock = 1u << 1;
constexpr unsigned control = 1u << 2;
constexpr unsigned fn = 1u << 3;
constexpr unsigned meta = 1u << 4;
constexpr unsigned shift = 1u << 5;
} // namespace hotkey_modifier

// System-wide hotkeys, keyed by the physical key's USB HID usage.
class HotkeyGrabber {
public:
    using Pressed = std::function<void(const QString &id)>;
    virtual ~HotkeyGrabber() = default;

    // False where no client may grab keys (Wayland) or the window system cannot be reached.
    virtual bool isAvailable() const = 0;
    virtual void unregisterAll() = 0;
    // False when the key is unknown here or another program holds the combination.
    virtual bool registerHotkey(const QString &id, quint32 hidUsage, unsigned modifiers) = 0;

    void setPressedHandler(Pressed handler) { pressed = std::move(handler); }

protected:
    Pressed pressed;
};

// The X keysym of a HID keyboard usage (page 7, with or without the page in the upper 16 bits); 0 when unknown.
quint32 hidUsageToKeysym(quint32 hidUsage);

// Grabs keys on the root window of an X server over a connection of its own, read on the event loop.
class XcbHotkeyGrabber final : public HotkeyGrabber {
public:
    // `display` as in $DISPLAY; empty for the environment's.
    explicit XcbHotkeyGrabber(const QString &display = {});
    ~XcbHotkeyGrabber() override;

    bool isAvailable() const override;
    void unregisterAll() override;
    bool registerHotkey(const QString &id, quint32 hidUsage, unsigned modifiers) override;

private:
    struct State;
    void readEvents();
    std::unique_ptr<State> state;
};

class UnavailableHotkeyGrabber final : public HotkeyGrabber {
public:
    bool isAvailable() const override { return false; }
    void unregisterAll() override {}
    bool registerHotkey(const QString &, quint32, unsigned) override { return false; }
};

// The grabber for this session: none under Wayland, where clients cannot grab keys, else the X server's.
std::unique_ptr<HotkeyGrabber> makeSystemHotkeyGrabber();

} // namespace vesk::platform
