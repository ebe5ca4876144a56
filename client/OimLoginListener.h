// What the transfer login tells the objects above the engine: the own account turned
// out to be a customer-service account, and the server clock's offset. The program
// plugs in the chat factory and the main object; tests plug in fakes. Called on the
// transfer-link thread, before the link reports OPEN.
#pragma once

#include <cstdint>

class OimLoginListener {
 public:
  virtual ~OimLoginListener() = default;
  virtual void OnSelfCustomerService() = 0;
  // Local time minus the server's time, whole seconds; negative when the server is ahead.
  virtual void OnClockOffset(std::int64_t offset_seconds) = 0;
};
