/*
 * Vets names and folder paths from offers: a single-file name must pass the relative-path check
 * and contain no '/', UTF-16 names are first converted to UTF-8, and folder items resolve beneath
 * their root.
 */
#include "file/wire_names.h"

#include "platform/relative_path.h"
#include "talk_base/base/text_conversion.h"

std::optional<std::string> OfferedFileName(std::string_view utf8) {
  auto checked = platform::CheckRelativePath(utf8);
  if (!checked.ok() || checked.value().find('/') != std::string::npos) return std::nullopt;
  return std::move(checked).value();
}

std::optional<std::string> OfferedFileName(std::u16string_view wide) {
  return OfferedFileName(std::string_view(talk_base::Utf16ToUtf8(wide)));
}

platform::Result<std::string> FolderItemTarget(const std::string& folder_root, std::string_view wire_path) {
  std::string root = folder_root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return platform::PathBeneath(root, wire_path);
}
