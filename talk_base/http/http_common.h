// The vocabulary every HTTP piece shares: methods, protocol versions, header names,
// error codes, status tests and case-insensitive name comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talk_base {

class SocketAddress;

// The indices are part of the interface: scripts read header names by index.
enum HttpMethod : int { HV_GET = 0, HV_POST, HV_PUT, HV_DELETE, HV_CONNECT, HV_HEAD, HV_LAST = HV_HEAD };
enum HttpVersion : int { HVER_1_0 = 0, HVER_1_1 = 1, HVER_UNKNOWN = 2, HVER_LAST = HVER_UNKNOWN };

enum HttpHeader : int {
  HH_AGE = 0,
  HH_CACHE_CONTROL,
  HH_CONNECTION,
  HH_CONTENT_DISPOSITION,
  HH_CONTENT_LENGTH,
  HH_CONTENT_RANGE,
  HH_CONTENT_TYPE,
  HH_COOKIE,
  HH_DATE,
  HH_ETAG,
  HH_EXPIRES,
  HH_HOST,
  HH_IF_MODIFIED_SINCE,
  HH_IF_NONE_MATCH,
  HH_KEEP_ALIVE,
  HH_LAST_MODIFIED,
  HH_LOCATION,
  HH_PROXY_AUTHENTICATE,
  HH_PROXY_AUTHORIZATION,
  HH_PROXY_CONNECTION,
  HH_RANGE,
  HH_SET_COOKIE,
  HH_TE,
  HH_TRAILERS,
  HH_TRANSFER_ENCODING,
  HH_UPGRADE,
  HH_USER_AGENT,
  HH_WWW_AUTHENTICATE,
  HH_LAST = HH_WWW_AUTHENTICATE
};

enum HttpErrorCode : int {
  HE_NONE = 0,
  HE_PROTOCOL = 1,
  HE_DISCONNECTED = 2,
  HE_OVERFLOW = 3,
  HE_CONNECT_FAILED = 4,
  HE_SOCKET_ERROR = 5,
  HE_SHUTDOWN = 6,
  HE_CANCELLED = 7,
  HE_AUTH = 8,
  HE_CERTIFICATE_EXPIRED = 9,
  HE_STREAM = 10,
  HE_CACHE = 11,
  HE_DEFAULT = 12
};

// How a header change treats entries of the same name.
enum HeaderCombine : int { HC_COMBINE = 0, HC_ADD = 1, HC_AUTO = 2, HC_REPLACE = 3, HC_NEW = 4 };

inline constexpr std::uint32_t HC_OK = 200;
inline constexpr std::uint32_t HC_NO_CONTENT = 204;
inline constexpr std::uint32_t HC_MOVED_PERMANENTLY = 301;
inline constexpr std::uint32_t HC_FOUND = 302;
inline constexpr std::uint32_t HC_SEE_OTHER = 303;
inline constexpr std::uint32_t HC_NOT_MODIFIED = 304;
inline constexpr std::uint32_t HC_PROXY_AUTHENTICATION_REQUIRED = 407;
inline constexpr std::uint32_t HC_INTERNAL_SERVER_ERROR = 500;  // also: no answer arrived

inline constexpr std::uint16_t HTTP_DEFAULT_PORT = 80;
inline constexpr std::uint16_t HTTP_SECURE_PORT = 443;

const char* HttpMethodName(HttpMethod method);
const char* HttpVersionName(HttpVersion version);
const char* HttpHeaderName(HttpHeader header);
// Case-insensitive; false for a text outside the table.
bool FindHttpMethod(std::string_view text, HttpMethod* method);
bool FindHttpHeader(std::string_view text, HttpHeader* header);

// Byte-wise comparison of ASCII-lower-cased texts.
int HttpCompareNoCase(std::string_view a, std::string_view b);
inline bool HttpEqualNoCase(std::string_view a, std::string_view b) { return HttpCompareNoCase(a, b) == 0; }

bool HttpCodeIsCacheable(std::uint32_t status);
// The "Host" text of a server: its name alone on port 80, else name and port.
std::string HttpHostText(const SocketAddress& address);
inline bool HttpCodeIsRedirection(std::uint32_t status) { return status / 100 == 3; }
inline bool HttpCodeIsInformational(std::uint32_t status) { return status / 100 == 1; }
// 1xx, 204 and 304 carry no body whatever the headers say.
inline bool HttpCodeHasBody(std::uint32_t status) {
  return !HttpCodeIsInformational(status) && status != HC_NO_CONTENT && status != HC_NOT_MODIFIED;
}

}  // namespace talk_base
