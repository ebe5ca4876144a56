// The transfer login's settings as the application shell fills them, and the message
// data that carries a copy of them to the transfer-link thread.
#pragma once

#include <cstdint>
#include <string>

#include "talk_base/net/SocketAddress.h"
#include "talk_base/thread/MessageData.h"

struct OimLoginSettings {
  std::uint64_t user_id = 0;
  // The lower-case hex MD5 of the login text: what the login request carries in its
  // password field. The clear text never reaches this link.
  std::string auth_text;
  bool login_flag = false;  // selects mode 2 in the login request
  talk_base::SocketAddress server;
};

class LoginData : public talk_base::MessageData {
 public:
  explicit LoginData(const OimLoginSettings& settings) : settings(settings) {}
  OimLoginSettings settings;
};
