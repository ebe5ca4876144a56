// Where the configured proxy for one destination comes from: the proxy environment
// variables, or the Firefox profile's preferences for a Firefox user agent; and the
// list, bypass and wildcard rules those sources are written in.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "talk_base/net/ProxySettings.h"

namespace talk_base {

class HttpUrl;

enum UserAgentKind : int { UA_FIREFOX = 0, UA_INTERNETEXPLORER = 1, UA_OTHER = 2, UA_UNKNOWN = 3 };
UserAgentKind ClassifyUserAgent(const char* agent);

// True when a configuration source could be read; the type may still be 0.
bool GetProxySettingsForUrl(const char* agent, const char* url, ProxySettings* settings);

// http_proxy / https_proxy by the URL's scheme, else all_proxy (either case), with
// no_proxy as the bypass list. Always readable.
bool ReadEnvironmentProxySettings(const char* url, ProxySettings* settings);
// Firefox keeps its profiles under $HOME/.mozilla/firefox.
std::string FirefoxFolder();
// The default profile's folder named by profiles.ini in firefox_folder; empty when none.
std::string FindFirefoxProfile(const std::string& firefox_folder);
bool ReadFirefoxProxySettings(const std::string& firefox_folder, const char* url, ProxySettings* settings);

using FirefoxPrefs = std::map<std::string, std::string>;  // without the "network.proxy." prefix
bool ReadFirefoxPrefs(const std::string& path, FirefoxPrefs* prefs);

bool ParseProxyList(const std::string& text, ProxySettings* settings);
bool BypassListMatches(const HttpUrl& url, const std::string& list, char separator);
bool BypassItemMatches(const HttpUrl& url, const char* item, std::size_t length);
bool WildcardMatches(const char* text, const char* pattern);

}  // namespace talk_base
