// The HTTP client's cache road: answering from a fresh cached response, validating a
// stale one with the server, and keeping new responses.
#include "talk_base/http/HttpClient.h"

#include <ctime>

#include "talk_base/base/logging.h"
#include "talk_base/files/DiskCache.h"
#include "talk_base/http/http_cache.h"
#include "talk_base/stream/DiscardStream.h"
#include "talk_base/stream/TeeStreamAdapter.h"
#include "talk_base/stream/stream_functions.h"

namespace talk_base {
namespace {

constexpr std::size_t kHeaderPart = 0;
constexpr std::size_t kBodyPart = 1;

// Lends a stream to the cache tee without giving it away: the client takes the body
// back when the cache file is done.
class BorrowedStream : public ByteStream {
 public:
  explicit BorrowedStream(ByteStream* target) : target_(target) {}
  StreamState GetState() const override { return target_->GetState(); }
  StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) override {
    return target_->Read(buffer, length, read, error);
  }
  StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override {
    return target_->Write(data, length, written, error);
  }
  void Close() override {}  // the owner closes its own stream
  bool SetPosition(std::size_t position) override { return target_->SetPosition(position); }
  bool GetPosition(std::size_t* position) const override { return target_->GetPosition(position); }
  bool GetSize(std::size_t* size) const override { return target_->GetSize(size); }
  bool GetAvailable(std::size_t* count) const override { return target_->GetAvailable(count); }
  bool Flush() override { return target_->Flush(); }
  bool ReserveSize(std::size_t size) override { return target_->ReserveSize(size); }

 private:
  ByteStream* target_;  // owned by the client, which outlives the tee
};

}  // namespace

// Seconds used to judge freshness: the injected clock_ when one is set, otherwise the wall clock
// from std::time.
std::int64_t HttpClient::NowSeconds() const {
  return clock_ != nullptr ? clock_() : static_cast<std::int64_t>(std::time(nullptr));
}

// Returns true only when a fresh cached entry has answered and finished the transaction. False
// means the request goes to the network: nothing is cached, the cache failed, there is no usable
// cache state, or the entry is stale and validator headers were added.
bool HttpClient::CheckCache() {
  std::string id;
  if (!HttpCacheKey(request_, &id) || !cache_->HasResource(id)) return false;
  // Passing true reads with HC_REPLACE, so the cached headers replace whatever response_ held.
  HttpErrorCode error = ReadCacheHeaders(id, true);
  if (error == HE_NONE) {
    switch (HttpGetCacheState(response_, NowSeconds())) {
      case HCS_FRESH:
        Finish(ReadCacheBody(id));  // a failure here ends the transaction
        return true;
      case HCS_STALE:
        // On success, response_ is already cleared and request_ carries the conditional headers,
        // so returning false sends it. On refusal, the code falls through to the clear below.
        if (PrepareValidate()) return false;
        break;
      case HCS_NONE:
        break;
    }
  } else {
    LOG(LS_WARNING) << "talk_base::HttpClient::CheckCache: Cache failure, continuing with normal request";
  }
  // Drops any cached headers that were loaded, so the network answer starts from an empty response
  // with status 500.
  response_.Clear();
  return false;
}

// override picks HC_REPLACE or HC_NEW. HC_NEW keeps the headers response_ already has, such as
// those of a 304, and adds only the absent ones. On success the status is forced to HC_OK whatever
// response_ held before.
HttpErrorCode HttpClient::ReadCacheHeaders(const std::string& id, bool override) {
  std::unique_ptr<ByteStream> stream = cache_->ReadResource(id, kHeaderPart);
  if (!stream || !HttpReadCacheHeaders(stream.get(), &response_, override ? HC_REPLACE : HC_NEW)) {
    LOG(LS_ERROR) << "talk_base::HttpClient::ReadCacheHeaders: Error reading cache headers";
    return HE_CACHE;
  }
  response_.scode = HC_OK;
  return HE_NONE;
}

HttpErrorCode HttpClient::ReadCacheBody(const std::string& id) {
  // cache_state_ is set before the resource is opened, so it is CACHE_READING on every return
  // path.
  cache_state_ = CACHE_READING;
  std::unique_ptr<ByteStream> stream = cache_->ReadResource(id, kBodyPart);
  if (!stream) {
    LOG(LS_ERROR) << "talk_base::HttpClient::ReadCacheBody: Unavailable cache body";
    return HE_CACHE;
  }
  std::size_t size = 0;
  // The GetSize result is not checked; if the size is unknown it stays 0, and that 0 is what gets
  // signalled and reserved.
  stream->GetSize(&size);
  SignalHeaderAvailable(this, true, size);
  ByteStream* body = response_.body();
  // With no body stream, only the header signal is delivered and the result is HE_NONE.
  if (body != nullptr && !body->ReserveSize(size)) return HE_OVERFLOW;
  // An answer to HEAD reports the cached size but copies no bytes.
  if (request_.method != HV_HEAD && body != nullptr && CopyStream(stream.get(), body) != StreamResult::Success) {
    return HE_STREAM;
  }
  return HE_NONE;
}

