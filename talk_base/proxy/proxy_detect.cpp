/*
 * Finds the proxy for one URL and holds the parsers its sources need. GetProxySettingsForUrl reads
 * a Firefox agent's settings from the default profile (profiles.ini, then the network.proxy. lines
 * of prefs.js) and every other agent's from the environment. Both sources test the URL against
 * their bypass list before they set a proxy. BypassListMatches splits a list into items;
 * BypassItemMatches tries each item as an optional port, an IPv4 address or range, a leading-dot
 * suffix or a wildcard name. ParseProxyList is separate: it reads a list of proxies and keeps the
 * one with the highest preference.
 */
#include "talk_base/proxy/proxy_detect.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "talk_base/base/logging.h"
#include "talk_base/http/HttpUrl.h"
#include "talk_base/net/IpAddressValue.h"

namespace talk_base {
namespace {

// Prefs lines longer than this are skipped, and proxy-list entries this long or longer are
// skipped.
constexpr std::size_t kMaxLine = 1024;
// Bypass items of this length or more are ignored and never match.
constexpr std::size_t kMaxBypassItem = 256;

bool IsProxySeparator(char c) { return c == ' ' || c == ';' || c == '\t'; }

// Ranks used by ParseProxyList: an entry replaces the current proxy only if it ranks strictly
// higher, so among equals the first one stays. For "https=a:1 socks=b:2" the socks entry wins.
int Preference(ProxyType type) {
  switch (type) {
    case PROXY_SOCKS5:
      return 3;
    case PROXY_HTTPS:
      return 2;
    case PROXY_UNKNOWN:
      return 1;
    default:
      return 0;
  }
}

// A whole unsigned number in the base its prefix gives, within the port range.
bool ParsePort(const std::string& text, int base, std::uint16_t* port) {
  // Without this check strtoul on "" returns 0 with end at the terminator, and the empty text
  // would pass as port 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // With base 0 the prefix picks the base: "0x50" gives 80 and "010" gives 8;
  // ReadEnvironmentProxySettings and the Firefox reader pass 10.
  const unsigned long value = std::strtoul(text.c_str(), &end, base);
  // strtoul accepts a sign and wraps a negative number, so a leading sign is rejected here.
  if (*end != '\0' || value > 65535 || text[0] == '-' || text[0] == '+') return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

// Overwrites only the type and address, so a bypass list or auto-config fields set earlier stay as
// they are.
void SetProxy(ProxySettings* settings, ProxyType type, const std::string& host, std::uint16_t port) {
  settings->type = type;
  settings->address = SocketAddress(host, port);
  settings->address.SetScopeId(0);
}

std::string GetEnv(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  // The lower-case name wins unless it is unset or empty; the result is "" when both are missing.
  if (value == nullptr || *value == '\0') value = std::getenv(upper);
  return value != nullptr ? value : "";
}

}  // namespace

UserAgentKind ClassifyUserAgent(const char* agent) {
  // A null agent counts as other and an empty one as unknown; Firefox is tested before MSIE, so an
  // agent naming both is Firefox.
  if (agent == nullptr) return UA_OTHER;
  if (std::strstr(agent, "Firefox") != nullptr) return UA_FIREFOX;
  if (std::strstr(agent, "MSIE") != nullptr) return UA_INTERNETEXPLORER;
  if (*agent == '\0') return UA_UNKNOWN;
  return UA_OTHER;
}

bool GetProxySettingsForUrl(const char* agent, const char* url, ProxySettings* settings) {
  bool result = ClassifyUserAgent(agent) == UA_FIREFOX
                    ? ReadFirefoxProxySettings(FirefoxFolder(), url, settings)
                    : ReadEnvironmentProxySettings(url, settings);
  // The result stays true here even though the type is cleared, so the caller sees a readable
  // source with no proxy.
  if (result && (settings->autodetect || !settings->autoconfig_url.empty())) {
    // Discovery and auto-configuration scripts are a Windows service: no source here.
    LOG(LS_INFO) << "No proxy detected for " << url;
    settings->type = PROXY_NONE;
  }
  return result;
}

bool ReadEnvironmentProxySettings(const char* url, ProxySettings* settings) {
  // A null URL is parsed as an empty one.
  const HttpUrl parsed(url != nullptr ? url : "");
  std::string value = parsed.secure() ? GetEnv("https_proxy", "HTTPS_PROXY") : GetEnv("http_proxy", "HTTP_PROXY");
  if (value.empty()) value = GetEnv("all_proxy", "ALL_PROXY");
  settings->bypass_list = GetEnv("no_proxy", "NO_PROXY");
  // No proxy configured, or a bypassed URL, returns true with the settings' type left untouched.
  if (value.empty() || BypassListMatches(parsed, settings->bypass_list, ',')) return true;
  ProxyType type = PROXY_HTTPS;
  const std::size_t scheme_end = value.find("://");
  if (scheme_end != std::string::npos) {
    const std::string scheme = value.substr(0, scheme_end);
    if (strncasecmp(scheme.c_str(), "socks", 5) == 0) type = PROXY_SOCKS5;
    value.erase(0, scheme_end + 3);
  }
  value = value.substr(0, value.find('/'));
  const std::size_t at = value.rfind('@');  // credentials are not taken from here
  if (at != std::string::npos) value.erase(0, at + 1);
  std::string host = value;
  // Used when the value names no port.
  std::uint16_t port = 1080;
  const std::size_t colon = value.rfind(':');
  // A ']' after the last colon means that colon sits inside a bracketed IPv6 address with no port,
  // as in "[::1]".
  if (colon != std::string::npos && value.find(']', colon) == std::string::npos) {
    host = value.substr(0, colon);
    if (!ParsePort(value.substr(colon + 1), 10, &port)) {
      LOG(LS_WARNING) << "Proxy address with invalid port [" << host << "]";
      // A bad port leaves the settings without a proxy but still reports the source as read.
      return true;
    }
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!host.empty()) SetProxy(settings, type, host, port);
  return true;
}

std::string FirefoxFolder() {
  const char* home = std::getenv("HOME");
  // An empty result makes FindFirefoxProfile return "", so ReadFirefoxProxySettings and
  // GetProxySettingsForUrl return false.
  if (home == nullptr || *home == '\0') {
    LOG(LS_ERROR) << "SHGetFolderPath failed";
    return "";
  }
  return std::string(home) + "/.mozilla/firefox/";
}

// A missing profiles.ini reads no lines and gives "".
std::string FindFirefoxProfile(const std::string& firefox_folder) {
  if (firefox_folder.empty()) return "";
  std::string folder = firefox_folder;
  // Relative paths are joined to this folder, so it must end with a slash.
  if (folder.back() != '/') folder += '/';
  std::ifstream ini(folder + "profiles.ini");
  std::string line, candidate;
  bool relative = true;
  while (std::getline(ini, line)) {
    // Removes the CR of a CRLF line ending so the values compare cleanly.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Each section starts over; only the candidate from the current section can be returned.
    if (line.rfind("[", 0) == 0) {
      candidate.clear();
      relative = true;
    } else if (line.rfind("IsRelative=", 0) == 0 && line.size() > 11) {
      // Affects only a Path line that comes after it in the same section.
      relative = line[11] != '0';
    } else if (line.rfind("Path=", 0) == 0 && line.size() > 5) {
      candidate = (relative ? folder : std::string()) + line.substr(5) + "/";
    } else if (line.rfind("Default=", 0) == 0 && line.size() > 8 && line[8] != '0' && !candidate.empty()) {
      break;
    }
  }
  return candidate;
}

bool ReadFirefoxProxySettings(const std::string& firefox_folder, const char* url, ProxySettings* settings) {
  const std::string profile = FindFirefoxProfile(firefox_folder);
  // False only when no profile or prefs.js can be found; any pref content after that returns true.
  if (profile.empty()) return false;
  FirefoxPrefs prefs;
  if (!ReadFirefoxPrefs(profile + "prefs.js", &prefs)) return false;
  const auto pref = [&](const char* key, const char* fallback = "") {
    const auto it = prefs.find(key);
    return it != prefs.end() ? it->second : std::string(fallback);
  };
  // The default list is used when the profile sets none.
  settings->bypass_list = pref("no_proxies_on", "localhost, 127.0.0.1");
  const std::string type = pref("type");
  // The code maps type "1" to an explicit host, "2" to an auto-config URL and "4" to
  // auto-detection; any other value or no value leaves the type untouched.
  if (type == "1") {
    if (BypassListMatches(HttpUrl(url != nullptr ? url : ""), settings->bypass_list, ',')) return true;
    ProxyType kind = PROXY_NONE;
    std::string host_key, port_key;
    // Shared settings use the http host with an unknown type. Otherwise the first present key
    // among socks, ssl and http is used, in that order.
    if (pref("share_proxy_settings") == "true") {
      kind = PROXY_UNKNOWN, host_key = "http", port_key = "http_port";
    } else if (prefs.count("socks") != 0) {
      kind = PROXY_SOCKS5, host_key = "socks", port_key = "socks_port";
    } else if (prefs.count("ssl") != 0) {
      kind = PROXY_HTTPS, host_key = "ssl", port_key = "ssl_port";
    } else if (prefs.count("http") != 0) {
      kind = PROXY_HTTPS, host_key = "http", port_key = "http_port";
    }
    std::uint16_t port = 0;
    // A missing port key gives port 0. A port that is present but cannot be parsed sets no proxy
    // at all.
    if (kind != PROXY_NONE && (prefs.count(port_key) == 0 || ParsePort(pref(port_key.c_str()), 10, &port))) {
      SetProxy(settings, kind, pref(host_key.c_str()), port);
    }
  } else if (type == "2") {
    settings->autoconfig_url = pref("autoconfig_url");
  } else if (type == "4") {
    settings->autodetect = true;
  }
  return true;
}

bool ReadFirefoxPrefs(const std::string& path, FirefoxPrefs* prefs) {
  std::ifstream file(path);
  // A missing prefs.js makes ReadFirefoxProxySettings fail.
  if (!file) {
    LOG(LS_ERROR) << "Failed to open file: " << path;
    return false;
  }
  static const char kPrefix[] = "network.proxy.";
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skips blank lines, lines that are too long, and lines starting as comments.
    if (line.empty() || line.size() > kMaxLine || line[0] == '#' || line.rfind("/*", 0) == 0 ||
        line.rfind(" *", 0) == 0) {
      continue;
    }
    const std::string copy = line.substr(0, kMaxLine - 1);
    int name_start = -1, name_end = -1, value_start = -1, value_end = -1;
    // Each %n records an offset only once the text before it has matched, so value_end stays -1
    // unless the name and the start of the value were found. For
    // user_pref("network.proxy.http_port", 8080); the name is network.proxy.http_port and the
    // value is 8080.
    std::sscanf(copy.c_str(), "user_pref(\"%n%*[^\"]%n\", %n%*[^)]%n);", &name_start, &name_end, &value_start,
                &value_end);
    if (value_end < 0) {
      LOG(LS_WARNING) << "talk_base::ReadFirefoxPrefs: Unparsed pref [" << line << "]";
      continue;
    }
    const std::string name = copy.substr(name_start, name_end - name_start);
    std::string value = copy.substr(value_start, value_end - value_start);
    // A quoted value loses its first and last characters, so "proxy.local" with quotes becomes
    // proxy.local.
    if (value.size() > 1 && value[0] == '"') value = value.substr(1, value.size() - 2);
    // Only network.proxy. prefs with non-empty values are kept, stored under the rest of their
    // name; a later line overwrites an earlier one.
    if (name.rfind(kPrefix, 0) == 0 && !value.empty()) (*prefs)[name.substr(sizeof(kPrefix) - 1)] = value;
  }
  return true;
}

// Entries are separated by spaces, semicolons or tabs, each written as [protocol=]host:port. The
// caller's current type takes part in the ranking, and true means some proxy type is set
// afterwards.
bool ParseProxyList(const std::string& text, ProxySettings* settings) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsProxySeparator(text[at])) ++at;
    if (at >= text.size()) break;
    std::size_t end = at;
    while (end < text.size() && !IsProxySeparator(text[end])) ++end;
    const std::string entry = text.substr(at, end - at);
    if (entry.size() >= kMaxLine) {
      // The warning quotes the rest of the whole list from this entry on.
      LOG(LS_WARNING) << "Proxy address too long [" << text.substr(at) << "]";
      at = end;
      continue;
    }
    at = end;
    // The first colon splits the host from the port.
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos) {
      LOG(LS_WARNING) << "Proxy address without port [" << entry << "]";
      continue;
    }
    std::string address = entry.substr(0, colon);
    std::uint16_t port = 0;
    if (!ParsePort(entry.substr(colon + 1), 0, &port)) {
      LOG(LS_WARNING) << "Proxy address with invalid port [" << address << "]";
      continue;
    }
    ProxyType type = PROXY_UNKNOWN;
    const std::size_t equals = address.find('=');
    if (equals != std::string::npos) {
      const std::string protocol = address.substr(0, equals);
      address.erase(0, equals + 1);
      if (strcasecmp(protocol.c_str(), "socks") == 0) {
        type = PROXY_SOCKS5;
      } else if (strcasecmp(protocol.c_str(), "https") == 0) {
        type = PROXY_HTTPS;
      } else {
        LOG(LS_WARNING) << "Proxy address with unknown protocol [" << protocol << "]";
      }
    }
    if (Preference(type) > Preference(settings->type)) SetProxy(settings, type, address, port);
  }
  return settings->type != PROXY_NONE;
}

