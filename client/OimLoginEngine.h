// What a login step may do to the engine it logs in: read the account, write a packet
// past the held-back queue, raise the reset, report the end of the login or an error.
#pragma once

#include <cstdint>
#include <string>

class Packet;

// Called on the transfer-link thread, from inside the engine's own input handling.
class OimLoginEngine {
 public:
  virtual ~OimLoginEngine() = default;
  virtual const std::uint64_t& GetUser() = 0;
  virtual std::string GetAuthText() = 0;
  virtual bool GetLoginFlag() = 0;
  virtual void WritePacket(const Packet& packet) = 0;
  virtual void LoginDone(std::uint64_t user_id) = 0;
  virtual void RaiseReset() = 0;
  virtual void SignalError(int error, int subcode) = 0;
};
