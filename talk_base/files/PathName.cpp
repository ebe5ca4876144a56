/*
 * Splits and rebuilds path text. AssignPath cuts at the last '/' or '\', and AssignFileName cuts
 * the rest at its last non-leading '.'. The folder and subfolder setters keep folder_ ending in a
 * delimiter, and the name setters refuse text that would put a delimiter in the base name or
 * extension.
 */
#include "talk_base/files/PathName.h"

namespace talk_base {
namespace {
bool HasDelimiter(const std::string& text) { return text.find_first_of("/\\") != std::string::npos; }
}  // namespace

std::string PathName::FullPath() const {
  std::string path = folder_ + base_name_ + extension_;
  // An empty value yields "./", because delimiter_ is always '/', so it still names the current
  // folder.
  if (path.empty()) path = std::string(".") + delimiter_;
  return path;
}

void PathName::AssignPath(const std::string& path) {
  const std::size_t last = path.find_last_of("/\\");
  if (last == std::string::npos) {
    folder_.clear();
    // Cannot fail here: with no delimiter in path, neither the base name nor the extension can
    // hold one.
    AssignFileName(path);
  } else {
    // Example: "a/b.txt" has last = 1, so the folder is "a/" and the file name is "b.txt".
    AssignFolder(path.substr(0, last + 1));
    AssignFileName(path.substr(last + 1));
  }
}

std::string PathName::ParentFolder() const {
  if (folder_.size() < 2) return std::string();
  // The search starts at size() - 2 to skip the folder's own trailing delimiter. For "a/b/" (size
  // 4) it starts at index 2, finds '/' at 1 and returns "a/".
  const std::size_t last = folder_.find_last_of("/\\", folder_.size() - 2);
  if (last == std::string::npos) return std::string();
  return folder_.substr(0, last + 1);
}

void PathName::AssignFolder(const std::string& folder) {
  folder_ = folder;
  if (!folder_.empty() && !IsPathDelimiter(folder_.back())) folder_ += delimiter_;
}

void PathName::AddSubfolder(const std::string& subfolder) {
  folder_ += subfolder;
  if (!folder_.empty() && !IsPathDelimiter(folder_.back())) folder_ += delimiter_;
}

bool PathName::AssignBaseName(const std::string& base_name) {
  if (HasDelimiter(base_name)) return false;
  base_name_ = base_name;
  return true;
}

bool PathName::AssignExtension(const std::string& extension) {
  if (HasDelimiter(extension)) return false;
  // The '.' search starts at index 1, so a leading dot is allowed. ".gz" and "gz" pass, while
  // ".tar.gz" and "tar.gz" are refused.
  if (extension.size() > 1 && extension.find('.', 1) != std::string::npos) return false;
  extension_ = extension;
  if (!extension_.empty() && extension_[0] != '.') extension_.insert(extension_.begin(), '.');
  return true;
}

bool PathName::AssignFileName(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A dot at index 0 marks a hidden name, not an extension: ".profile" becomes a base name with an
  // empty extension.
  if (dot != std::string::npos && dot != 0) {
    // Example: "x.tar.gz" has dot = 5, giving extension ".gz" and base name "x.tar".
    return AssignExtension(file_name.substr(dot)) && AssignBaseName(file_name.substr(0, dot));
  }
  AssignExtension(std::string());
  return AssignBaseName(file_name);
}

}  // namespace talk_base
