/*
 * Stands in for a socket until its proxy is known. Connect starts an AutoDetectProxy for the
 * destination. On completion, the factory builds the real socket stack for the detected proxy,
 * which is attached and connected to the saved address. Until then, Send and Recv fail and
 * GetError and GetState report a pending connect; afterwards each call goes to the attached
 * socket.
 */
#include "talk_base/proxy/ProxySocketAdapter.h"

#include "talk_base/base/logging.h"
#include "talk_base/http/HttpUrl.h"
#include "talk_base/net/IpAddressValue.h"
#include "talk_base/proxy/AutoDetectProxy.h"
#include "talk_base/proxy/SslSocketFactory.h"

namespace talk_base {

ProxySocketAdapter::ProxySocketAdapter(SslSocketFactory* factory, int family, int type)
    : AsyncSocketAdapter(nullptr), factory_(factory), family_(family), type_(type) {}

ProxySocketAdapter::~ProxySocketAdapter() { StopDetection(); }

int ProxySocketAdapter::Connect(const SocketAddress& address) {
  remote_ = address;
  if (address.hostname().empty() && (address.IP().family == kFamilyNone || IsAnyIp(address.IP()))) {
    LOG(LS_ERROR) << "talk_base::ProxySocketAdapter::Connect: Empty address";
    error_ = 10049;
    return -1;
  }
  // A second Connect abandons the earlier detection before starting a new one.
  StopDetection();
  const HttpUrl url(address.HostOrIPString(), address.Port(), "/", address.Port() == 443);
  detect_ = new AutoDetectProxy(factory_->agent());
  detect_->set_server_url(url.url());
  detect_->SignalWorkDone.Connect(this, &ProxySocketAdapter::OnProxyDetectionComplete);
  detect_->Start();
  // The -1 with 10035 means the outcome comes later, as a connect or close event.
  error_ = 10035;
  return -1;
}

void ProxySocketAdapter::StopDetection() {
  if (detect_ == nullptr) return;
  // Disconnecting first keeps a detection that ends during teardown from calling back into this
  // object.
  detect_->SignalWorkDone.Disconnect(this);
  detect_->Destroy(false);
  detect_ = nullptr;
}

void ProxySocketAdapter::OnProxyDetectionComplete(SignalThread* thread) {
  // Ignores every thread except the detection that is running now.
  if (thread != detect_) return;
  Attach(factory_->CreateProxySocket(detect_->proxy(), family_, type_));
  detect_->Release();
  detect_ = nullptr;
  // The factory could not build a socket: error 10055 and a close event report it.
  if (socket() == nullptr) {
    error_ = 10055;
    SignalCloseEvent(this, error_);
    return;
  }
  // A connect done at once still raises the socket's own connect event, which we pass
  // on: raising one here as well would announce the connection twice.
  if (socket()->Connect(remote_) != 0 && !IsBlockingError(*socket())) {
    SignalCloseEvent(this, socket()->GetError());
  }
}

SocketAddress ProxySocketAdapter::GetLocalAddress() const {
  return socket() != nullptr ? socket()->GetLocalAddress() : SocketAddress();
}

int ProxySocketAdapter::Send(const void* data, std::size_t length) {
  if (socket() != nullptr) return socket()->Send(data, length);
  error_ = detect_ != nullptr ? 10035 : 10057;
  return -1;
}

int ProxySocketAdapter::Recv(void* buffer, std::size_t capacity) {
  if (socket() != nullptr) return socket()->Recv(buffer, capacity);
  error_ = detect_ != nullptr ? 10035 : 10057;
  return -1;
}

int ProxySocketAdapter::Close() {
  if (socket() != nullptr) return socket()->Close();
  StopDetection();
  return 0;
}

int ProxySocketAdapter::GetError() const {
  if (socket() != nullptr) return socket()->GetError();
  // While detection runs, the pending error 10035 is reported whatever error_ holds.
  return detect_ != nullptr ? 10035 : error_;
}

void ProxySocketAdapter::SetError(int error) {
  if (socket() != nullptr) return socket()->SetError(error);
  error_ = error;
}

AsyncSocket::ConnState ProxySocketAdapter::GetState() const {
  if (socket() != nullptr) return socket()->GetState();
  return detect_ != nullptr ? CS_CONNECTING : CS_CLOSED;
}

}  // namespace talk_base
