/*
 * Runs one transaction as a chain of callbacks. StartTransaction checks and completes the request;
 * then either the cache answers or Connect borrows a stream from the pool, resolving the server's
 * name on a HostResolverThread first when needed. HttpBase reports each finished step to
 * OnHttpComplete, which moves from connect to send to receive. It may also retry a dropped
 * connection, or follow a redirect or answer a proxy challenge by restarting the transaction.
 * Otherwise it calls Finish, which closes any cache file, hands the stream back with Release and
 * fires SignalHttpClientComplete.
 */
#include "talk_base/http/HttpClient.h"

#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/http/HttpUrl.h"
#include "talk_base/http/http_cache.h"
#include "talk_base/socket/HostResolverThread.h"

namespace talk_base {

HttpClient::HttpClient(const std::string& agent, StreamPool* pool) : agent_(agent), pool_(pool) {
  base_.notify(this);
}

HttpClient::~HttpClient() {
  // Cut a transfer in progress without telling anyone: the owner is going away.
  base_.notify(nullptr);
  base_.abort(HE_SHUTDOWN);
  if (cache_state_ == CACHE_WRITING) CompleteCacheFile();  // unlocks the entry it was writing
  StopLookup();
  // Release comes after abort because it does nothing while a transfer mode is set.
  Release();
}

void HttpClient::set_server(const SocketAddress& address) {
  server_ = address;
  request_.SetHeader(HH_HOST, HttpHostText(server_));
}

namespace {

// The three-character string keeps the NUL, which a plain literal would cut off; "a\rb", for
// example, matches.
bool HoldsLineBreak(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

bool RequestTextIsSafe(const HttpRequestMessage& request) {
  if (HoldsLineBreak(request.path)) return false;
  for (const auto& [name, value] : request.headers()) {
    if (HoldsLineBreak(name) || HoldsLineBreak(value)) return false;
  }
  return true;
}

}  // namespace

void HttpClient::StartTransaction() {
  // A running transfer or a pending name lookup means a transaction is already under way.
  if (base_.mode() != HM_NONE || resolver_ != nullptr) return;
  busy_ = true;
  attempt_ = 0;
  if (request_.HasHeader(HH_TRANSFER_ENCODING, nullptr)) {
    // A body of unknown length cannot be sent to the servers we talk to; say so rather
    // than leave the caller waiting for its time-out.
    LOG(LS_WARNING) << "HttpClient: chunked requests are not supported";
    Finish(HE_PROTOCOL);
    return;
  }
  if (!RequestTextIsSafe(request_)) {
    // A line break inside a name, value or path would end the line early and let the
    // rest pass as headers of the caller's choosing.
    LOG(LS_WARNING) << "HttpClient: request refused: a header or the path holds CR, LF or NUL";
    Finish(HE_PROTOCOL);
    return;
  }
  request_.SetHeader(HH_CONTENT_LENGTH, "0", false);
  if (!agent_.empty()) request_.SetHeader(HH_USER_AGENT, agent_, false);
  UriForm form = uri_form_;
  if (proxy_.type == PROXY_HTTPS) {
    // Through an HTTPS proxy the request goes as HTTP/1.0 with the absolute URI and a
    // Proxy-Connection header.
    request_.set_version(HVER_1_0);
    request_.SetHeader(HH_PROXY_CONNECTION, "Keep-Alive", false);
    form = URI_ABSOLUTE;
  } else {
    request_.SetHeader(HH_CONNECTION, "Keep-Alive", false);
  }
  if (form == URI_ABSOLUTE) {
    std::string url;
    // When the URI can't be formed, the path stays as it was and the request still goes out.
    if (request_.GetAbsoluteUri(&url)) {
      request_.path = url;
    } else {
      LOG(LS_WARNING) << "Couldn't obtain absolute uri";
    }
  } else if (form == URI_RELATIVE) {
    std::string host, path;
    if (request_.GetRelativeRequest(&host, &path)) {
      request_.SetHeader(HH_HOST, host);
      request_.path = path;
    } else {
      LOG(LS_WARNING) << "Couldn't obtain relative uri";
    }
  }
  // CheckCache may end the transaction itself; otherwise the network is used.
  if (cache_ != nullptr && CheckCache()) return;
  Connect();
}

void HttpClient::Connect() {
  // OnResolveResult stores the looked-up address and calls Connect again.
  if (server_.IsUnresolved()) {
    StartLookup();
    return;
  }
  int error = 0;
  ByteStream* stream = pool_ != nullptr ? pool_->RequestConnectedStream(server_, &error) : nullptr;
  if (stream == nullptr) {
    LOG(LS_ERROR) << "RequestConnectedStream error: " << ErrorNumberText(error);
    // Reported like a failed connect of the base, so retry and Finish follow the same path.
    OnHttpComplete(HM_CONNECT, HE_CONNECT_FAILED);
    return;
  }
  base_.attach(stream);
  // A stream still opening leaves the base in HM_CONNECT. Its SE_OPEN ends that step, and
  // OnHttpComplete then sends.
  if (stream->GetState() == StreamState::Open) base_.send(&request_);
}

void HttpClient::StartLookup() {
  resolver_ = new HostResolverThread();
  resolver_->set_address(server_);
  resolver_->SignalWorkDone.Connect(this, &HttpClient::OnResolveResult);
  resolver_->Start();
}

void HttpClient::OnResolveResult(SignalThread* thread) {
  if (thread != resolver_) return;
  const int error = resolver_->error();
  const SocketAddress resolved = resolver_->address();
  // The results are copied out before Release, after which the thread may delete itself.
  resolver_->Release();
  resolver_ = nullptr;
  if (error != 0 || resolved.IsUnresolved()) {
    LOG(LS_ERROR) << "Error " << ErrorNumberText(error) << " resolving name: " << server_;
    OnHttpComplete(HM_CONNECT, HE_CONNECT_FAILED);
    return;
  }
  server_ = resolved;
  Connect();
}

void HttpClient::StopLookup() {
  if (resolver_ == nullptr) return;
  // Disconnected first, so a late result reaches no handler.
  resolver_->SignalWorkDone.Disconnect(this);
  resolver_->Destroy(false);
  resolver_ = nullptr;
}

void HttpClient::Release() {
  if (base_.mode() != HM_NONE) return;
  ByteStream* stream = base_.detach();
  if (stream != nullptr && pool_ != nullptr) pool_->ReturnConnectedStream(stream);
}

void HttpClient::reset() {
  StopLookup();
  base_.abort(HE_CANCELLED);  // ends a running transfer, and with it the transaction
  server_ = SocketAddress();
  request_.Clear();
  response_.Clear();
  response_.set_body(nullptr);
  // Dropping the authentication context makes a later challenge start over.
  context_.reset();
  redirects_ = 0;
  busy_ = false;
}

HttpErrorCode HttpClient::OnHttpHeaderComplete(bool chunked, std::size_t& data_size) {
  if (cache_state_ == CACHE_VALIDATING) {
    // A 304 makes the cached copy the answer; any other code drops the stale entry.
    if (response_.scode == HC_NOT_MODIFIED) return CompleteValidate();
    cache_state_ = CACHE_READY;
    DeleteCacheEntry();  // the server sent something new
  }
  // HEAD answers and codes without a body carry no body, whatever length they declare.
  if (request_.method == HV_HEAD || !HttpCodeHasBody(response_.scode)) data_size = 0;
  std::string location;
  // The body of a redirect, or of a proxy challenge this client will answer, is dropped because
  // the transaction restarts.
  const bool ignore = ShouldRedirect(&location) ||
                      (response_.scode == HC_PROXY_AUTHENTICATION_REQUIRED && proxy_.type == PROXY_HTTPS);
  base_.set_ignore_data(ignore);
  SignalHeaderAvailable(this, !ignore, ignore ? 0 : data_size);
  ByteStream* body = response_.body();
  // Space is reserved only for a declared length up to kMaxReserveBytes. A 5 MB declaration
  // reserves nothing, and the body grows as it arrives.
  if (!ignore && !chunked && data_size != HttpParser::SIZE_UNKNOWN && body != nullptr &&
      data_size <= kMaxReserveBytes && !body->ReserveSize(data_size)) {
    return HE_OVERFLOW;
  }
  if (cache_ != nullptr && !ignore && HttpShouldCache(request_, response_) && BeginCacheFile() == HE_NONE) {
    cache_state_ = CACHE_WRITING;
  }
  return HE_NONE;
}

bool HttpClient::RewindBody() { return request_.body() == nullptr || request_.body()->SetPosition(0); }

void HttpClient::OnHttpComplete(HttpMode mode, HttpErrorCode error) {
  const bool dropped = error == HE_DISCONNECTED || error == HE_CONNECT_FAILED || error == HE_SOCKET_ERROR;
  // A dropped connection is retried up to retries_ times, only while the status code is
  // HC_INTERNAL_SERVER_ERROR. The request body must rewind, or the error becomes HE_STREAM.
  if (dropped && response_.scode == HC_INTERNAL_SERVER_ERROR && attempt_ < retries_) {
    if (RewindBody()) {
      ++attempt_;
      Release();
      Connect();
      return;
    }
    error = HE_STREAM;
  }
  if (error != HE_NONE) {
    Finish(error);
    return;
  }
  // A finished connect goes on to send.
  if (mode == HM_CONNECT) {
    base_.send(&request_);
    return;
  }
  // After a send, or after an informational answer, the response is received (again).
  if (mode == HM_SEND || HttpCodeIsInformational(response_.scode)) {
    if (mode == HM_RECV) response_.Clear();  // an interim answer: the real one follows
    base_.recv(&response_);
    return;
  }
  // The stream is closed now when the server won't keep it alive, before the pool gets it back.
  if (!response_.ShouldKeepAlive()) {
    LOG(LS_VERBOSE) << "HttpClient: closing socket";
    if (base_.stream() != nullptr) base_.stream()->Close();
  }
  std::string location;
  if (ShouldRedirect(&location)) {
    if (FollowRedirect(location, &error)) return;
  } else if (response_.scode == HC_PROXY_AUTHENTICATION_REQUIRED && proxy_.type == PROXY_HTTPS) {
    if (AnswerProxyChallenge(&error)) return;
  }
  Finish(error);
}

bool HttpClient::ShouldRedirect(std::string* location) const {
  if (redirect_action_ == REDIRECT_NEVER) return false;
  if (!HttpCodeIsRedirection(response_.scode)) return false;
  if (!response_.HasHeader(HH_LOCATION, location)) return false;
  // Example: after 5 followed redirects, the next Location is not followed and that response
  // finishes the transaction.
  if (redirects_ >= kMaxRedirects) return false;
  // TLS is the pool's socket factory's choice, not the client's: an https target could
  // only be fetched in the clear here.
  if (HttpUrl(*location).secure()) return false;
  if (redirect_action_ == REDIRECT_ALWAYS) return true;
  // By default only a See Other answer, or a GET or HEAD request, is redirected.
  return response_.scode == HC_SEE_OTHER || request_.method == HV_GET || request_.method == HV_HEAD;
}

bool HttpClient::FollowRedirect(const std::string& location, HttpErrorCode* error) {
  const HttpUrl url(location);
  // An absolute location moves the server and Host header; a relative one keeps them.
  if (!url.host().empty()) {
    set_server(SocketAddress(url.host(), url.port()));
    request_.path = url.full_path();
  } else {
    request_.path = location;  // a path on the same server
  }
  // See Other turns the request into a bodiless GET. Other codes resend the same body, which must
  // rewind.
  if (response_.scode == HC_SEE_OTHER) {
    request_.method = HV_GET;
    request_.ClearHeader(HH_CONTENT_TYPE);
    request_.ClearHeader(HH_CONTENT_LENGTH);
    request_.set_body(nullptr);
  } else if (!RewindBody()) {
    *error = HE_STREAM;
    return false;
  }
  ++redirects_;
  context_.reset();
  response_.Clear();
  Release();
  // The base is idle here, so the restart is not ignored.
  StartTransaction();
  return true;
}

bool HttpClient::AnswerProxyChallenge(HttpErrorCode* error) {
  auto [it, end] = response_.headers().Range(HttpHeaderName(HH_PROXY_AUTHENTICATE));
  for (; it != end; ++it) {
    std::string answer, scheme;
    // The context is lent to RespondToAuthChallenge as a raw pointer and owned again afterwards,
    // whatever it then holds.
    HttpAuthState* context = context_.release();
    const AuthChallengeResult result = RespondToAuthChallenge(
        it->second.data(), it->second.size(), proxy_.address.ToString(), HttpMethodName(request_.method),
        request_.path, proxy_.username, proxy_.password, context, answer, scheme);
    context_.reset(context);
    if (result == HAR_RESPONSE) {
      request_.SetHeader(HH_PROXY_AUTHORIZATION, answer);
      if (!RewindBody()) {
        *error = HE_STREAM;
        return false;
      }
      response_.Clear();
      Release();
      StartTransaction();
      return true;
    }
    // HAR_IGNORE moves on to the next Proxy-Authenticate header; any other result gives up.
    if (result != HAR_IGNORE) return false;
    LOG(LS_INFO) << "Ignoring Proxy-Authenticate: " << scheme;
  }
  return false;
}

void HttpClient::Finish(HttpErrorCode error) {
  // An unfinished cache file is closed out before the stream goes back and the signal fires.
  if (cache_state_ == CACHE_WRITING) CompleteCacheFile();
  cache_state_ = CACHE_READY;
  Release();
  busy_ = false;
  SignalHttpClientComplete(this, error);
}

}  // namespace talk_base
