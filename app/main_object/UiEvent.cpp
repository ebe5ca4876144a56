// The event record's payload copy.
#include "app/main_object/UiEvent.h"

#include <algorithm>
#include <cstring>

UiEvent::UiEvent(std::string_view event_name, std::string_view event_sub_name, const void* data, std::size_t size)
    : sub_name(event_sub_name), name(event_name) {
  if (data == nullptr) return;
  length = std::min(size, payload.size());  // the area is all a listener can read
  std::memcpy(payload.data(), data, length);
}
