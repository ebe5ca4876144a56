// Carries one HTTP transaction at a time over a stream borrowed from a pool: completes
// the request's headers, resolves the server's name, connects, sends, receives, retries
// a connection that dropped before any answer, follows redirects when allowed and
// answers proxy challenges. The complete signal fires once per transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "talk_base/base/sigslot.h"
#include "talk_base/http/HttpBase.h"
#include "talk_base/http/HttpRequestMessage.h"
#include "talk_base/http/HttpResponseMessage.h"
#include "talk_base/http/StreamPool.h"
#include "talk_base/http/http_auth.h"
#include "talk_base/net/ProxySettings.h"
#include "talk_base/net/SocketAddress.h"

namespace talk_base {

class DiskCache;
class HostResolverThread;
class SignalThread;

// Lives on the thread of its pool's socket server.
class HttpClient : public HttpNotify, public sigslot::has_slots<> {
 public:
  enum RedirectAction { REDIRECT_DEFAULT = 0, REDIRECT_ALWAYS = 1, REDIRECT_NEVER = 2 };
  enum UriForm { URI_DEFAULT = 0, URI_ABSOLUTE = 1, URI_RELATIVE = 2 };
  static constexpr std::size_t kMaxRedirects = 5;
  // A declared body length is only a claim of the server's: memory is set aside for it
  // up to this much, and a larger body grows as it arrives.
  static constexpr std::size_t kMaxReserveBytes = 1 << 20;

  HttpClient(const std::string& agent, StreamPool* pool);
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpRequestMessage& request() { return request_; }
  HttpResponseMessage& response() { return response_; }
  const std::string& agent() const { return agent_; }

  void set_pool(StreamPool* pool) { pool_ = pool; }
  // Also replaces "Host".
  void set_server(const SocketAddress& address);
  const SocketAddress& server() const { return server_; }
  void set_proxy(const ProxySettings& proxy) { proxy_ = proxy; }
  void set_redirect_action(RedirectAction action) { redirect_action_ = action; }
  void set_uri_form(UriForm form) { uri_form_ = form; }
  // New connections allowed after a failure without an answer.
  void set_retries(int retries) { retries_ = retries; }
  // Responses are served from and kept in this cache (not owned; it outlives the client).
  void set_cache(DiskCache* cache) { cache_ = cache; }
  // Tests: the clock in seconds that freshness is judged by (default: time()).
  void set_clock_for_testing(std::int64_t (*clock)()) { clock_ = clock; }

  // Ignored while a transaction runs.
  void StartTransaction();
  // Back to a fresh client: server, request, response and authentication cleared; a
  // transfer in progress ends with HE_CANCELLED.
  void reset();
  bool busy() const { return busy_; }

  // (client, has body, body size) once the response headers are in.
  sigslot::signal3<HttpClient*, bool, std::size_t> SignalHeaderAvailable;
  sigslot::signal2<HttpClient*, HttpErrorCode> SignalHttpClientComplete;

 protected:
  HttpErrorCode OnHttpHeaderComplete(bool chunked, std::size_t& data_size) override;
  void OnHttpComplete(HttpMode mode, HttpErrorCode error) override;
  void OnHttpClosed(HttpErrorCode) override {}

 private:
  void Connect();
  void StartLookup();
  void OnResolveResult(SignalThread* thread);
  void StopLookup();
  // Hands the stream back to the pool when no transfer runs.
  void Release();
  bool ShouldRedirect(std::string* location) const;
  // True when the transaction went on (a restart); error may be set to end it.
  bool FollowRedirect(const std::string& location, HttpErrorCode* error);
  bool AnswerProxyChallenge(HttpErrorCode* error);
  bool RewindBody();
  void Finish(HttpErrorCode error);

  // The cache road, in HttpClientCache.cpp.
  enum CacheState { CACHE_READY = 0, CACHE_WRITING = 1, CACHE_READING = 2, CACHE_VALIDATING = 3 };
  // True when the cache answered and the transaction is over.
  bool CheckCache();
  HttpErrorCode ReadCacheHeaders(const std::string& id, bool override);
  HttpErrorCode ReadCacheBody(const std::string& id);
  bool PrepareValidate();
  HttpErrorCode CompleteValidate();
  HttpErrorCode BeginCacheFile();
  HttpErrorCode WriteCacheHeaders(const std::string& id);
  void CompleteCacheFile();
  void DeleteCacheEntry();
  std::int64_t NowSeconds() const;

  std::string agent_;
  StreamPool* pool_;  // not owned; outlives the client
  HttpBase base_;
  SocketAddress server_;
  ProxySettings proxy_;
  HttpRequestMessage request_;
  HttpResponseMessage response_;
  int retries_ = 1;
  int attempt_ = 0;
  std::size_t redirects_ = 0;
  RedirectAction redirect_action_ = REDIRECT_DEFAULT;
  UriForm uri_form_ = URI_DEFAULT;
  std::unique_ptr<HttpAuthState> context_;
  HostResolverThread* resolver_ = nullptr;  // deletes itself once released
  bool busy_ = false;                        // between StartTransaction and the complete signal
  DiskCache* cache_ = nullptr;               // not owned; none unless set
  CacheState cache_state_ = CACHE_READY;
  std::int64_t (*clock_)() = nullptr;
  // While a response is written to the cache, its body stream sits behind the cache tee.
  std::unique_ptr<ByteStream> saved_body_;
  std::unique_ptr<ByteStream> discard_;  // stands in for a missing body stream meanwhile
};

}  // namespace talk_base
