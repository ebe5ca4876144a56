// A one-shot HTTP request run to its end on the calling thread, with a time-out.
// Redirects are never followed: a 3xx answer comes back with its location.
#pragma once

#include <cstdint>
#include <string>

#include "talk_base/http/HttpClient.h"
#include "talk_base/net/ProxySettings.h"

namespace talk_base {

class FirewallManager;

// Used on one thread, which Send blocks up to the time-out.
class HttpRequest {
 public:
  explicit HttpRequest(const std::string& user_agent);

  void set_host(const std::string& host) { host_ = host; }
  void set_port(int port) { port_ = port; }
  void set_secure(bool secure) { secure_ = secure; }
  void set_timeout(int timeout_ms) { timeout_ms_ = timeout_ms; }
  void set_proxy(const ProxySettings& proxy) { proxy_ = proxy; }
  // The request's sockets pass a firewall server that this manager's rules govern.
  void set_firewall(FirewallManager* firewall) { firewall_ = firewall; }
  void set_fail_redirect(bool fail) { fail_redirect_ = fail; }

  HttpRequestMessage& request() { return client_.request(); }
  HttpResponseMessage& response() { return client_.response(); }
  HttpClient& client() { return client_; }

  // Runs the request on the calling thread's queue, serving its other messages too,
  // until it ends or the time-out passes. A time-out leaves status 500 and error
  // HE_CANCELLED.
  void Send();
  HttpErrorCode error() const { return error_; }
  const std::string& response_redirect() const { return response_redirect_; }

 private:
  ProxySettings proxy_;
  FirewallManager* firewall_ = nullptr;  // not owned; outlives the request
  std::string host_;
  int port_ = 80;
  bool secure_ = false;
  int timeout_ms_ = 30000;
  bool fail_redirect_ = false;  // kept for callers; redirects are never followed anyway
  HttpErrorCode error_ = HE_NONE;
  std::string response_redirect_;
  HttpClient client_;
};

// "host/path" without the query, which can carry tokens.
std::string HttpRequestLogText(const std::string& host, const std::string& path);

}  // namespace talk_base
