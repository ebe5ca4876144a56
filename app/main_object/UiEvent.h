// The named UI event handed to listeners, and the listener record every listener list of
// the client keeps (the main object's, the login manager's, the tray's, the chat objects').
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kUiEventPayloadSize = 3000;

// Built on the UI thread's stack for one delivery, never kept.
struct UiEvent {
  // The payload is copied from its first byte and cut to the area; the rest reads as zero.
  UiEvent(std::string_view event_name, std::string_view event_sub_name, const void* data, std::size_t length);

  std::string sub_name;  // which change a grouped event reports; empty for most
  std::string name;      // what listeners are matched against
  std::array<std::uint8_t, kUiEventPayloadSize> payload{};
  std::size_t length = 0;  // bytes the sender gave, after the cut
};

// context: for Lua listeners the state that attached it; reference: the registry
// reference of the Lua function.
using UiListenerCallback = void (*)(void* context, int reference, const UiEvent* event);

struct ListenerRecord {
  UiListenerCallback callback = nullptr;
  void* context = nullptr;
  int reference = 0;
  std::string name;
};
