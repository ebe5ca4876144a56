#include "platform/product_version.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "platform/error_numbers.h"

namespace platform {
namespace {

constexpr std::string_view kMarkerPrefix = "OrvaneProductVersion=";
// Stays in every program that asks for its own version; ReadProductVersion finds it in a
// program file the way a version resource is found in a Windows one.
extern const char kVersionMarker[];
const char kVersionMarker[] = "OrvaneProductVersion=3.2.3.0";

// Four dot-separated numbers of at most five digits each, each below 65536.
bool ParseParts(std::string_view text, VersionParts* out) {
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 5) {
      value = value * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
      ++digits;
    }
    if (digits == 0 || value > 0xFFFF) return false;
    (*out)[i] = static_cast<std::uint16_t>(value);
  }
  return true;
}

}  // namespace

std::string_view ProductVersionText() { return std::string_view(kVersionMarker).substr(kMarkerPrefix.size()); }

VersionParts ProductVersion() {
  VersionParts parts{};
  ParseParts(ProductVersionText(), &parts);
  return parts;
}

Result<VersionParts> ReadProductVersion(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error(SystemErrorFromErrno(errno != 0 ? errno : ENOENT), "cannot read " + path);
  std::string bytes;
  in.seekg(0, std::ios::end);
  bytes.resize(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0, std::ios::beg);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // The prefix also stands alone in the file (in this very search); only a prefix followed
  // by a well-formed version counts.
  for (std::size_t at = bytes.find(kMarkerPrefix); at != std::string::npos; at = bytes.find(kMarkerPrefix, at + 1)) {
    VersionParts parts{};
    const std::string_view rest = std::string_view(bytes).substr(at + kMarkerPrefix.size(), 23);
    if (ParseParts(rest, &parts)) return parts;
  }
  return Status::Error(kErrorInvalidParameter, "no version in " + path);
}

}  // namespace platform
