/*
 * Runs one HTTP transaction on a worker thread. DoWork builds the socket factory and pool,
 * launches the request now or after a delay, and runs the worker's queue until OnComplete or the
 * time-out quits it. It then tears down in reverse order, so the client holds no pool pointer. The
 * outcome is left in error_ and response_redirect_.
 */
#include "talk_base/web/AsyncHttpRequest.h"

#include "talk_base/base/logging.h"
#include "talk_base/http/ReuseSocketPool.h"
#include "talk_base/proxy/SslSocketFactory.h"
#include "talk_base/web/HttpRequest.h"

namespace talk_base {

AsyncHttpRequest::AsyncHttpRequest(const std::string& user_agent) : client_(user_agent, nullptr) {
  client_.SignalHttpClientComplete.Connect(this, &AsyncHttpRequest::OnComplete);
}

AsyncHttpRequest::~AsyncHttpRequest() = default;

void AsyncHttpRequest::DoWork() {
  factory_ = std::make_unique<SslSocketFactory>(worker()->SocketServer(), client_.agent());
  pool_ = std::make_unique<ReuseSocketPool>(factory_.get());
  client_.set_pool(pool_.get());
  if (start_delay_ms_ <= 0) {
    LaunchRequest();
  } else {
    worker()->PostDelayed(start_delay_ms_, &timers_, MSG_LAUNCH);
  }
  // Returns once OnComplete or the time-out calls Quit.
  worker()->ProcessMessages(kForever);
  // Stopped early (or timed out during a name lookup): nothing may outlive the pool.
  if (client_.busy()) client_.reset();
  // Drops a pending launch or time-out timer so neither can fire after the work ends.
  worker()->Clear(&timers_);
  client_.set_pool(nullptr);
  pool_.reset();
  factory_.reset();
}

void AsyncHttpRequest::LaunchRequest() {
  // Reset on each launch so no earlier outcome survives.
  error_ = HE_NONE;
  response_redirect_.clear();
  factory_->SetProxy(proxy_);
  if (secure_) factory_->UseSSL(host_);
  // The factory gets the proxy in every case; the client gets it only for port 80 with an HTTPS or
  // unknown proxy type.
  if (port_ == 80 && (proxy_.type == PROXY_HTTPS || proxy_.type == PROXY_UNKNOWN)) client_.set_proxy(proxy_);
  client_.set_redirect_action(HttpClient::REDIRECT_NEVER);
  client_.set_server(SocketAddress(host_, static_cast<std::uint16_t>(port_)));
  LOG(LS_INFO) << "HttpRequest start: " << HttpRequestLogText(host_, request().path);
  // Armed before the transaction starts, so the time-out covers the whole transaction.
  worker()->PostDelayed(timeout_ms_, &timers_, MSG_TIMEOUT);
  client_.StartTransaction();
}

void AsyncHttpRequest::OnComplete(HttpClient*, HttpErrorCode error) {
  // The pending time-out is cancelled so it cannot overwrite this result with HE_CANCELLED.
  worker()->Clear(&timers_, MSG_TIMEOUT);
  error_ = error;
  if (error != HE_NONE) {
    LOG(LS_INFO) << "HttpRequest completed with error: " << error;
  } else {
    LOG(LS_INFO) << "HttpRequest completed successfully";
    std::string location;
    // A redirect target is recorded only on success.
    if (response().HasHeader(HH_LOCATION, &location)) response_redirect_ = location;
  }
  worker()->Quit();
}

void AsyncHttpRequest::OnTimer(std::uint32_t id) {
  if (id == MSG_TIMEOUT) {
    LOG(LS_INFO) << "HttpRequest timed out";
    client_.reset();  // a transfer under way ends with HE_CANCELLED through OnComplete
    error_ = HE_CANCELLED;  // also when none was under way: never 0, which reads as success
    worker()->Quit();
  } else if (id == MSG_LAUNCH) {
    LaunchRequest();
  }
}

void AsyncHttpRequest::OnWorkStop() { LOG(LS_INFO) << "HttpRequest cancelled"; }

}  // namespace talk_base
