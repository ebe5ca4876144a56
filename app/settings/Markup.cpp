// The settings files' reader, editor and writer.
#include "app/settings/Markup.h"

#include <cstdio>
#include <memory>

#include "platform/replace_file.h"
#include "talk_base/base/logging.h"
#include "talk_base/stream/StdioFileStream.h"
#include "talk_base/xml/XmlElement.h"
#include "talk_base/xml/XmlParser.h"
#include "talk_base/xml/XmlText.h"

namespace {

// Settings elements carry no namespace, so every lookup uses an empty one.
constexpr unsigned kSettingsFileMode = 0600;  // settings may hold the auto-login user and paths

buzz::XmlQualifiedName NameOf(const std::string& name) { return buzz::XmlQualifiedName("", name); }

// Replaces the whole file in one call with owner-only permissions; 1 on success, 0 after logging
// the platform's message.
int SaveOver(const std::string& path, const std::string& text) {
  platform::Status st = platform::ReplaceFileContents(path, text, kSettingsFileMode);
  if (st.ok()) return 1;
  LOG(LS_ERROR) << "xmlset save xml while error occur on opening file";
  LOG(LS_VERBOSE) << "xmlset save: " << st.message();
  return 0;
}

}  // namespace

// Used for element text only, and quotes pass through unchanged. Example: "a<b & c" becomes
// "a&lt;b &amp; c".
std::string EscapeXmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// path_ is set before any check, so SaveTree writes back to this path; the whole file is read into
// memory before parsing.
int Markup::LoadFile(const std::string& path) {
  path_ = path;
  talk_base::StdioFileStream file;
  int error = 0;
  if (!file.Open(path, "rb+", &error)) {
    LOG(LS_ERROR) << "xmlset open rb+ failed, errorcode is " << error;
    return 0;
  }
  std::size_t size = 0;
  if (!file.GetSize(&size)) {
    LOG(LS_ERROR) << "xmlset get file size failed";
    return 0;
  }
  if (size > kMaxSettingsFileBytes) {
    LOG(LS_ERROR) << "xmlset read file failed, errorcode is " << -1;
    return 0;
  }
  std::string text(size, '\0');
  std::size_t done = 0;
  // Read may return fewer bytes than asked, so the loop runs until size bytes are in; a zero-byte
  // read before then means the file ended early and fails the load.
  while (done < size) {
    std::size_t read = 0;
    const talk_base::StreamResult result = file.Read(text.data() + done, size - done, &read, &error);
    if (result != talk_base::StreamResult::Success || read == 0) {
      LOG(LS_ERROR) << "xmlset read file failed, errorcode is " << error;
      return 0;
    }
    done += read;
  }
  file.Close();
  // The parser sees the text only up to the first zero byte, so "<s/>" followed by a zero byte and
  // more bytes parses as "<s/>".
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  buzz::XmlParser::ParseText(&builder_, text);
  root_ = builder_.BuiltElement();
  if (root_ == nullptr) {
    LOG(LS_ERROR) << "xmlset get elemRoot failed";
    return 0;
  }
  return 1;
}

// Selecting a section clears the key, so a key found in the previous section is never read through
// the new one.
int Markup::SelectSection(const char* name) {
  if (name == nullptr) return 1;
  if (root_ == nullptr) return 0;
  section_name_ = name;
  section_ = root_->FindFirstChildElement(NameOf(section_name_));
  key_ = nullptr;
  return section_ != nullptr ? 1 : 0;
}

// The name is kept even when there is no section or no such key, so SetKeyValue can still create
// the key and RemoveKey and GetKeyValues know which name to match.
int Markup::SelectKey(const char* name) {
  if (name == nullptr) return 1;
  key_name_ = name;
  if (section_ == nullptr) return 0;
  key_ = section_->FindFirstChildElement(NameOf(key_name_));
  return key_ != nullptr ? 1 : 0;
}

