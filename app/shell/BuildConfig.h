// The server directory: the addresses and ports of the service's 28 endpoints for the
// deployment this build belongs to. Built once, from the XML resource compiled into the
// program or from the file ORVANE_SERVER_DIRECTORY names; read-only afterwards, so any
// thread may read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Entry numbers of the directory, in its own order.
enum ServerEntry : int {
  kMainServer = 1,
  kTransferServer = 2,
  kGroupServer = 3,
  kEnterpriseServer = 4,
  kDiscussServer = 5,
  kOfflineFileServer = 6,
  kFileServer = 7,
  kPictureServer = 8,
  kAppCenter = 9,
  kServerAddress = 10,
  kHelpPage = 11,
  kPayPage = 12,
  kChangePasswordPage = 13,
  kFindPasswordPage = 14,
  kRegisterPage = 15,
  kPersonSnsPage = 16,
  kEnterpriseSnsPage = 17,
  kEnterpriseNewsPage = 18,
  kOaHelpPage = 19,
  kAvatarAddress = 20,
  kFileP2pServer = 21,
  kThirdLoginAddress = 22,
  kAppConfigAddress = 23,
  kVoipPage = 24,
  kVoiceServer = 25,
  kAssistServer = 26,
  kRankAddress = 27,
  kUpdateAddress = 28,
};

inline constexpr int kServerEntryCount = 28;
inline constexpr std::string_view kServerDirectoryVariable = "ORVANE_SERVER_DIRECTORY";
inline constexpr std::string_view kServerDirectoryResourceType = "xmlconfig";
inline constexpr std::string_view kServerDirectoryResourceId = "110";
// The build the directory falls back to when the program carries no file version.
inline constexpr std::int32_t kDefaultBuild = 141;

class BuildConfig {
 public:
  // The process's directory, made on the first call from the program's file version and
  // the directory text (LoadServerDirectoryText).
  static const BuildConfig& instance();

  // build: the third number of the file version (141 first block, 162 second, any other
  // the third); version: "major.minor"; text: the directory's XML. A text that is not a
  // directory leaves every entry empty.
  BuildConfig(std::int32_t build, std::string_view version, std::string_view text);

  std::int32_t build() const { return build_; }
  const std::string& version() const { return version_; }
  // Entry 1 to 28; empty text / 0 for an entry the directory does not give or another number.
  const std::string& Address(int entry) const;
  std::uint16_t Port(int entry) const;
  // The query the version check appends to the update address.
  const std::string& UpdateQuery() const { return update_query_; }

  // The entry a script names in GetServerAddr ("appcenter", "helpServer", ...); 0 for none.
  static int EntryForScriptKey(std::string_view key);

 private:
  std::int32_t build_ = kDefaultBuild;
  std::string version_;
  std::array<std::string, kServerEntryCount + 1> addresses_;  // [0] unused
  std::array<std::uint16_t, kServerEntryCount + 1> ports_{};  // [0] unused
  std::string update_query_;
};

// The directory's text: the file ORVANE_SERVER_DIRECTORY names when it is set, else the
// compiled-in resource. Empty, with an Error line, when the named file cannot be read:
// a deployment that asked for other servers never silently gets the built-in ones.
std::string LoadServerDirectoryText();

