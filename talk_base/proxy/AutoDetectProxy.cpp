/*
 * Classifies a proxy by probing it in turn from the probe table. DoWork reads the settings, drops
 * an http prefix and, when the kind is unknown, starts the first probe and runs the worker's
 * messages until Complete quits. Each probe opens a fresh socket under a time-out; a close, a
 * time-out or an unrecognised reply advances next_.
 */
#include "talk_base/proxy/AutoDetectProxy.h"

#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/http/HttpUrl.h"
#include "talk_base/net/AsyncSocket.h"
#include "talk_base/proxy/proxy_detect.h"
#include "talk_base/thread/SocketServer.h"
#include "talk_base/thread/Thread.h"
#include "talk_base/thread/destroy_later.h"

namespace talk_base {
namespace {

// HTTPS is tried before SOCKS5; PROXY_UNKNOWN ends the table, so reaching it means no probe
// matched.
const ProxyType kProbeTable[] = {PROXY_HTTPS, PROXY_SOCKS5, PROXY_UNKNOWN};

}  // namespace

AutoDetectProxy::AutoDetectProxy(const std::string& user_agent) : agent_(user_agent) { live_.fetch_add(1); }

AutoDetectProxy::~AutoDetectProxy() { live_.fetch_sub(1); }

void AutoDetectProxy::DoWork() {
  if (!server_url_.empty() && !use_given_) {
    LOG(LS_INFO) << "GetProxySettingsForUrl(" << server_url_ << ") - start";
    GetProxySettingsForUrl(agent_.c_str(), server_url_.c_str(), &proxy_);
    LOG(LS_INFO) << "GetProxySettingsForUrl - stop";
  }
  const HttpUrl host_url(proxy_.address.HostOrIPString());
  // A host string that parses as a URL with a host is replaced by that host, and the port is kept.
  if (!host_url.host().empty()) {
    LOG(LS_WARNING) << "AutoDetectProxy removing http prefix on proxy host";
    const std::uint16_t port = proxy_.address.Port();
    proxy_.address = SocketAddress(host_url.host(), port);
  }
  LOG(LS_INFO) << "AutoDetectProxy found proxy at " << proxy_.address;
  if (proxy_.type != PROXY_UNKNOWN) return;
  LOG(LS_INFO) << "AutoDetectProxy initiating proxy classification";
  Next();
  // Blocks until Complete calls Quit; the pending time-out and the last socket are then dropped on
  // this thread.
  worker()->ProcessMessages(kForever);
  worker()->Clear(&timer_);
  socket_.reset();
}

void AutoDetectProxy::Next() {
  if (kProbeTable[next_] == PROXY_UNKNOWN) return Complete(PROXY_UNKNOWN);
  LOG(LS_VERBOSE) << "AutoDetectProxy connecting to " << proxy_.address;
  // The previous probe's time-out is cleared first, so a stale one cannot skip a probe.
  worker()->Clear(&timer_, MSG_TIMEOUT);
  if (socket_) {
    // We may be inside this socket's own event: it is freed later, never in place.
    socket_->SignalConnectEvent.Disconnect(this);
    socket_->SignalReadEvent.Disconnect(this);
    socket_->SignalCloseEvent.Disconnect(this);
    socket_->Close();
    DestroyLater(worker(), std::move(socket_));
  }
  const SocketAddress& address = proxy_.address;
  const bool named = address.IsUnresolved();
  // An address with no family gets an IPv4 socket.
  const std::uint32_t family = address.Family() == kFamilyNone ? kFamilyIPv4 : address.Family();
  worker()->PostDelayed(named ? name_timeout_ms_ : address_timeout_ms_, &timer_, MSG_TIMEOUT);
  socket_.reset(worker()->SocketServer()->CreateAsyncSocket(static_cast<int>(family), 1));
  if (!socket_) {
    LOG(LS_VERBOSE) << "Unable to create socket for " << address;
    return;  // the time-out moves on
  }
  socket_->SignalConnectEvent.Connect(this, &AutoDetectProxy::OnConnectEvent);
  socket_->SignalReadEvent.Connect(this, &AutoDetectProxy::OnReadEvent);
  socket_->SignalCloseEvent.Connect(this, &AutoDetectProxy::OnCloseEvent);
  // A name is resolved by the socket itself, within the longer time-out.
  if (socket_->Connect(address) != 0 && !IsBlockingError(*socket_)) {
    // A connect that fails at once, without a blocking error, counts as a close and moves to the
    // next probe.
    OnCloseEvent(socket_.get(), socket_->GetError());
  }
}

void AutoDetectProxy::OnConnectEvent(AsyncSocket* socket) {
  std::string probe;
  if (kProbeTable[next_] == PROXY_HTTPS) {
    probe = "CONNECT " + probe_host_ + ":443 HTTP/1.0\r\nUser-Agent: " + agent_ + "\r\nHost: " + probe_host_ +
            "\r\nContent-Length: 0\r\nProxy-Connection: Keep-Alive\r\n\r\n";
  } else {
    // Every other probe is SOCKS5, since PROXY_UNKNOWN never gets here; its three fixed bytes are
    // sent.
    probe.assign("\x05\x01\x00", 3);
  }
  LOG(LS_VERBOSE) << "AutoDetectProxy probing type " << kProbeTable[next_] << " sending " << probe.size() << " bytes";
  socket->Send(probe.data(), probe.size());
}

void AutoDetectProxy::OnReadEvent(AsyncSocket* socket) {
  char data[257];
  const int n = socket->Recv(data, 256);
  if (n > 0) {
    LOG(LS_VERBOSE) << "AutoDetectProxy read " << n << " bytes";
    // A reply of two or more bytes starting with 0x05 means SOCKS5, whichever probe was sent.
    if (n >= 2 && data[0] == '\x05') return Complete(PROXY_SOCKS5);
    if (kProbeTable[next_] == PROXY_HTTPS && n >= 5 && std::string(data, 5) == "HTTP/") return Complete(PROXY_HTTPS);
  } else if (n < 0 && IsBlockingError(*socket)) {
    return;  // nothing yet
  }
  // A closed connection, a hard error or an unrecognised reply all move on to the next probe.
  ++next_;
  Next();
}

void AutoDetectProxy::OnCloseEvent(AsyncSocket*, int error) {
  LOG(LS_VERBOSE) << "AutoDetectProxy closed with error: " << ErrorNumberText(error);
  ++next_;
  Next();
}

void AutoDetectProxy::Timer::OnMessage(Message* msg) {
  // A time-out is handled like a close of the current socket with error 10060.
  if (msg->id == MSG_TIMEOUT) owner_->OnCloseEvent(owner_->socket_.get(), 10060);
}

void AutoDetectProxy::Complete(ProxyType type) {
  worker()->Clear(&timer_, MSG_TIMEOUT);
  if (socket_) socket_->Close();
  proxy_.type = type;
  if (type == PROXY_UNKNOWN) {
    LOG(LS_ERROR) << "AutoDetectProxy detected " << proxy_.address << " as type " << type;
  } else {
    LOG(LS_INFO) << "AutoDetectProxy detected " << proxy_.address << " as type " << type;
  }
  // Quit ends the ProcessMessages loop in DoWork.
  worker()->Quit();
}

}  // namespace talk_base
