// TLS, client side, over any asynchronous socket: callers send and receive plain text
// and see the four socket signals as for a plain socket. OpenSSL does the work through
// memory buffers; the server's chain is checked against the system's trust store (and
// an extra CA file when one is set) and its name against the expected host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "talk_base/socket/AsyncSocketAdapter.h"
#include "talk_base/thread/MessageHandler.h"

namespace talk_base {

// Security status codes a failed handshake reports, as the socket error and close code.
inline constexpr std::uint32_t kSecCertExpired = 0x80090328;
inline constexpr std::uint32_t kSecUntrustedRoot = 0x80090325;
inline constexpr std::uint32_t kSecWrongPrincipal = 0x80090322;
inline constexpr std::uint32_t kSecCertUnknown = 0x80090327;
inline constexpr std::uint32_t kSecIllegalMessage = 0x80090326;  // any other handshake failure
inline constexpr std::uint32_t kSecInternalError = 0x80090304;
inline constexpr int kErrorInvalidOperation = 1247;  // StartTls while already started

// Extra trusted CA certificates (PEM) beside the system store, for every adapter made
// afterwards; empty: the ORVANE_CA_FILE environment variable, else the system store alone.
void SetTlsTrustedCaFile(const std::string& path);
std::string TlsTrustedCaFile();

// Lives on the thread of the wrapped socket's socket server, which also destroys it.
class SChannelAdapter : public AsyncSocketAdapter, public MessageHandler {
 public:
  enum SslState { SSL_NONE = 0, SSL_WAIT = 1, SSL_CONNECTING = 2, SSL_CONNECTED = 3, SSL_ERROR = 4 };

  explicit SChannelAdapter(AsyncSocket* socket);  // takes ownership
  ~SChannelAdapter() override;

  void set_ignore_bad_cert(bool ignore) { ignore_bad_cert_ = ignore; }
  // 0, or the error that ended the start; 1247 when already started.
  virtual int StartTls(const std::string& server_name, bool restartable);

  int Send(const void* data, std::size_t length) override;
  int Recv(void* buffer, std::size_t capacity) override;
  int Close() override;
  ConnState GetState() const override;
  int ssl_state() const { return state_; }

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnReadEvent(AsyncSocket* socket) override;
  void OnWriteEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int error) override;
  void OnMessage(Message* msg) override;

 private:
  struct Security;

  int BeginSSL();
  int ContinueSSL();
  int ProcessHandshake();
  int DecryptData();
  int ReadInput();
  int Flush();
  void DrainOutput();
  void PostEvent();
  void Error(const char* context, int code, bool signal);

  bool ignore_bad_cert_ = false;
  int state_ = SSL_NONE;
  std::string server_name_;
  bool restartable_ = false;
  bool close_pending_ = false;  // the socket closed while plain text was still unread
  bool event_posted_ = false;   // a read or close notice is queued to this thread
  std::unique_ptr<Security> security_;  // replaced as a whole by Close
};

// A TLS adapter over socket, or null (the socket is then deleted).
SChannelAdapter* SslAdapterFactory(AsyncSocket* socket);

}  // namespace talk_base
