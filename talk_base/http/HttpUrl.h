// An http or https URL taken apart: host, port, path and query. Never fails: a text in
// another form gives an empty host, port 80 and the path "/".
#pragma once

#include <cstdint>
#include <string>

namespace talk_base {

class HttpUrl {
 public:
  HttpUrl() = default;
  explicit HttpUrl(const std::string& url);
  HttpUrl(const std::string& host, std::uint16_t port, const std::string& full_path, bool secure);

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  const std::string& path() const { return path_; }    // begins with "/"
  const std::string& query() const { return query_; }  // empty or begins with "?"
  bool secure() const { return secure_; }

  void set_host(const std::string& host) { host_ = host; }
  void set_port(std::uint16_t port) { port_ = port; }
  void set_secure(bool secure) { secure_ = secure; }
  // "[user@]host[:port]"; without a port, the scheme's default.
  void set_address(const std::string& address);
  // "path[?query]"; an empty path becomes "/".
  void set_full_path(const std::string& full_path);

  std::uint16_t default_port() const { return secure_ ? 443 : 80; }
  // The host, with ":port" unless it is the scheme's default.
  std::string address() const;
  std::string full_path() const { return path_ + query_; }
  std::string url() const;

 private:
  std::string host_;
  std::uint16_t port_ = 80;
  std::string path_ = "/";
  std::string query_;
  bool secure_ = false;
};

}  // namespace talk_base
