/*
 * Runs client TLS over a wrapped socket through OpenSSL memory BIOs. Bytes read from the socket
 * feed the input BIO. The engine's records are drained into pending_output and flushed to the
 * socket, and decrypted text waits in readable for Recv. The state moves from SSL_NONE or SSL_WAIT
 * to SSL_CONNECTING (BeginSSL, then ContinueSSL on each read event) and then to SSL_CONNECTED; any
 * failure sets SSL_ERROR through Error. PostEvent queues notices for already decrypted text to the
 * current thread.
 */
#include "talk_base/proxy/SChannelAdapter.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "talk_base/base/logging.h"
#include "talk_base/net/IpAddressValue.h"
#include "talk_base/proxy/TlsTrustStore.h"
#include "talk_base/proxy/security_status.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/Thread.h"

namespace talk_base {
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kMaxRecordPlainText = 16384;  // one TLS record's worth of plain text

std::mutex g_ca_mutex;
std::string g_ca_file;  // guarded by g_ca_mutex

int AsError(std::uint32_t status) { return static_cast<int>(status); }

// Maps an OpenSSL verify failure to the status reported for it; any failure not listed becomes
// kSecCertUnknown.
std::uint32_t CertificateStatus(long verify_result) {
  switch (verify_result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kSecCertExpired;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return kSecUntrustedRoot;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kSecWrongPrincipal;
    default:
      return kSecCertUnknown;
  }
}

// One context per trust setting, made by the first connection that needs it and shared
// by the others: loading the system's CA store for every connection would cost more than
// the handshake.
SSL_CTX* NewContext(bool ignore_bad_cert, const TlsTrustSource& trust) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return nullptr;
  // The handshake fails with a server that offers only versions below TLS 1.2.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (ignore_bad_cert) {
    // No chain check at all; BeginSSL also sets no expected host in this mode.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    return ctx;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  LoadTlsTrust(ctx, trust);
  return ctx;
}

// A reference the caller frees with SSL_CTX_free; null when none can be made.
SSL_CTX* SharedContext(bool ignore_bad_cert) {
  static std::mutex mutex;
  // One reference each, kept for the whole process: never destroyed, so the contexts stay
  // reachable (and usable by connections still open) while the process exits.
  static auto* contexts = new std::map<std::pair<bool, TlsTrustSource>, SSL_CTX*>;
  // Contexts that skip verification need no trust store, so they all share one key. Verifying
  // contexts are keyed by the trust source in force now, so a changed source gets a new context.
  const std::pair<bool, TlsTrustSource> key(ignore_bad_cert,
                                            ignore_bad_cert ? TlsTrustSource() : CurrentTlsTrustSource());
  std::scoped_lock guard(mutex);
  SSL_CTX*& ctx = (*contexts)[key];
  if (ctx == nullptr) ctx = NewContext(key.first, key.second);
  // The up-ref gives the caller its own reference beside the map's. A null from NewContext stays
  // in the map, so a later call tries to build the context again.
  if (ctx == nullptr || SSL_CTX_up_ref(ctx) != 1) return nullptr;
  return ctx;
}

std::string OpenSslErrorText() {
  char text[256] = "";
  // Takes only the oldest queued error and then clears the queue, so later messages do not show
  // stale errors. The text is empty if the queue was empty.
  const unsigned long code = ERR_get_error();
  if (code != 0) ERR_error_string_n(code, text, sizeof(text));
  ERR_clear_error();
  return text;
}

}  // namespace

void SetTlsTrustedCaFile(const std::string& path) {
  std::scoped_lock guard(g_ca_mutex);
  g_ca_file = path;
}

std::string TlsTrustedCaFile() {
  {
    std::scoped_lock guard(g_ca_mutex);
    // A path set through SetTlsTrustedCaFile wins over the environment. The lock is released
    // before the environment is read.
    if (!g_ca_file.empty()) return g_ca_file;
  }
  const char* env = std::getenv("ORVANE_CA_FILE");
  return env != nullptr ? env : "";
}

