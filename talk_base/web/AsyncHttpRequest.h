// A one-shot HTTP request run on a worker thread of its own and reported on the creating
// thread by SignalWorkDone. Redirects are never followed: a 3xx answer comes back with
// its location.
#pragma once

#include <memory>
#include <string>

#include "talk_base/http/HttpClient.h"
#include "talk_base/net/ProxySettings.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/SignalThread.h"

namespace talk_base {

class ReuseSocketPool;
class SslSocketFactory;

// Set up and read on the creating thread; the transaction, its socket factory and pool
// live on the worker between Start and completion.
class AsyncHttpRequest : public SignalThread {
 public:
  explicit AsyncHttpRequest(const std::string& user_agent);

  void set_host(const std::string& host) { host_ = host; }
  void set_port(int port) { port_ = port; }
  void set_secure(bool secure) { secure_ = secure; }
  void set_timeout(int timeout_ms) { timeout_ms_ = timeout_ms; }
  void set_start_delay(int delay_ms) { start_delay_ms_ = delay_ms; }
  void set_proxy(const ProxySettings& proxy) { proxy_ = proxy; }
  void set_fail_redirect(bool fail) { fail_redirect_ = fail; }

  HttpRequestMessage& request() { return client_.request(); }
  HttpResponseMessage& response() { return client_.response(); }
  HttpClient& client() { return client_; }

  // After completion. A time-out leaves status 500 and error HE_CANCELLED.
  HttpErrorCode error() const { return error_; }
  const std::string& response_redirect() const { return response_redirect_; }

 protected:
  ~AsyncHttpRequest() override;
  void DoWork() override;
  void OnWorkStop() override;

 private:
  enum { MSG_TIMEOUT = 1, MSG_LAUNCH = 2 };
  // The worker's messages to this request (time-out, delayed launch).
  class Timers : public ::talk_base::MessageHandler {
   public:
    explicit Timers(AsyncHttpRequest* owner) : owner_(owner) {}
    void OnMessage(Message* msg) override { owner_->OnTimer(msg->id); }

   private:
    AsyncHttpRequest* owner_;
  };
  void OnTimer(std::uint32_t id);
  void LaunchRequest();
  void OnComplete(HttpClient* client, HttpErrorCode error);

  ProxySettings proxy_;
  std::string host_;
  int port_ = 80;
  bool secure_ = false;
  int timeout_ms_ = 30000;
  int start_delay_ms_ = 0;
  bool fail_redirect_ = false;  // kept for callers; redirects are never followed anyway
  HttpErrorCode error_ = HE_NONE;
  std::string response_redirect_;
  // Worker side, made in DoWork over the worker's socket server; the client borrows the
  // pool while the work runs.
  std::unique_ptr<SslSocketFactory> factory_;
  std::unique_ptr<ReuseSocketPool> pool_;
  HttpClient client_;
  Timers timers_{this};  // last: destroyed first, which drops its pending messages
};

}  // namespace talk_base
