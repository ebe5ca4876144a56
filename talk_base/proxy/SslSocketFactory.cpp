/*
 * Creates sockets from a SocketServer, wrapped in the layers set on the factory. With
 * autodetection, a ProxySocketAdapter defers the choice until the proxy is known. Otherwise
 * CreateProxySocket stacks logging, proxy and TLS layers at once.
 */
#include "talk_base/proxy/SslSocketFactory.h"

#include "talk_base/base/logging.h"
#include "talk_base/net/AsyncSocket.h"
#include "talk_base/proxy/AsyncHttpsProxySocket.h"
#include "talk_base/proxy/ProxySocketAdapter.h"
#include "talk_base/proxy/SChannelAdapter.h"
#include "talk_base/proxy/SocksProxySocket.h"
#include "talk_base/socket/LoggingSocketAdapter.h"
#include "talk_base/thread/SocketServer.h"

#include <memory>

namespace talk_base {

SslSocketFactory::SslSocketFactory(SocketServer* factory, const std::string& user_agent)
    : factory_(factory), agent_(user_agent) {}

AsyncSocket* SslSocketFactory::CreateSocket(int family, int type) { return factory_->CreateSocket(family, type); }

AsyncSocket* SslSocketFactory::CreateAsyncSocket(int family, int type) {
  // The adapter calls back into CreateProxySocket with the detected proxy.
  if (autodetect_proxy_) return new ProxySocketAdapter(this, family, type);
  return CreateProxySocket(proxy_, family, type);
}

AsyncSocket* SslSocketFactory::CreateProxySocket(const ProxySettings& proxy, int family, int type) {
  AsyncSocket* socket = factory_->CreateAsyncSocket(family, type);
  if (socket == nullptr) return nullptr;
  // In hex mode, the logger sits beneath the proxy and TLS layers and sees the bytes as sent;
  // otherwise it goes on top and sees plain text.
  if (!logging_label_.empty() && hex_mode_) {
    socket = new LoggingSocketAdapter(socket, static_cast<LogSeverity>(logging_level_), logging_label_.c_str(), true);
  }
  if (proxy.type == PROXY_SOCKS5) {
    socket = new SocksProxySocket(socket, proxy.address, proxy.username, proxy.password);
  } else if (proxy.type != PROXY_NONE) {
    auto* https = new AsyncHttpsProxySocket(socket, agent_, proxy.address, proxy.username, proxy.password);
    // Forced whenever TLS will be layered on top of the tunnel.
    https->SetForceConnect(force_connect_ || !hostname_.empty());
    socket = https;
  }
  if (!hostname_.empty()) {
    std::unique_ptr<SChannelAdapter> tls(SslAdapterFactory(socket));
    // Asked for TLS and unable to give it: no socket at all, never the same bytes in the clear.
    if (!tls || (tls->set_ignore_bad_cert(ignore_bad_cert_), tls->StartTls(hostname_, true)) != 0) {
      LOG(LS_ERROR) << "talk_base::SslSocketFactory::CreateProxySocket: SSL unavailable";
      // The unique_ptr deletes the adapter, and with it the socket stack it owns.
      return nullptr;
    }
    socket = tls.release();
  }
  if (!logging_label_.empty() && !hex_mode_) {
    socket = new LoggingSocketAdapter(socket, static_cast<LogSeverity>(logging_level_), logging_label_.c_str(), false);
  }
  return socket;
}

}  // namespace talk_base
