// System-wide hot keys for the processes of one user: a combination of modifiers and a
// key belongs to at most one registration at a time, across every process, and is freed
// when its holder unregisters it or ends. No key is read from a keyboard here (there is
// no desktop to grab it from); a press is handed in through PressHotKey.
#pragma once

#include <cstdint>

#include "platform/Status.h"
#include "platform/window_message.h"

namespace platform {

inline constexpr std::uint32_t kHotKeyMessage = 0x0312;  // first: the registration's id
inline constexpr int kErrorHotKeyAlreadyRegistered = 1409;  // ERROR_HOTKEY_ALREADY_REGISTERED
inline constexpr int kErrorHotKeyNotRegistered = 1419;      // ERROR_HOTKEY_NOT_REGISTERED

inline constexpr std::uint32_t kModAlt = 1;
inline constexpr std::uint32_t kModControl = 2;
inline constexpr std::uint32_t kModShift = 4;
inline constexpr std::uint32_t kModWin = 8;

// Any thread. Fails with kErrorHotKeyAlreadyRegistered while any registration of any
// process of this user holds the combination, kErrorInvalidWindowHandle for a window
// that is gone, kErrorInvalidParameter for no key or unknown modifier bits. A second
// registration under the same window and id keeps the first one as well.
Status RegisterHotKey(WindowId window, int id, std::uint32_t modifiers, std::uint32_t key);
// Frees every combination registered under the window and id; kErrorHotKeyNotRegistered
// when there is none.
Status UnregisterHotKey(WindowId window, int id);
// A press of the combination: kHotKeyMessage with the id is posted to the window of this
// process that holds it. False when no registration of this process holds it.
bool PressHotKey(std::uint32_t modifiers, std::uint32_t key);

}  // namespace platform