struct SChannelAdapter::Security {
  ~Security() {
    if (ssl != nullptr) SSL_free(ssl);  // frees both memory buffers with it
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BIO* input = nullptr;   // bytes received, not yet consumed by the handshake or decryption
  BIO* output = nullptr;  // records the engine produced, moved to pending_output
  std::string pending_output;  // records not yet taken by the socket
  std::string readable;        // decrypted plain text not yet read
};

SChannelAdapter::SChannelAdapter(AsyncSocket* socket)
    : AsyncSocketAdapter(socket), security_(std::make_unique<Security>()) {}

SChannelAdapter::~SChannelAdapter() = default;

int SChannelAdapter::StartTls(const std::string& server_name, bool restartable) {
  if (state_ != SSL_NONE) return kErrorInvalidOperation;
  server_name_ = server_name;
  restartable_ = restartable;
  if (socket()->GetState() != CS_CONNECTED) {
    state_ = SSL_WAIT;
    return 0;
  }
  state_ = SSL_CONNECTING;
  const int error = BeginSSL();
  if (error != 0) Error("BeginSSL", error, false);
  return error;
}

int SChannelAdapter::BeginSSL() {
  LOG(LS_VERBOSE) << "BeginSSL: " << server_name_;
  Security& s = *security_;
  s.ctx = SharedContext(ignore_bad_cert_);
  if (s.ctx == nullptr) {
    LOG(LS_ERROR) << "AcquireCredentialsHandle error: " << OpenSslErrorText();
    return AsError(kSecInternalError);
  }
  s.ssl = SSL_new(s.ctx);
  s.input = BIO_new(BIO_s_mem());
  s.output = BIO_new(BIO_s_mem());
  // BIOs not yet given to ssl are freed here. ssl and the context reference stay in Security,
  // whose destructor frees them.
  if (s.ssl == nullptr || s.input == nullptr || s.output == nullptr) {
    if (s.input != nullptr) BIO_free(s.input);
    if (s.output != nullptr) BIO_free(s.output);
    s.input = s.output = nullptr;
    LOG(LS_ERROR) << "AcquireCredentialsHandle error: " << OpenSslErrorText();
    return AsError(kSecInternalError);
  }
  SSL_set_bio(s.ssl, s.input, s.output);
  IpAddressValue ip;
  // An IP literal is checked against the certificate's addresses and sent without SNI. A host name
  // is sent as SNI and checked against the certificate's names, unless verification is off.
  if (ParseIpAddress(server_name_, &ip)) {
    if (!ignore_bad_cert_) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), server_name_.c_str());
  } else {
    SSL_set_tlsext_host_name(s.ssl, server_name_.c_str());
    if (!ignore_bad_cert_) SSL_set1_host(s.ssl, server_name_.c_str());
  }
  SSL_set_connect_state(s.ssl);
  return ProcessHandshake();
}

int SChannelAdapter::ContinueSSL() {
  LOG(LS_VERBOSE) << "ContinueSSL";
  return ProcessHandshake();
}

int SChannelAdapter::ProcessHandshake() {
  Security& s = *security_;
  const int result = SSL_do_handshake(s.ssl);
  // Drained before the result is checked, so records made even by a failing step, such as an
  // alert, are still queued.
  DrainOutput();
  if (result != 1) {
    const int reason = SSL_get_error(s.ssl, result);
    // The engine is waiting for the peer: pending records are sent, and the next read event
    // resumes the handshake.
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) return Flush();
    const long verify = SSL_get_verify_result(s.ssl);
    // A failed verification names its cause; every other failure reports kSecIllegalMessage.
    const std::uint32_t status = verify != X509_V_OK ? CertificateStatus(verify) : kSecIllegalMessage;
    LOG(LS_ERROR) << "InitializeSecurityContext error: " << SecurityStatusName(status) << " "
                  << (verify != X509_V_OK ? X509_verify_cert_error_string(verify) : OpenSslErrorText().c_str());
    ERR_clear_error();
    return AsError(status);
  }
  LOG(LS_VERBOSE) << "QueryContextAttributes";
  state_ = SSL_CONNECTED;
  int error = DecryptData();  // application data that came with the last handshake record
  const int flushed = Flush();
  // A decryption error takes precedence over a flush error.
  if (error == 0) error = flushed;
  if (error != 0) return error;
  // Queues a read notice if the last handshake input also carried text.
  PostEvent();
  SignalConnectEvent(this);
  return 0;
}

