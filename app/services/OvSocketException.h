// What the connection's send and receive loops throw on a socket failure; caught inside
// OvServer only, where it becomes a state change and the error signal.
#pragma once

#include <string>

class OvSocketException {
 public:
  OvSocketException(int error_code, std::string message)
      : error_code_(error_code), message_(std::move(message)) {}
  virtual ~OvSocketException() = default;

  virtual int GetErrorCode() const { return error_code_; }
  // "<message>[<code>]: <system text for the code>"
  virtual std::string GetDescription() const;

 private:
  int error_code_;
  std::string message_;  // "tcpSend data" or "tcpRecv data"
};
