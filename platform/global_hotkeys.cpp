/*
 * Grabs system-wide hotkeys on the X server and reports presses through the pressed callback. A
 * hotkey arrives as a HID usage, is turned into a keysym and then into the key codes that carry
 * it, and each code is grabbed on the root window. Presses come back over the connection's socket,
 * where a notifier triggers readEvents(), which matches them against the wanted list. Without a
 * connection, registering fails and unregistering does nothing. On Wayland sessions a grabber that
 * is unavailable is handed out instead.
 */
#include "platform/global_hotkeys.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace vesk::platform {

// Takes the usage with its page in the upper 16 bits or with no page, so 0x00070004 and 0x04 both
// give 'a'. Printable keys use their ASCII code, which is also their X keysym. 0 means the key has
// no mapping here, and registerHotkey() refuses it.
quint32 hidUsageToKeysym(quint32 hidUsage)
{
    const quint32 page = hidUsage >> 16;
    if (page != 0 && page != 0x07) {
        return 0;
    }
    const quint32 usage = hidUsage & 0xFFFF;
    if (usage >= 0x04 && usage <= 0x1D) {
        return 'a' + (usage - 0x04);
    }
    if (usage >= 0x1E && usage <= 0x26) {
        return '1' + (usage - 0x1E);
    }
    // The function keysyms are consecutive too: F5 is usage 0x3E, which gives 0xFFBE + 4 = 0xFFC2.
    if (usage >= 0x3A && usage <= 0x45) {
        return 0xFFBE + (usage - 0x3A); // F1..F12
    }
    switch (usage) {
    // HID puts 0 after 9 while ASCII puts it before 1, so it cannot join the range above.
    case 0x27:
        return '0';
    case 0x28:
        return 0xFF0D; // Return
    case 0x29:
        return 0xFF1B; // Escape
    case 0x2A:
        return 0xFF08; // BackSpace
    case 0x2B:
        return 0xFF09; // Tab
    case 0x2C:
        return ' ';
    case 0x2D:
        return '-';
    case 0x2E:
        return '=';
    case 0x2F:
        return '[';
    case 0x30:
        return ']';
    case 0x31:
        return '\\';
    case 0x33:
        return ';';
    case 0x34:
        return '\'';
    case 0x35:
        return '`';
    case 0x36:
        return ',';
    case 0x37:
        return '.';
    case 0x38:
        return '/';
    case 0x49:
        return 0xFF63; // Insert
    case 0x4A:
        return 0xFF50; // Home
    case 0x4B:
        return 0xFF55; // Prior
    case 0x4C:
        return 0xFFFF; // Delete
    case 0x4D:
        return 0xFF57; // End
    case 0x4E:
        return 0xFF56; // Next
    case 0x4F:
        return 0xFF53; // Right
    case 0x50:
        return 0xFF51; // Left
    case 0x51:
        return 0xFF54; // Down
    case 0x52:
        return 0xFF52; // Up
    default:
        return 0;
    }
}

namespace {

// X has no Fn modifier (the keyboard handles it); it adds nothing to the grab.
quint16 xcbModifiers(unsigned modifiers)
{
    quint16 mask = 0;
    if (modifiers & hotkey_modifier::alt) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers & hotkey_modifier::capsLock) {
        mask |= XCB_MOD_MASK_LOCK;
    }
    if (modifiers & hotkey_modifier::control) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers & hotkey_modifier::meta) {
        mask |= XCB_MOD_MASK_4;
    }
    if (modifiers & hotkey_modifier::shift) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    return mask;
}

} // namespace

struct XcbHotkeyGrabber::State {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t *symbols = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    struct Grab {
        QString id;
        xcb_keycode_t keycode;
        quint16 modifiers;
    };
    // One entry per key code and modifier variant actually grabbed.
    std::vector<Grab> grabs;
    // The modifier state a press is compared on.
    std::vector<std::pair<Grab, quint16>> wanted;
};

XcbHotkeyGrabber::XcbHotkeyGrabber(const QString &display) : state(std::make_unique<State>())
{
    int screenNumber = 0;
    const QByteArray name = display.toLocal8Bit();
    // A null name makes xcb use the DISPLAY variable. screenNumber receives the screen named
    // there, for example 1 for ":0.1".
    state->connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
    // xcb_connect returns an object even on failure, and that object must still be released. The
    // null left behind is what isAvailable() and the other methods test.
    if (xcb_connection_has_error(state->connection)) {
        xcb_disconnect(state->connection);
        state->connection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(state->connection));
    // Screens can only be reached by stepping through the list, so ":0.1" takes one step.
    for (int i = 0; i < screenNumber && screens.rem; ++i) {
        xcb_screen_next(&screens);
    }
    state->root = screens.data->root;
    state->symbols = xcb_key_symbols_alloc(state->connection);
    state->notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(state->connection), QSocketNotifier::Read);
    QObject::connect(state->notifier.get(), &QSocketNotifier::activated, state->notifier.get(),
                     [this] { readEvents(); });
}

