// A path value split into folder, base name and extension. Both '/' and '\' count as
// delimiters when text is split or tested; only '/' is ever added.
#pragma once

#include <string>

namespace talk_base {

class PathName {
 public:
  PathName() = default;
  explicit PathName(const std::string& path) { AssignPath(path); }

  bool IsEmpty() const { return folder_.empty() && base_name_.empty() && extension_.empty(); }
  // folder + base name + extension; "./" for an empty value.
  std::string FullPath() const;
  // Splits at the last delimiter: the folder up to and including it, the file name after.
  void AssignPath(const std::string& path);

  const std::string& Folder() const { return folder_; }
  // One level up with its delimiter; empty when the folder is shorter than 2 characters
  // or has no delimiter before its final character.
  std::string ParentFolder() const;
  // Adds the delimiter when the text is non-empty and does not end in one.
  void AssignFolder(const std::string& folder);
  void AddSubfolder(const std::string& subfolder);

  const std::string& BaseName() const { return base_name_; }
  // False, and no change, when the text holds a delimiter.
  bool AssignBaseName(const std::string& base_name);
  const std::string& Extension() const { return extension_; }
  // False, and no change, when the text holds a delimiter or a '.' after its first
  // character; a missing leading '.' is added.
  bool AssignExtension(const std::string& extension);
  std::string FileName() const { return base_name_ + extension_; }
  // Splits at the last '.' that is not the first character.
  bool AssignFileName(const std::string& file_name);

  char delimiter() const { return delimiter_; }

 private:
  std::string folder_;     // empty, or ends with '/' or '\'
  std::string base_name_;  // never holds '/' or '\'
  std::string extension_;  // empty, or one leading '.' and no other '.', '/' or '\'
  char delimiter_ = '/';
};

inline bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }

}  // namespace talk_base
