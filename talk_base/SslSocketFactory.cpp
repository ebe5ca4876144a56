#include "talk_base/SslSocketFactory.h"

#include "talk_base/AsyncSocket.h"
#include "talk_base/SChannelAdapter.h"
#include "talk_base/SocketServer.h"
#include "talk_base/logging.h"

#include <memory>

namespace talk_base {

SslSocketFactory::SslSocketFactory(SocketServer* factory, const std::string& user_agent)
    : factory_(factory), agent_(user_agent) {}

AsyncSocket* SslSocketFactory::CreateSocket(int family, int type) { return factory_->CreateSocket(family, type); }

AsyncSocket* SslSocketFactory::CreateAsyncSocket(int family, int type) {
  // Proxy detection is not part of this build yet: an auto-detecting factory goes direct.
  return CreateProxySocket(autodetect_proxy_ ? ProxySettings() : proxy_, family, type);
}

AsyncSocket* SslSocketFactory::CreateProxySocket(const ProxySettings& proxy, int family, int type) {
  AsyncSocket* socket = factory_->CreateAsyncSocket(family, type);
  if (socket == nullptr) return nullptr;
  if (proxy.type != PROXY_NONE) {
    LOG(LS_WARNING) << "talk_base::SslSocketFactory::CreateProxySocket: proxy sockets unavailable, connecting directly";
  }
  if (!hostname_.empty()) {
    std::unique_ptr<SChannelAdapter> tls(SslAdapterFactory(socket));
    // Asked for TLS and unable to give it: no socket at all, never the same bytes in the clear.
    if (!tls || (tls->set_ignore_bad_cert(ignore_bad_cert_), tls->StartTls(hostname_, true)) != 0) {
      LOG(LS_ERROR) << "talk_base::SslSocketFactory::CreateProxySocket: SSL unavailable";
      return nullptr;
    }
    socket = tls.release();
  }
  return socket;
}

}  // namespace talk_base
