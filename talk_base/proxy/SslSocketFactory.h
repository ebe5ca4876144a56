// The socket factory of the HTTP side: wraps a socket server's factory and stacks, per
// socket, what the configuration asks for: logging, a proxy tunnel, TLS. A socket that
// was to get TLS and cannot is not made at all, so nothing meant to be private goes out
// in the clear.
#pragma once

#include <string>

#include "talk_base/net/ProxySettings.h"
#include "talk_base/net/SocketFactory.h"

namespace talk_base {

class SocketServer;

// Set up by its owner before the first socket is made; lives on the server's thread.
class SslSocketFactory : public SocketFactory {
 public:
  SslSocketFactory(SocketServer* factory, const std::string& user_agent);

  void SetAutoDetectProxy() { autodetect_proxy_ = true; }
  void SetForceConnect(bool force) { force_connect_ = force; }
  // Turns auto-detection off.
  void SetProxy(const ProxySettings& proxy) {
    autodetect_proxy_ = false;
    proxy_ = proxy;
  }
  bool autodetect_proxy() const { return autodetect_proxy_; }
  const ProxySettings& proxy() const { return proxy_; }
  void SetIgnoreBadCert(bool ignore) { ignore_bad_cert_ = ignore; }
  void UseSSL(const std::string& hostname) { hostname_ = hostname; }
  void DisableSSL() { hostname_.clear(); }
  void SetLogging(int level, const std::string& label, bool hex_mode = false) {
    logging_level_ = level;
    logging_label_ = label;
    hex_mode_ = hex_mode;
  }

  AsyncSocket* CreateSocket(int family, int type) override;
  AsyncSocket* CreateAsyncSocket(int family, int type) override;
  using SocketFactory::CreateAsyncSocket;
  using SocketFactory::CreateSocket;

  // The socket stack for one proxy setting, from the bottom: the server's socket, hex
  // logging, the proxy tunnel, TLS, text logging. Null when TLS was asked for and could
  // not be set up.
  AsyncSocket* CreateProxySocket(const ProxySettings& proxy, int family, int type);
  const std::string& agent() const { return agent_; }

 private:

  SocketServer* factory_;  // not owned; the socket server outlives the factory
  std::string agent_;
  bool autodetect_proxy_ = true;
  bool force_connect_ = false;
  ProxySettings proxy_;
  std::string hostname_;  // expected TLS server name; empty: no TLS
  std::string logging_label_;
  int logging_level_ = 1;
  bool hex_mode_ = false;
  bool ignore_bad_cert_ = false;
};

}  // namespace talk_base
