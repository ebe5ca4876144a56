// Finds the proxy for one destination on a worker thread: reads the configured
// settings and, when they name a proxy without its kind, probes it to tell an HTTPS
// (CONNECT) proxy from a SOCKS5 one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "talk_base/net/ProxySettings.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/SignalThread.h"

namespace talk_base {

class AsyncSocket;

// Set up and read on the creating thread; the probe lives on the worker. Released by
// its creator after SignalWorkDone, or destroyed early, which ends the probing.
class AutoDetectProxy : public SignalThread {
 public:
  explicit AutoDetectProxy(const std::string& user_agent);
  // Detections not yet deleted, abandoned ones included: a test waits for 0 before it ends.
  static int LiveCount() { return live_.load(); }

  void set_server_url(const std::string& url) { server_url_ = url; }
  // Settings to classify instead of reading the configured ones (tests, callers that know).
  void set_proxy_for_test(const ProxySettings& proxy) {
    proxy_ = proxy;
    use_given_ = true;
  }
  // How long a probe waits for an answer: for an address, and for a name to resolve first.
  void set_probe_timeouts(int address_ms, int name_ms) {
    address_timeout_ms_ = address_ms;
    name_timeout_ms_ = name_ms;
  }
  void set_probe_host(const std::string& host) { probe_host_ = host; }
  const ProxySettings& proxy() const { return proxy_; }

 protected:
  ~AutoDetectProxy() override;
  void DoWork() override;

 private:
  enum { MSG_TIMEOUT = 1 };
  class Timer : public ::talk_base::MessageHandler {
   public:
    explicit Timer(AutoDetectProxy* owner) : owner_(owner) {}
    void OnMessage(Message* msg) override;

   private:
    AutoDetectProxy* owner_;
  };

  void Next();
  void Complete(ProxyType type);
  void OnConnectEvent(AsyncSocket* socket);
  void OnReadEvent(AsyncSocket* socket);
  void OnCloseEvent(AsyncSocket* socket, int error);

  std::string agent_;
  std::string server_url_;
  ProxySettings proxy_;
  bool use_given_ = false;
  std::string probe_host_ = "www.example.com";
  int address_timeout_ms_ = 2000;
  int name_timeout_ms_ = 4000;
  std::unique_ptr<AsyncSocket> socket_;  // the worker's only
  std::uint32_t next_ = 0;               // index into the probe table
  Timer timer_{this};                    // last: destroyed first, which drops its pending time-out
  static inline std::atomic<int> live_{0};
};

}  // namespace talk_base
