#include "talk_base/web/HttpRequest.h"

#include <algorithm>
#include <optional>

#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/http/ReuseSocketPool.h"
#include "talk_base/proxy/SslSocketFactory.h"
#include "talk_base/socket/FirewallSocketServer.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/ScopedCurrentThread.h"
#include "talk_base/thread/SocketServer.h"
#include "talk_base/thread/Thread.h"

namespace talk_base {
namespace {

// Hears the end of the transaction and wakes the waiting loop.
class Monitor : public sigslot::has_slots<> {
 public:
  explicit Monitor(SocketServer* server) : server_(server) {}
  void OnComplete(HttpClient*, HttpErrorCode error) {
    done = true;
    this->error = error;
    server_->WakeUp();
  }
  bool done = false;
  HttpErrorCode error = HE_DEFAULT;

 private:
  SocketServer* server_;
};

}  // namespace

std::string HttpRequestLogText(const std::string& host, const std::string& path) {
  return host + path.substr(0, path.find('?'));
}

HttpRequest::HttpRequest(const std::string& user_agent) : client_(user_agent, nullptr) {}

void HttpRequest::Send() {
  response_redirect_.clear();
  // The calling thread's own queue and socket server, so that name lookups, which
  // report back to this thread, are served while we wait.
  // A plain OS thread has no thread object: one stands in for it during the call.
  std::optional<ScopedCurrentThread> stand_in;
  Thread* thread = CurrentThread();
  if (thread == nullptr) thread = &stand_in.emplace();
  SocketServer* server = thread->SocketServer();
  std::optional<FirewallSocketServer> firewall;
  if (firewall_ != nullptr) firewall.emplace(server, firewall_);
  SslSocketFactory factory(firewall ? &*firewall : server, client_.agent());
  factory.SetProxy(proxy_);
  if (secure_) factory.UseSSL(host_);
  ReuseSocketPool pool(&factory);
  client_.set_pool(&pool);
  if (port_ == 80 && (proxy_.type == PROXY_HTTPS || proxy_.type == PROXY_UNKNOWN)) client_.set_proxy(proxy_);
  client_.set_redirect_action(HttpClient::REDIRECT_NEVER);
  client_.set_server(SocketAddress(host_, static_cast<std::uint16_t>(port_)));
  LOG(LS_INFO) << "HttpRequest start: " << HttpRequestLogText(host_, request().path);

  Monitor monitor(server);
  client_.SignalHttpClientComplete.Connect(&monitor, &Monitor::OnComplete);
  client_.StartTransaction();
  const std::uint32_t start = ClockMilliseconds();
  while (!monitor.done) {
    const int left = timeout_ms_ - static_cast<int>(MillisecondsSince(start));
    if (left <= 0) break;
    thread->ProcessMessages(std::min(left, 10));
  }
  if (monitor.done) {
    error_ = monitor.error;
    if (error_ != HE_NONE) {
      LOG(LS_INFO) << "HttpRequest request error: " << error_;
    } else {
      std::string location;
      if (response().HasHeader(HH_LOCATION, &location)) response_redirect_ = location;
    }
  } else {
    LOG(LS_INFO) << "HttpRequest request timed out";
    client_.reset();
    error_ = HE_CANCELLED;  // never 0: that would read as success
  }
  client_.SignalHttpClientComplete.Disconnect(&monitor);
  client_.set_pool(nullptr);
}

}  // namespace talk_base
