// The parse handler that turns a parser's events into an element tree.
#pragma once

#include <memory>
#include <vector>

#include "talk_base/xml/XmlElement.h"
#include "talk_base/xml/XmlParseHandler.h"

namespace buzz {

class XmlBuilder : public XmlParseHandler {
 public:
  XmlBuilder() = default;
  XmlBuilder(const XmlBuilder&) = delete;
  XmlBuilder& operator=(const XmlBuilder&) = delete;
  ~XmlBuilder() override = default;

  // The root of the last parse, still owned by the builder; null before a parse, after a
  // failed one and for a text without elements.
  XmlElement* BuiltElement() { return root_.get(); }
  std::unique_ptr<XmlElement> TakeElement() { return std::move(root_); }

  void OnStartElement(XmlParseContext* context, const char* name, const char** attributes) override;
  void OnEndElement(XmlParseContext* context, const char* name) override;
  void OnText(XmlParseContext* context, const char* text, std::size_t length) override;
  void OnError(XmlParseContext* context, int code) override;

 private:
  static std::unique_ptr<XmlElement> MakeElement(XmlParseContext* context, const char* name,
                                                 const char** attributes);

  XmlElement* current_ = nullptr;  // inside root_'s tree; null outside any element
  std::unique_ptr<XmlElement> root_;
  std::vector<XmlElement*> parents_;  // what was current when each open element began
};

}  // namespace buzz