bool BypassListMatches(const HttpUrl& url, const std::string& list, char separator) {
  std::size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && std::isspace(static_cast<unsigned char>(list[at]))) ++at;
    std::size_t end = list.find(separator, at);
    if (end == std::string::npos) end = list.size();
    std::size_t trimmed = end;
    while (trimmed > at && std::isspace(static_cast<unsigned char>(list[trimmed - 1]))) --trimmed;
    const std::string item = list.substr(at, trimmed - at);
    if (!item.empty() && item.size() < kMaxBypassItem && BypassItemMatches(url, item.c_str(), item.size())) {
      return true;
    }
    // Past the last separator this moves beyond the list and ends the loop.
    at = end + 1;
  }
  return false;
}

bool BypassItemMatches(const HttpUrl& url, const char* item_text, std::size_t length) {
  std::string item(item_text, length);
  const std::size_t colon = item.find(':');
  if (colon != std::string::npos) {
    // An item such as "host:8080" matches only URLs with that port; a non-numeric port reads as 0
    // through atoi.
    if (std::atoi(item.c_str() + colon + 1) != url.port()) return false;
    item.erase(colon);
  }
  int a = 0, b = 0, c = 0, d = 0, bits = -1;
  // Four numbers mean an exact address and five a range; fewer, as in "10.0.0", fall through to
  // name matching.
  const int fields = std::sscanf(item.c_str(), "%d.%d.%d.%d/%d", &a, &b, &c, &d, &bits);
  if (fields >= 4) {
    // Clamping keeps the shift below 32. A prefix of 0 gives mask 0, which matches every IPv4
    // host.
    if (fields == 4 || bits > 32) bits = 32;
    if (bits < 0) bits = 0;
    const std::uint32_t mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    IpAddressValue host;
    // Only a URL whose host is an IPv4 literal can match an address item.
    if (!ParseIpAddress(url.host(), &host) || host.family != kFamilyIPv4) return false;  // names are never looked up
    const std::uint32_t host_ip = (std::uint32_t{host.address[0]} << 24) | (std::uint32_t{host.address[1]} << 16) |
                                  (std::uint32_t{host.address[2]} << 8) | host.address[3];
    const std::uint32_t item_ip = (static_cast<std::uint32_t>(a & 0xFF) << 24) |
                                  (static_cast<std::uint32_t>(b & 0xFF) << 16) |
                                  (static_cast<std::uint32_t>(c & 0xFF) << 8) | static_cast<std::uint32_t>(d & 0xFF);
    return (host_ip & mask) == (item_ip & mask);
  }
  const std::string& host = url.host();
  if (!item.empty() && item[0] == '.') {
    return host.size() > item.size() &&
           strcasecmp(host.c_str() + host.size() - item.size(), item.c_str()) == 0;
  }
  // An item without '*' must equal the whole host, ignoring case.
  return WildcardMatches(host.c_str(), item.c_str());
}

// Compares case-insensitively up to the first '*'. A trailing '*' matches any rest; otherwise each
// position whose character equals the one after '*' is tried recursively. For "*.corp" and
// "a.corp" the '.' at index 1 leads to comparing "corp" with "corp", which matches.
bool WildcardMatches(const char* text, const char* pattern) {
  for (; *pattern != '*'; ++text, ++pattern) {
    if (*pattern == '\0') return *text == '\0';
    if (std::toupper(static_cast<unsigned char>(*text)) != std::toupper(static_cast<unsigned char>(*pattern))) {
      return false;
    }
  }
  ++pattern;
  if (*pattern == '\0') return true;
  const int next = std::toupper(static_cast<unsigned char>(*pattern));
  for (; *text != '\0'; ++text) {
    if (std::toupper(static_cast<unsigned char>(*text)) == next && WildcardMatches(text + 1, pattern + 1)) return true;
  }
  return false;
}

}  // namespace talk_base