// A key with no leading text child, such as an empty element, still gives 1 with an empty string;
// 0 comes only when no key is selected.
int Markup::GetKeyValue(std::string* out) const {
  if (key_ == nullptr) return 0;
  const buzz::XmlChild* child = key_->FirstChild();
  *out = child != nullptr && child->IsText() ? child->AsText()->GetText() : std::string();
  return 1;
}

// Walks the selected key and its later siblings of the same name and skips those without text; out
// is not cleared, and with no key selected it gives 1 and adds nothing.
int Markup::GetKeyValues(std::vector<std::string>* out) const {
  for (const buzz::XmlElement* e = key_; e != nullptr; e = e->FindNextSiblingElement(NameOf(key_name_))) {
    const buzz::XmlChild* child = e->FirstChild();
    if (child != nullptr && child->IsText()) out->push_back(child->AsText()->GetText());
  }
  return 1;
}

int Markup::SetKeyValue(const std::string& text, int position) {
  if (section_ == nullptr) return 0;
  const buzz::XmlQualifiedName name = NameOf(key_name_);
  buzz::XmlElement* target = nullptr;
  if (position <= 0) {
    target = section_->AppendChildElement(std::make_unique<buzz::XmlElement>(name));
  } else {
    target = section_->FindFirstChildElement(name);
    if (target == nullptr) target = section_->AppendChildElement(std::make_unique<buzz::XmlElement>(name));
    // Walks to the position-th element and appends any that are missing: with one Msg present and
    // position 3, a second and a third Msg are appended and the third gets the text.
    for (int i = 1; i < position; ++i) {
      buzz::XmlElement* next = target->FindNextSiblingElement(name);
      target = next != nullptr ? next : section_->AppendChildElement(std::make_unique<buzz::XmlElement>(name));
    }
  }
  target->ReplaceBodyText(text);
  // key_ goes back to the first element of the name, so a following GetKeyValues reads all of
  // them.
  key_ = section_->FindFirstChildElement(name);
  return SaveTree();
}

int Markup::SetKeyInt(int value) { return SetKeyValue(std::to_string(value), 1); }

int Markup::RemoveKey(int position) {
  if (position < 1 || section_ == nullptr) return 0;
  const buzz::XmlQualifiedName name = NameOf(key_name_);
  buzz::XmlChild* previous = nullptr;
  int count = 0;
  for (buzz::XmlChild* child = section_->FirstChild(); child != nullptr; child = child->NextChild()) {
    // previous is the child just before the position-th element of the name, text children
    // included, or null when that element comes first.
    if (!child->IsText() && child->AsElement()->Name() == name && ++count == position) {
      section_->RemoveChildAfter(previous);
      break;
    }
    previous = child;
  }
  // A position past the last element removes nothing, yet the file is still rewritten.
  key_ = section_->FindFirstChildElement(name);
  return SaveTree();
}

int Markup::SaveTree() {
  if (root_ == nullptr) return 0;
  return SaveOver(path_, root_->ToXmlString() + "\n");
}

// Unless EnterElement ran since the last append, the innermost open element is closed first, so
// Append("A","") then Append("B","x") gives "<A>\n</A>\n<B>x" with "</B>\n" still pending.
int Markup::AppendElement(const std::string& name, const std::string& value) {
  if (!entered_ && !pending_end_tags_.empty()) LeaveElement();
  output_ += "<" + name + ">";
  output_ += value.empty() ? std::string("\n") : EscapeXmlText(value);
  pending_end_tags_.push_back("</" + name + ">\n");
  entered_ = false;
  return 1;
}

int Markup::EnterElement() {
  entered_ = true;
  return 1;
}

int Markup::LeaveElement() {
  if (pending_end_tags_.empty()) return 1;
  output_ += pending_end_tags_.back();
  pending_end_tags_.pop_back();
  return 1;
}

int Markup::SaveText(const std::string& path) {
  while (!pending_end_tags_.empty()) LeaveElement();
  return SaveOver(path, output_ + "\n");
}