int SChannelAdapter::DecryptData() {
  Security& s = *security_;
  char chunk[kMaxRecordPlainText];
  for (;;) {
    const int n = SSL_read(s.ssl, chunk, sizeof(chunk));
    if (n > 0) {
      s.readable.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    const int reason = SSL_get_error(s.ssl, n);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) break;
    // The peer ended the session: the loop stops without an error, and the close comes from the
    // socket's own event.
    if (reason == SSL_ERROR_ZERO_RETURN) {
      LOG(LS_INFO) << "DecryptMessage returned continuation code: SEC_I_CONTEXT_EXPIRED";
      break;
    }
    LOG(LS_ERROR) << "DecryptMessage error: " << OpenSslErrorText();
    // Drains any alert the failure produced, so the next Flush can still send it.
    DrainOutput();
    return AsError(kSecIllegalMessage);
  }
  DrainOutput();
  return 0;
}

void SChannelAdapter::DrainOutput() {
  Security& s = *security_;
  if (s.output == nullptr) return;
  char chunk[kReadChunk];
  int n = 0;
  while ((n = BIO_read(s.output, chunk, sizeof(chunk))) > 0) s.pending_output.append(chunk, static_cast<std::size_t>(n));
}

int SChannelAdapter::Flush() {
  std::string& out = security_->pending_output;
  std::size_t sent = 0;
  int error = 0;
  // Sends until everything is out or the socket refuses, and keeps the unsent tail for
  // OnWriteEvent. With 100 bytes pending, a send of 60 followed by a blocking refusal leaves 40
  // and returns 0.
  while (sent < out.size()) {
    const int n = socket()->Send(out.data() + sent, out.size() - sent);
    if (n < 0) {
      if (!IsBlockingError(*socket())) error = socket()->GetError();
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  out.erase(0, sent);
  return error;
}

int SChannelAdapter::ReadInput() {
  Security& s = *security_;
  char chunk[kReadChunk];
  for (;;) {
    const int n = socket()->Recv(chunk, sizeof(chunk));
    if (n > 0) {
      BIO_write(s.input, chunk, n);
      continue;
    }
    // End of stream counts as nothing more to read; a blocking error below means the socket is
    // drained.
    if (n == 0) return 0;
    return IsBlockingError(*socket()) ? 0 : socket()->GetError();
  }
}

int SChannelAdapter::Send(const void* data, std::size_t length) {
  if (state_ == SSL_NONE) return socket()->Send(data, length);
  if (state_ == SSL_ERROR) return -1;
  if (state_ != SSL_CONNECTED) {
    SetError(10035);
    return -1;
  }
  const char* bytes = static_cast<const char*>(data);
  for (std::size_t done = 0; done < length;) {
    // Plain text goes in pieces of at most one record: 40000 bytes go as 16384, 16384 and 7232.
    const int piece = static_cast<int>(std::min(kMaxRecordPlainText, length - done));
    if (SSL_write(security_->ssl, bytes + done, piece) != piece) {
      LOG(LS_ERROR) << "EncryptMessage error: " << OpenSslErrorText();
      Error("EncryptMessage", AsError(kSecInternalError), false);
      return -1;
    }
    done += static_cast<std::size_t>(piece);
  }
  DrainOutput();
  const int error = Flush();
  if (error != 0) {
    state_ = SSL_ERROR;
    SetError(error);
    return -1;
  }
  // The full length is reported once encrypted, even if part of it still waits in pending_output
  // for a write event.
  return static_cast<int>(length);
}

int SChannelAdapter::Recv(void* buffer, std::size_t capacity) {
  if (state_ == SSL_NONE) return socket()->Recv(buffer, capacity);
  std::string& readable = security_->readable;
  if (state_ == SSL_CONNECTED && !readable.empty()) {
    const std::size_t n = std::min(capacity, readable.size());
    std::memcpy(buffer, readable.data(), n);
    readable.erase(0, n);
    // Re-arms a notice for leftover text or a pending close. With 10 bytes held and capacity 4,
    // the call returns 4 and queues a read notice for the other 6.
    PostEvent();
    return static_cast<int>(n);
  }
  if (state_ != SSL_ERROR) SetError(10035);  // a failed adapter keeps the error that failed it
  return -1;
}

int SChannelAdapter::Close() {
  if (!security_->readable.empty()) LOG(LS_WARNING) << "SChannelAdapter::Close with readable data";
  // A fresh Security drops the session, its context reference and any unread text.
  security_ = std::make_unique<Security>();
  close_pending_ = false;
  event_posted_ = false;
  // A restartable adapter goes back to SSL_WAIT, so the next connect event starts a new handshake
  // with the same server name.
  state_ = restartable_ ? SSL_WAIT : SSL_NONE;
  return socket()->Close();
}

AsyncSocket::ConnState SChannelAdapter::GetState() const {
  // Keeps the reader treating the socket as open until the held text is read and OnMessage
  // delivers the close.
  if (close_pending_) return CS_CONNECTED;
  const ConnState state = socket()->GetState();
  if (state == CS_CONNECTED && (state_ == SSL_WAIT || state_ == SSL_CONNECTING)) return CS_CONNECTING;
  return state;
}

void SChannelAdapter::OnConnectEvent(AsyncSocket*) {
  LOG(LS_VERBOSE) << "SChannelAdapter::OnConnectEvent";
  if (state_ != SSL_WAIT) {
    SignalConnectEvent(this);
    return;
  }
  state_ = SSL_CONNECTING;
  const int error = BeginSSL();
  // No caller is waiting for a return value here, so the failure is signalled as a close.
  if (error != 0) Error("BeginSSL", error, true);
}

void SChannelAdapter::OnReadEvent(AsyncSocket*) {
  if (state_ == SSL_NONE) {
    SignalReadEvent(this);
    return;
  }
  if (state_ != SSL_CONNECTING && state_ != SSL_CONNECTED) return;
  if (const int error = ReadInput(); error != 0) return Error("Read", error, true);
  if (state_ == SSL_CONNECTING) {
    if (const int error = ContinueSSL(); error != 0) Error("ContinueSSL", error, true);
    return;
  }
  if (const int error = DecryptData(); error != 0) return Error("DecryptData", error, true);
  // Decryption can make the engine queue records of its own, and they go out now.
  if (const int error = Flush(); error != 0) return Error("Flush", error, true);
  if (!security_->readable.empty()) SignalReadEvent(this);
}

void SChannelAdapter::OnWriteEvent(AsyncSocket*) {
  if (state_ == SSL_NONE) {
    SignalWriteEvent(this);
    return;
  }
  if (state_ != SSL_CONNECTING && state_ != SSL_CONNECTED) return;
  if (const int error = Flush(); error != 0) return Error("Flush", error, true);
  // Writable is announced only after every encrypted byte has left, and never during the
  // handshake.
  if (state_ == SSL_CONNECTED && security_->pending_output.empty()) SignalWriteEvent(this);
}

void SChannelAdapter::OnCloseEvent(AsyncSocket*, int error) {
  if (state_ == SSL_CONNECTED) {
    // Records that came just before the close are still waiting in the socket.
    if (ReadInput() == 0) DecryptData();
  }
  if (state_ != SSL_NONE && !security_->readable.empty()) {
    close_pending_ = true;  // the reader drains the text first; the close follows
    PostEvent();
    return;
  }
  SignalCloseEvent(this, error);
}

void SChannelAdapter::PostEvent() {
  if (security_->readable.empty() && !close_pending_) return;
  // One queued message covers both text and close.
  if (event_posted_) return;
  Thread* thread = CurrentThread();
  if (thread == nullptr) {
    LOG(LS_ERROR) << "No thread context available for SChannelAdapter";
    return;
  }
  thread->Post(this, 0);
  event_posted_ = true;
}

void SChannelAdapter::OnMessage(Message*) {
  event_posted_ = false;
  // Text is delivered before the close; the close comes with code 0 once readable is empty.
  if (!security_->readable.empty()) {
    SignalReadEvent(this);
  } else if (close_pending_) {
    close_pending_ = false;
    SignalCloseEvent(this, 0);
  }
}

void SChannelAdapter::Error(const char* context, int code, bool signal) {
  LOG(LS_WARNING) << "SChannelAdapter::Error(" << context << ", " << SecurityStatusName(static_cast<std::uint32_t>(code))
                  << ")";
  state_ = SSL_ERROR;
  SetError(code);
  // Only callers inside socket event handlers ask for the close signal; StartTls reports through
  // its return value.
  if (signal) SignalCloseEvent(this, code);
}

SChannelAdapter* SslAdapterFactory(AsyncSocket* socket) { return new SChannelAdapter(socket); }

}  // namespace talk_base