XcbHotkeyGrabber::~XcbHotkeyGrabber()
{
    if (!state->connection) {
        return;
    }
    // Goes first: it stops socket events and also drops a readEvents() call still queued by
    // registerHotkey(), since the notifier is that timer's context. The ungrabbing below still
    // needs the connection.
    state->notifier.reset();
    unregisterAll();
    xcb_key_symbols_free(state->symbols);
    xcb_disconnect(state->connection);
}

bool XcbHotkeyGrabber::isAvailable() const
{
    return state->connection != nullptr;
}

void XcbHotkeyGrabber::unregisterAll()
{
    if (!state->connection) {
        return;
    }
    for (const auto &grab : state->grabs) {
        xcb_ungrab_key(state->connection, grab.keycode, state->root, grab.modifiers);
    }
    // A round trip: once it returns the server has released the keys, so another program (or our next
    // registration) can take them at once.
    std::free(xcb_get_input_focus_reply(state->connection, xcb_get_input_focus(state->connection), nullptr));
    state->grabs.clear();
    state->wanted.clear();
}

// All or nothing: either every key code and lock variant is grabbed, or those already taken are
// given back and the result is false. For Ctrl+Shift+A the mask is 0x05 and the variants are 0x05,
// 0x15 (Num Lock), 0x07 (Caps Lock) and 0x17 (both), because X matches a grab's modifiers exactly.
bool XcbHotkeyGrabber::registerHotkey(const QString &id, quint32 hidUsage, unsigned modifiers)
{
    const quint32 keysym = hidUsageToKeysym(hidUsage);
    if (!state->connection || keysym == 0) {
        return false;
    }
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(state->symbols, keysym);
    if (!codes) {
        return false;
    }
    const quint16 mask = xcbModifiers(modifiers);
    // Num Lock (and Caps Lock unless it is part of the hotkey) must not stop the hotkey from working.
    std::vector<quint16> variants = {mask, static_cast<quint16>(mask | XCB_MOD_MASK_2)};
    if (!(mask & XCB_MOD_MASK_LOCK)) {
        variants.push_back(mask | XCB_MOD_MASK_LOCK);
        variants.push_back(mask | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
    }
    bool grabbedAll = true;
    std::vector<State::Grab> added;
    // A keysym may sit on several key codes; the list ends with XCB_NO_SYMBOL and is ours to free.
    for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code) {
        for (const quint16 variant : variants) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(state->connection, 1, state->root, variant, *code,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Waits for the server's answer, so a refused grab is known here and not later as an
            // event in the queue.
            if (xcb_generic_error_t *error = xcb_request_check(state->connection, cookie)) {
                // Another program holds this combination.
                std::free(error);
                grabbedAll = false;
                continue;
            }
            added.push_back({id, *code, variant});
        }
        // One entry per key code, not per variant, or a single press would be reported several
        // times.
        state->wanted.push_back({{id, *code, mask}, mask});
    }
    std::free(codes);
    if (!grabbedAll) {
        for (const auto &grab : added) {
            xcb_ungrab_key(state->connection, grab.keycode, state->root, grab.modifiers);
        }
        // Nothing here waits for a reply, so without the flush the releases could stay in the
        // output buffer.
        xcb_flush(state->connection);
        std::erase_if(state->wanted, [&id](const auto &entry) { return entry.first.id == id; });
        return false;
    }
    state->grabs.insert(state->grabs.end(), added.begin(), added.end());
    // Waiting for the grab's reply may have queued events in the connection's buffer, which the socket
    // notifier never reports: read them on the next turn of the event loop.
    QTimer::singleShot(0, state->notifier.get(), [this] { readEvents(); });
    return true;
}

void XcbHotkeyGrabber::readEvents()
{
    // Drains the whole queue, because the notifier signals only new data on the socket, not events
    // xcb has already buffered.
    while (xcb_generic_event_t *event = xcb_poll_for_event(state->connection)) {
        // The top bit marks events sent by another client; it is masked off to get the plain type.
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS) {
            const auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            const quint16 relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
            for (const auto &[grab, mask] : state->wanted) {
                // Num Lock is left out of the comparison, so state 0x15 still matches mask 0x05.
                // Caps Lock counts only when the hotkey itself includes it.
                const quint16 compared = mask & XCB_MOD_MASK_LOCK ? relevant | XCB_MOD_MASK_LOCK : relevant;
                if (grab.keycode == press->detail && (press->state & compared) == mask && pressed) {
                    pressed(grab.id);
                }
            }
        }
        std::free(event);
    }
}

std::unique_ptr<HotkeyGrabber> makeSystemHotkeyGrabber()
{
    // A session type of "wayland" decides even when DISPLAY is set, as it is under XWayland, where
    // X grabs do not see keys typed into native Wayland windows. WAYLAND_DISPLAY counts only when
    // DISPLAY is unset.
    const bool wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland") ||
                         (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && !qEnvironmentVariableIsSet("DISPLAY"));
    if (wayland) {
        return std::make_unique<UnavailableHotkeyGrabber>();
    }
    return std::make_unique<XcbHotkeyGrabber>();
}

} // namespace vesk::platform
