/*
 * HttpUrl splits an http or https URL into host, port, path and query, and rebuilds the text from
 * those parts. The string constructor matches the scheme, then hands the text before the first '/'
 * to set_address and the rest to set_full_path. The other constructor uses set_full_path in the
 * same way. secure_ must be set before set_address runs, because a missing port takes
 * default_port(), which depends on it.
 */
#include "talk_base/http/HttpUrl.h"

#include "talk_base/http/http_common.h"

namespace talk_base {
namespace {

// The decimal port after the host; text that is not one, or is out of range, gives 0.
std::uint16_t ParsePort(const std::string& text) {
  // More than five digits cannot fit a port, so such text is rejected before the loop. For
  // example, "70000" passes this check but exceeds 0xFFFF below and gives 0.
  if (text.empty() || text.size() > 5) return 0;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value > 0xFFFF ? 0 : static_cast<std::uint16_t>(value);
}

}  // namespace

HttpUrl::HttpUrl(const std::string& url) {
  constexpr std::string_view kHttp = "http://";
  constexpr std::string_view kHttps = "https://";
  std::size_t rest = 0;
  if (url.size() >= kHttp.size() && HttpEqualNoCase(std::string_view(url).substr(0, kHttp.size()), kHttp)) {
    rest = kHttp.size();
  } else if (url.size() >= kHttps.size() &&
             HttpEqualNoCase(std::string_view(url).substr(0, kHttps.size()), kHttps)) {
    rest = kHttps.size();
    secure_ = true;
  } else {
    // Any other scheme leaves the defaults: an empty host, port 80 and the path "/".
    return;
  }
  const std::size_t slash = url.find('/', rest);
  if (slash == std::string::npos) {
    set_address(url.substr(rest));
    set_full_path("");
  } else {
    set_address(url.substr(rest, slash - rest));
    set_full_path(url.substr(slash));
  }
}

HttpUrl::HttpUrl(const std::string& host, std::uint16_t port, const std::string& full_path, bool secure)
    : host_(host), port_(port), secure_(secure) {
  set_full_path(full_path);
}

void HttpUrl::set_address(const std::string& address) {
  const std::size_t at = address.rfind('@');
  // Only the text after the last '@' is kept, so "user@h" gives the host "h".
  const std::string host_port = at == std::string::npos ? address : address.substr(at + 1);
  const std::size_t colon = host_port.find(':');
  if (colon == std::string::npos) {
    host_ = host_port;
    port_ = default_port();
  } else {
    host_ = host_port.substr(0, colon);
    // An empty or bad port, as in "h:" or "h:x", sets port_ to 0.
    port_ = ParsePort(host_port.substr(colon + 1));
  }
}

void HttpUrl::set_full_path(const std::string& full_path) {
  const std::size_t question = full_path.find('?');
  if (question == std::string::npos) {
    path_ = full_path;
    query_.clear();
  } else {
    path_ = full_path.substr(0, question);
    query_ = full_path.substr(question);
  }
  if (path_.empty()) path_.assign(1, '/');  // not = "/": g++ 12 -O2 warns of a false overlap there
}

std::string HttpUrl::address() const {
  // A secure URL with port 80 still shows ":80", since the default is 443.
  if (port_ == default_port()) return host_;
  return host_ + ":" + std::to_string(port_);
}

std::string HttpUrl::url() const {
  return std::string(secure_ ? "https://" : "http://") + address() + path_ + query_;
}

}  // namespace talk_base
