/*
 * Runs a TLS server whose OpenSSL engine reads and writes only memory BIOs; TlsServerConnection
 * moves records between those BIOs and the socket by hand, so a test controls when and in how many
 * pieces they reach the wire. Serve sets up the engine for each accepted socket, runs Handshake,
 * then calls the handler on the same thread; RelayTo is one such handler, bridging decrypted bytes
 * to a plain loopback backend.
 */
#include "tests/support/FakeTlsServer.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped to zero once end has passed, so the waits never get a negative count.
int MillisLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool TlsServerConnection::SendPending(std::size_t pieces, int piece_delay_ms) {
  BIO* out = SSL_get_wbio(ssl_);
  std::string records;
  char chunk[4096];
  int n = 0;
  while ((n = BIO_read(out, chunk, sizeof(chunk))) > 0) records.append(chunk, static_cast<std::size_t>(n));
  if (pieces < 1) pieces = 1;
  // Rounded up so the parts cover every byte: 10 bytes in 3 pieces gives a step of 4, sent as 4, 4
  // and 2. With nothing queued the loop does not run and the call succeeds.
  const std::size_t step = (records.size() + pieces - 1) / pieces;
  for (std::size_t at = 0; at < records.size(); at += step) {
    if (at > 0 && piece_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(piece_delay_ms));
    if (!SendAll(fd_, records.data() + at, std::min(step, records.size() - at))) return false;
  }
  return true;
}

bool TlsServerConnection::ReceiveMore(int deadline_ms) {
  if (!WaitReadable(fd_, stop_fd_, deadline_ms)) return false;
  char chunk[4096];
  const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
  if (n <= 0) return false;
  BIO_write(SSL_get_rbio(ssl_), chunk, static_cast<int>(n));
  return true;
}

bool TlsServerConnection::Handshake(int deadline_ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(deadline_ms);
  for (;;) {
    // The step's output is flushed before rc is checked, so the final flight still goes out on
    // success; only a need for more input is retried, any other error ends the handshake.
    const int rc = SSL_do_handshake(ssl_);
    if (!SendPending()) return false;
    if (rc == 1) return true;
    if (SSL_get_error(ssl_, rc) != SSL_ERROR_WANT_READ) return false;
    if (!ReceiveMore(MillisLeft(end))) return false;
  }
}

bool TlsServerConnection::Write(std::string_view text, std::size_t pieces, int piece_delay_ms) {
  if (!text.empty() && SSL_write(ssl_, text.data(), static_cast<int>(text.size())) <= 0) return false;
  return SendPending(pieces, piece_delay_ms);
}

std::string TlsServerConnection::Read(std::size_t n, int deadline_ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(deadline_ms);
  char chunk[4096];
  // Bytes beyond n stay in plain_ for the next call; any engine state but a need for input, such
  // as the peer's close, or a failed wait ends the loop, so fewer than n bytes can come back.
  while (plain_.size() < n) {
    const int got = SSL_read(ssl_, chunk, sizeof(chunk));
    if (got > 0) {
      plain_.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    // Reading can queue records of the engine's own, so they are flushed before waiting.
    SendPending();
    if (SSL_get_error(ssl_, got) != SSL_ERROR_WANT_READ || !ReceiveMore(MillisLeft(end))) break;
  }
  std::string head = plain_.substr(0, n);
  plain_.erase(0, head.size());
  return head;
}

void TlsServerConnection::Close() {
  // SSL_shutdown is not called, so no close-notify is sent; the descriptor itself stays open here.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

FakeTlsServer::FakeTlsServer(const TestCertificate& certificate, Handler handler) : handler_(std::move(handler)) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  BIO* cert_bio = BIO_new_mem_buf(certificate.cert_pem.data(), static_cast<int>(certificate.cert_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  const bool loaded = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(ctx_, cert) == 1 &&
                      SSL_CTX_use_PrivateKey(ctx_, key) == 1;
  // The context keeps its own references, so the parsed copies and the memory BIOs are released on
  // success and on failure alike.
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  if (!loaded) throw std::runtime_error("FakeTlsServer: certificate");

  // Made last, once ctx_ is ready, since its threads call Serve.
  listener_ = std::make_unique<LoopbackListener>([this](int fd, int stop_fd) { Serve(fd, stop_fd); });
}

FakeTlsServer::~FakeTlsServer() {
  // First, because Serve threads may still be using ctx_.
  listener_->Stop();
  SSL_CTX_free(ctx_);
}

void FakeTlsServer::Serve(int fd, int stop_fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_set_accept_state(ssl);
  TlsServerConnection connection(fd, ssl, stop_fd);
  if (connection.Handshake(5000)) {
    ++handshakes_;
    handler_(connection);
  }
  // Empties this thread's OpenSSL error queue so errors from this connection are not left queued
  // for the thread's next one.
  ERR_clear_error();
  SSL_free(ssl);
}

FakeTlsServer::Handler FakeTlsServer::RelayTo(std::uint16_t port) {
  return [port](TlsServerConnection& tls) {
    const int backend = ConnectLoopback(port);
    if (backend < 0) return;
    char chunk[4096];
    // open turns false once a write to the backend or the client fails, which ends the loop after
    // the current pass.
    for (bool open = true; open;) {
      // Plain text the engine already holds goes first; then wait for either side.
      int got = 0;
      while ((got = SSL_read(tls.ssl(), chunk, sizeof(chunk))) > 0) open = open && SendAll(backend, chunk, static_cast<std::size_t>(got));
      // got is the last SSL_read result; anything but a need for more input, such as the client's
      // close-notify, ends the relay.
      if (SSL_get_error(tls.ssl(), got) != SSL_ERROR_WANT_READ) break;
      // Flushes records the reads above may have queued before blocking.
      tls.SendPending();
      pollfd fds[3] = {{tls.fd(), POLLIN, 0}, {backend, POLLIN, 0}, {tls.stop_fd(), POLLIN, 0}};
      // No timeout; any activity on the stop descriptor ends the relay, even when data is also
      // ready.
      if (poll(fds, 3, -1) <= 0 || fds[2].revents != 0) break;
      if (fds[0].revents != 0) {
        const ssize_t n = recv(tls.fd(), chunk, sizeof(chunk), 0);
        if (n <= 0) break;
        BIO_write(SSL_get_rbio(tls.ssl()), chunk, static_cast<int>(n));
      }
      if (fds[1].revents != 0) {
        const ssize_t n = recv(backend, chunk, sizeof(chunk), 0);
        if (n <= 0) break;
        open = tls.Write(std::string_view(chunk, static_cast<std::size_t>(n)));
      }
    }
    close(backend);
  };
}

}  // namespace test_support
