// The HTTP client's cache rules: which responses may be kept, how fresh a kept one is,
// how strong its validator is, and the header file a cache entry keeps.
#pragma once

#include <cstdint>

#include "talk_base/http/HttpHeaders.h"
#include "talk_base/http/HttpRequestMessage.h"
#include "talk_base/http/HttpResponseMessage.h"
#include "talk_base/stream/ByteStream.h"

namespace talk_base {

enum HttpCacheState : int { HCS_FRESH = 0, HCS_STALE = 1, HCS_NONE = 2 };
enum HttpValidatorStrength : int { HVS_NONE = 0, HVS_WEAK = 1, HVS_STRONG = 2 };

// "<method>_<absolute URI>"; false when the request has no absolute URI.
bool HttpCacheKey(const HttpRequestMessage& request, std::string* key);
bool HttpShouldCache(const HttpRequestMessage& request, const HttpResponseMessage& response);
HttpCacheState HttpGetCacheState(const HttpResponseMessage& response, std::int64_t now_s);
HttpValidatorStrength HttpResponseValidatorLevel(const HttpResponseMessage& response);
HttpValidatorStrength HttpRequestValidatorLevel(const HttpRequestMessage& request);

// "Name: value\r\n" per header, then "\r\n"; the hop-by-hop headers are left out.
bool HttpWriteCacheHeaders(const HttpHeaders& headers, ByteStream* output);
// Reads those lines back into headers with mode; a line without ":" is skipped.
bool HttpReadCacheHeaders(ByteStream* input, HttpResponseMessage* response, HeaderCombine mode);

}  // namespace talk_base
