/*
 * These functions apply the client's cache rules to an HTTP message pair. HttpShouldCache decides
 * whether a response may be stored, and HttpGetCacheState compares the response's age against its
 * lifetime. The two validator functions rate ETag and Last-Modified. The header write and read
 * functions store headers as "Name: value" lines ended by a blank line, leaving out the hop-by-hop
 * headers.
 */
#include "talk_base/http/http_cache.h"

#include <cstdlib>
#include <string>

#include "talk_base/base/logging.h"
#include "talk_base/http/http_attributes.h"
#include "talk_base/stream/stream_functions.h"

namespace talk_base {
namespace {

// These are the hop-by-hop headers, which HttpWriteCacheHeaders leaves out of a stored entry.
const HttpHeader kUncachedHeaders[] = {HH_CONNECTION,     HH_KEEP_ALIVE, HH_PROXY_AUTHENTICATE, HH_PROXY_AUTHORIZATION,
                                       HH_PROXY_CONNECTION, HH_TE,       HH_TRAILERS,           HH_TRANSFER_ENCODING,
                                       HH_UPGRADE};

bool IsUncached(const std::string& name) {
  for (const HttpHeader header : kUncachedHeaders) {
    if (HttpCompareNoCase(name, HttpHeaderName(header)) == 0) return true;
  }
  return false;
}

bool HeaderDate(const HttpMessage& message, HttpHeader header, std::int64_t* seconds) {
  std::string text;
  return message.HasHeader(header, &text) && HttpDateToSeconds(text, seconds);
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool HttpCacheKey(const HttpRequestMessage& request, std::string* key) {
  std::string uri;
  if (!request.GetAbsoluteUri(&uri)) return false;
  *key = std::string(HttpMethodName(request.method)) + "_" + uri;
  return true;
}

bool HttpShouldCache(const HttpRequestMessage& request, const HttpResponseMessage& response) {
  if (request.method != HV_GET && request.method != HV_HEAD) return false;
  // A partial (ranged) response is never cached.
  if (response.HasHeader(HH_CONTENT_RANGE, nullptr)) return false;
  const bool has_expires = response.HasHeader(HH_EXPIRES, nullptr);
  // Without Expires, the status code itself must be cacheable.
  if (!has_expires && !HttpCodeIsCacheable(response.scode)) return false;
  // Without an expiry date only the answers to queries are kept.
  if (!has_expires && request.path.find('?') == std::string::npos) return false;
  std::string control;
  if (response.HasHeader(HH_CACHE_CONTROL, &control)) {
    HeaderParamList directives;
    HttpParseAttributes(control.data(), control.size(), &directives);
    if (HttpHasAttribute(directives, "no-store", nullptr)) return false;
    if (HttpHasAttribute(directives, "public", nullptr)) return true;
  }
  return true;
}

HttpCacheState HttpGetCacheState(const HttpResponseMessage& response, std::int64_t now_s) {
  std::int64_t date = 0;
  // A response without a parseable Date cannot be aged, so it gets HCS_NONE.
  if (!HeaderDate(response, HH_DATE, &date)) return HCS_NONE;
  std::int64_t age = 0;
  std::string text;
  if (response.HasHeader(HH_AGE, &text)) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // A negative or non-numeric Age is ignored.
    if (end != text.c_str() && value > 0) age = value;
  }
  // The age is the time since Date plus the received Age. For example, date 1000, now 1100 and Age
  // 20 give 120.
  const std::int64_t current_age = now_s + age - date;
  std::int64_t lifetime = 0;
  std::string control, max_age;
  HeaderParamList directives;
  if (response.HasHeader(HH_CACHE_CONTROL, &control)) HttpParseAttributes(control.data(), control.size(), &directives);
  std::int64_t expires = 0, modified = 0;
  if (HttpHasAttribute(directives, "max-age", &max_age)) {
    // max-age takes precedence over Expires. A non-numeric value gives 0, so the response counts
    // as stale.
    lifetime = std::atoll(max_age.c_str());
  } else if (HeaderDate(response, HH_EXPIRES, &expires)) {
    lifetime = expires - date;
  } else if (HeaderDate(response, HH_LAST_MODIFIED, &modified)) {
    // The heuristic lifetime is a tenth of the time since the last change. For example, now 1100
    // and modified 100 give 100.
    lifetime = (now_s - modified) / 10;
  } else {
    return HCS_STALE;
  }
  // An age exactly equal to the lifetime already counts as stale.
  return current_age < lifetime ? HCS_FRESH : HCS_STALE;
}

HttpValidatorStrength HttpResponseValidatorLevel(const HttpResponseMessage& response) {
  std::string etag;
  // An ETag with the "W/" prefix is weak; any other ETag is strong.
  if (response.HasHeader(HH_ETAG, &etag)) return etag.rfind("W/", 0) == 0 ? HVS_WEAK : HVS_STRONG;
  std::int64_t modified = 0, date = 0;
  if (!response.HasHeader(HH_LAST_MODIFIED, nullptr)) return HVS_NONE;
  if (HeaderDate(response, HH_LAST_MODIFIED, &modified) && HeaderDate(response, HH_DATE, &date) &&
      modified + 60 < date) {
    return HVS_STRONG;
  }
  return HVS_WEAK;
}

HttpValidatorStrength HttpRequestValidatorLevel(const HttpRequestMessage& request) {
  // A plain GET needs only a weak validator. A ranged GET, or any other method, needs a strong
  // one.
  if (request.method == HV_GET && !request.HasHeader(HH_RANGE, nullptr)) return HVS_WEAK;
  return HVS_STRONG;
}

bool HttpWriteCacheHeaders(const HttpHeaders& headers, ByteStream* output) {
  std::string text;
  for (const auto& [name, value] : headers) {
    if (!IsUncached(name)) text += name + ": " + value + "\r\n";
  }
  text += "\r\n";
  std::size_t written = 0;
  int error = 0;
  return StreamWriteAll(output, text.data(), text.size(), &written, &error) == StreamResult::Success;
}

bool HttpReadCacheHeaders(ByteStream* input, HttpResponseMessage* response, HeaderCombine mode) {
  for (;;) {
    std::string line;
    const StreamResult result = StreamReadLine(input, &line);
    if (result == StreamResult::EndOfStream) return true;
    if (result != StreamResult::Success) return false;
    // The blank line written by HttpWriteCacheHeaders ends the block. A lone "\r" counts as blank
    // because the line may keep its carriage return.
    if (line.empty() || line == "\r") return true;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      LOG(LS_WARNING) << "talk_base::HttpReadCacheHeaders: Malformed cache header";
      continue;
    }
    // Both name and value are trimmed. mode decides how the value combines with an existing header
    // of the same name.
    response->ChangeHeader(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)), mode);
  }
}

}  // namespace talk_base
