// A text node: character data as UTF-8 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "talk_base/xml/XmlChild.h"

namespace buzz {

// A leaf of the tree whose As* overrides give null as an element and itself as text, so callers
// branch without a cast.
class XmlText : public XmlChild {
 public:
  explicit XmlText(std::string text) : text_(std::move(text)) {}
  XmlText(const char* bytes, std::size_t length) : text_(bytes, length) {}

  bool IsText() const override { return true; }
  XmlElement* AsElement() override { return nullptr; }
  const XmlElement* AsElement() const override { return nullptr; }
  XmlText* AsText() override { return this; }
  const XmlText* AsText() const override { return this; }

  const std::string& GetText() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  // Lets text that arrives in pieces grow one node instead of one node per piece.
  void AddText(const char* bytes, std::size_t length) { text_.append(bytes, length); }

 private:
  std::string text_;
};

}  // namespace buzz
