// The server directory: picks the block of the build's deployment and copies its entries.
#include "app/shell/BuildConfig.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/shell/file_version.h"
#include "platform/resources.h"
#include "talk_base/base/logging.h"
#include "talk_base/xml/XmlBuilder.h"
#include "talk_base/xml/XmlElement.h"
#include "talk_base/xml/XmlParser.h"

namespace {

// IPv4 entries and the bare server address hold at most 15 characters, the rest 259: the
// widths of the record every reader was written against.
std::size_t AddressWidth(int entry) {
  return (entry >= kMainServer && entry <= kPictureServer) || entry == kServerAddress ? 16 : 260;
}
constexpr std::size_t kQueryWidth = 260;

bool HasPort(int entry) {
  return (entry >= kMainServer && entry <= kPictureServer) || entry == kFileP2pServer ||
         entry == kVoiceServer || entry == kAssistServer;
}

// A value that would fill its field is cut one short, so it always ends inside the field.
std::string Bounded(std::string value, std::size_t width) {
  if (value.size() >= width) value.resize(width - 1);
  return value;
}

buzz::XmlQualifiedName Name(const char* local) { return buzz::XmlQualifiedName("", local); }

// The file's bytes; false with the system's reason (a folder reads as an error too).
bool ReadWholeFile(const char* path, std::string* text, std::string* reason) {
  std::FILE* file = std::fopen(path, "rbe");
  if (file == nullptr) {
    const int saved = errno;
    *reason = std::strerror(saved);
    return false;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text->append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  const int saved = errno;
  std::fclose(file);
  if (failed) *reason = std::strerror(saved);
  return !failed;
}

// Keeps what the parser said and where, so a broken directory file can be mended.
class DirectoryBuilder : public buzz::XmlBuilder {
 public:
  void OnError(buzz::XmlParseContext* context, int code) override {
    error_ = code;
    context->GetPosition(&line_, &column_, nullptr);
    buzz::XmlBuilder::OnError(context, code);
  }
  void LogError() const {
    LOG(LS_ERROR) << "the server directory is not well-formed XML: " << buzz::XmlParser::ErrorText(error_)
                  << " at line " << line_ << ", column " << column_ << "; no servers known";
  }
  bool failed() const { return error_ != 0; }

 private:
  int error_ = 0;
  std::uint32_t line_ = 0;
  std::uint32_t column_ = 0;
};

struct ScriptKey {
  std::string_view key;
  int entry;
};
constexpr ScriptKey kScriptKeys[] = {
    {"appcenter", kAppCenter},          {"serverAddr", kServerAddress},
    {"helpServer", kHelpPage},          {"payServer", kPayPage},
    {"changePwdUrl", kChangePasswordPage}, {"findPwdUrl", kFindPasswordPage},
    {"registOimUrl", kRegisterPage},    {"personSNS", kPersonSnsPage},
    {"enterpriseSNS", kEnterpriseSnsPage}, {"enterpriseNews", kEnterpriseNewsPage},
    {"oaHelpUrl", kOaHelpPage},         {"avatarUrl", kAvatarAddress},
    {"thirdUrl", kThirdLoginAddress},   {"appConfigUrl", kAppConfigAddress},
    {"voipUrl", kVoipPage},             {"rankUrl", kRankAddress},
};

}  // namespace

BuildConfig::BuildConfig(std::int32_t build, std::string_view version, std::string_view text)
    : build_(build), version_(Bounded(std::string(version), 10)) {
  if (text.empty()) return;  // whoever left it empty has said why
  DirectoryBuilder builder;
  buzz::XmlParser::ParseText(&builder, std::string(text));
  if (builder.failed()) {
    builder.LogError();
    return;
  }
  const buzz::XmlElement* root = builder.BuiltElement();
  if (root == nullptr || !(root->Name() == Name("buildsettings"))) {
    LOG(LS_ERROR) << "the server directory has no buildsettings root; no servers known";
    return;
  }
  // The blocks are taken by position, not by their type attribute.
  const int wanted = build == 141 ? 1 : build == 162 ? 2 : 3;
  const buzz::XmlElement* builds = root->FindFirstChildElement(Name("build"));
  const buzz::XmlElement* block = builds != nullptr ? builds->FindFirstChildElement(Name("serverAddr")) : nullptr;
  for (int i = 1; i < wanted && block != nullptr; ++i) block = block->FindNextSiblingElement(Name("serverAddr"));
  if (block == nullptr) {
    LOG(LS_ERROR) << "the server directory has no block " << wanted << "; no servers known";
    return;
  }
  // One element per slot: an element numbered out of turn leaves its slot empty and is
  // not looked for again.
  const buzz::XmlElement* server = block->FindFirstChildElement(Name("server"));
  for (int n = 1; n <= kServerEntryCount && server != nullptr; ++n) {
    if (server->GetAttribute(Name("no")) == std::to_string(n)) {
      addresses_[n] = Bounded(server->GetAttribute(Name("addr")), AddressWidth(n));
      if (HasPort(n)) ports_[n] = static_cast<std::uint16_t>(std::atoi(server->GetAttribute(Name("port")).c_str()));
      if (n == kUpdateAddress) update_query_ = Bounded(server->GetAttribute(Name("upquery")), kQueryWidth);
    }
    server = server->FindNextSiblingElement(Name("server"));
  }
}

const BuildConfig& BuildConfig::instance() {
  static const BuildConfig config = [] {
    char version[16];
    std::snprintf(version, sizeof(version), "%d.%d", kFileVersion[0], kFileVersion[1]);
    return BuildConfig(kFileVersion[2], version, LoadServerDirectoryText());
  }();
  return config;
}

const std::string& BuildConfig::Address(int entry) const {
  static const std::string kNone;
  return entry >= 1 && entry <= kServerEntryCount ? addresses_[entry] : kNone;
}

std::uint16_t BuildConfig::Port(int entry) const {
  return entry >= 1 && entry <= kServerEntryCount ? ports_[entry] : 0;
}

int BuildConfig::EntryForScriptKey(std::string_view key) {
  for (const ScriptKey& k : kScriptKeys) {
    if (k.key == key) return k.entry;
  }
  return 0;
}

std::string LoadServerDirectoryText() {
  const char* file = std::getenv(std::string(kServerDirectoryVariable).c_str());
  if (file != nullptr && *file != '\0') {
    std::string text, reason;
    if (!ReadWholeFile(file, &text, &reason)) {
      LOG(LS_ERROR) << "cannot read the server directory " << file << " named by " << kServerDirectoryVariable << ": "
                    << reason << "; no servers known";
      return std::string();
    }
    LOG(LS_INFO) << "server directory from " << file;
    return text;
  }
  const auto text = platform::FindResourceText(kServerDirectoryResourceType, kServerDirectoryResourceId);
  return text ? std::string(*text) : std::string();
}

