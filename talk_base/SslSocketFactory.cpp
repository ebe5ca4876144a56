#include "talk_base/SslSocketFactory.h"

#include "talk_base/AsyncSocket.h"
#include "talk_base/SocketServer.h"
#include "talk_base/logging.h"

namespace talk_base {

SslSocketFactory::SslSocketFactory(SocketServer* factory, const std::string& user_agent)
    : factory_(factory), agent_(user_agent) {}

AsyncSocket* SslSocketFactory::CreateSocket(int family, int type) { return factory_->CreateSocket(family, type); }

AsyncSocket* SslSocketFactory::CreateAsyncSocket(int family, int type) {
  // Proxy detection is not part of this build: an auto-detecting factory goes direct.
  return CreateProxySocket(autodetect_proxy_ ? ProxySettings() : proxy_, family, type);
}

AsyncSocket* SslSocketFactory::CreateProxySocket(const ProxySettings& proxy, int family, int type) {
  if (!hostname_.empty()) {
    LOG(LS_ERROR) << "talk_base::SslSocketFactory::CreateProxySocket: SSL unavailable";
    return nullptr;  // never the same bytes without TLS
  }
  if (proxy.type != PROXY_NONE) {
    LOG(LS_WARNING) << "talk_base::SslSocketFactory::CreateProxySocket: proxy sockets unavailable, connecting directly";
  }
  return factory_->CreateAsyncSocket(family, type);
}

}  // namespace talk_base
