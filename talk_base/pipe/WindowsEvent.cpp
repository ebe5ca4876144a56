/*
 * Wraps a platform event descriptor: construction creates it or throws, notify signals it, and
 * waitForEvent waits on it with a time-out.
 */
#include "talk_base/pipe/WindowsEvent.h"

#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/StringStorage.h"

namespace talk_base {
namespace {

platform::EventFd CreateEvent() {
  platform::Result<platform::EventFd> event = platform::EventFd::Create();
  if (!event.ok()) {
    StringStorage message;
    // The failing status code goes into the message, which formatText builds as UTF-16.
    message.formatText("Cannot create windows event with error = %d", event.status().code());
    throw Exception(message.getString());
  }
  return std::move(event).value();
}

}  // namespace

WindowsEvent::WindowsEvent() : event_(CreateEvent()) {}

void WindowsEvent::notify() { event_.Signal(); }

bool WindowsEvent::waitForEvent(int timeout_ms) { return event_.Wait(timeout_ms); }

}  // namespace talk_base
