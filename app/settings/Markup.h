// The settings files' document class. As a reader and editor it loads one file into an
// element tree, selects a section and a key by name, reads the key's values, and writes
// every edit back over the whole file. As a writer it builds a new document as text,
// element by element, and saves it. One object serves one of the two, for one operation.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "talk_base/xml/XmlBuilder.h"

namespace buzz {
class XmlElement;
}

// A settings file is read whole up to this size; a larger one is refused, not cut.
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

class Markup {
 public:
  Markup() = default;
  Markup(const Markup&) = delete;
  Markup& operator=(const Markup&) = delete;

  // Reader side. 1 when the file gave a root element, else 0 (logged).
  int LoadFile(const std::string& path);
  // A null name keeps the selection and gives 1.
  int SelectSection(const char* name);
  int SelectKey(const char* name);
  int GetKeyValue(std::string* out) const;
  int GetKeyValues(std::vector<std::string>* out) const;
  // Position 0 appends; p >= 1 sets the p-th element of the key's name, making the
  // missing ones at the section's end. 1 when the file was rewritten.
  int SetKeyValue(const std::string& text, int position);
  int SetKeyInt(int value);
  // 1 when the file was rewritten; 0 for a position below 1, no section, or a failed save.
  int RemoveKey(int position);

  // Writer side.
  int AppendElement(const std::string& name, const std::string& value);
  int EnterElement();
  int LeaveElement();
  int SaveText(const std::string& path);
  const std::string& Text() const { return output_; }

 private:
  int SaveTree();

  std::string path_;
  std::string section_name_;
  std::string key_name_;
  buzz::XmlBuilder builder_;  // owns the tree that root_, section_ and key_ point into
  buzz::XmlElement* root_ = nullptr;
  buzz::XmlElement* section_ = nullptr;
  buzz::XmlElement* key_ = nullptr;
  bool entered_ = false;  // the next appended element nests inside the last one
  std::string output_;
  std::vector<std::string> pending_end_tags_;  // innermost open element last
};

// Text with '&', '<' and '>' written as entities, so a value never breaks the file.
std::string EscapeXmlText(const std::string& text);
