// The proxy a connection has to pass, as the socket, HTTP and request layers carry it.
#pragma once

#include <string>

#include "talk_base/base/SecretText.h"
#include "talk_base/net/SocketAddress.h"

namespace talk_base {

enum ProxyType : int {
  PROXY_NONE = 0,
  PROXY_HTTPS = 1,    // takes CONNECT and absolute URIs
  PROXY_SOCKS5 = 2,
  PROXY_UNKNOWN = 3,  // a proxy whose kind must be probed
};

struct ProxySettings {
  ProxyType type = PROXY_NONE;
  SocketAddress address;
  std::string autoconfig_url;
  bool autodetect = false;
  std::string bypass_list;
  std::string username;
  SecretText password;
};

}  // namespace talk_base