// Validates only when the cached response's validator level is at least the request's. ETag
// becomes "If-None-Match" and Last-Modified becomes "If-Modified-Since"; either or both may be
// missing.
bool HttpClient::PrepareValidate() {
  if (HttpRequestValidatorLevel(request_) > HttpResponseValidatorLevel(response_)) return false;
  std::string value;
  if (response_.HasHeader(HH_ETAG, &value)) request_.SetHeader(HH_IF_NONE_MATCH, value);
  if (response_.HasHeader(HH_LAST_MODIFIED, &value)) request_.SetHeader(HH_IF_MODIFIED_SINCE, value);
  response_.Clear();
  cache_state_ = CACHE_VALIDATING;
  return true;
}

HttpErrorCode HttpClient::CompleteValidate() {
  std::string id;
  if (!HttpCacheKey(request_, &id)) return HE_CACHE;
  // The kept headers go under the new ones: what the 304 says wins.
  HttpErrorCode error = ReadCacheHeaders(id, false);
  // If the lock fails, error stays HE_NONE: the merged headers are not written back, but the
  // cached body is still served.
  if (error == HE_NONE && cache_->LockResource(id)) {
    error = WriteCacheHeaders(id);
    cache_->UnlockResource(id);
  }
  if (error == HE_NONE) error = ReadCacheBody(id);
  return error;
}

// Locks the entry, writes the headers and opens the body part, then swaps the response body for a
// tee that feeds both the caller's stream and the cache file. The lock stays held until
// CompleteCacheFile. Any failure unlocks and deletes the partial entry.
HttpErrorCode HttpClient::BeginCacheFile() {
  std::string id;
  if (!HttpCacheKey(request_, &id)) return HE_CACHE;
  if (!cache_->LockResource(id)) {
    LOG(LS_WARNING) << "talk_base::HttpClient::BeginCacheFile: Couldn't lock cache";
    return HE_CACHE;
  }
  HttpErrorCode error = WriteCacheHeaders(id);
  std::unique_ptr<ByteStream> tap;
  if (error == HE_NONE && !(tap = cache_->WriteResource(id, kBodyPart))) {
    LOG(LS_ERROR) << "talk_base::HttpClient::BeginCacheFile: Couldn't open body cache";
    error = HE_CACHE;
  }
  if (error != HE_NONE) {
    cache_->UnlockResource(id);
    cache_->DeleteResource(id);
    return error;
  }
  // The caller's body is parked here so that CompleteCacheFile can put it back.
  saved_body_ = response_.release_body();
  ByteStream* target = saved_body_.get();
  // With no caller body, a discard stream stands in, so the tee still has a target and only the
  // cache keeps the bytes.
  if (target == nullptr) target = (discard_ = std::make_unique<DiscardStream>()).get();
  // The tee owns the wrapper and the cache tap, but not the target itself.
  response_.set_body(std::make_unique<TeeStreamAdapter>(std::make_unique<BorrowedStream>(target), std::move(tap)));
  return HE_NONE;
}

HttpErrorCode HttpClient::WriteCacheHeaders(const std::string& id) {
  std::unique_ptr<ByteStream> stream = cache_->WriteResource(id, kHeaderPart);
  if (!stream) {
    LOG(LS_ERROR) << "talk_base::HttpClient::WriteCacheHeaders: Couldn't open header cache";
    return HE_CACHE;
  }
  if (!HttpWriteCacheHeaders(response_.headers(), stream.get())) {
    LOG(LS_ERROR) << "talk_base::HttpClient::WriteCacheHeaders: Couldn't write header cache";
    return HE_CACHE;
  }
  return HE_NONE;
}

// Must follow BeginCacheFile. It takes the tee back, reads its tap result before destroying it,
// restores the caller's body, releases the lock, and deletes the entry if writing the cache file
// failed.
void HttpClient::CompleteCacheFile() {
  std::unique_ptr<ByteStream> tee = response_.release_body();
  // If the body is not a tee, the result counts as Error and the entry is deleted.
  const auto* tap = dynamic_cast<TeeStreamAdapter*>(tee.get());
  const StreamResult result = tap != nullptr ? tap->tap_result() : StreamResult::Error;
  const int tap_error = tap != nullptr ? tap->tap_error() : 0;
  tee.reset();  // closes the cache's body file, and its size counts
  response_.set_body(std::move(saved_body_));
  discard_.reset();
  cache_state_ = CACHE_READY;
  std::string id;
  if (!HttpCacheKey(request_, &id)) return;
  cache_->UnlockResource(id);
  if (result != StreamResult::Success) {
    LOG(LS_ERROR) << "Cache file error: " << tap_error;
    cache_->DeleteResource(id);
  }
}

// Removes the entry under the current request's key; nothing happens when no key can be made.
void HttpClient::DeleteCacheEntry() {
  std::string id;
  if (HttpCacheKey(request_, &id)) cache_->DeleteResource(id);
}

}  // namespace talk_base
