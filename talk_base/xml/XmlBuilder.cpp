/*
 * Builds a tree from start, text and end events. current_ is the element that receives children
 * and text, and parents_ remembers where to return at each end tag. A refused element or an error
 * discards the partial tree.
 */
#include "talk_base/xml/XmlBuilder.h"

#include <set>

#include "talk_base/xml/XmlParseContext.h"

namespace buzz {

std::unique_ptr<XmlElement> XmlBuilder::MakeElement(XmlParseContext* context, const char* name,
                                                    const char** attributes) {
  XmlQualifiedName element_name = context->ResolveName(name, false);
  if (element_name.Namespace().empty() && element_name.LocalName().empty()) return nullptr;  // unbound prefix
  auto element = std::make_unique<XmlElement>(std::move(element_name));
  std::set<XmlQualifiedName> seen;  // Expat catches equal raw names; this catches two prefixes of one namespace
  for (const char** attr = attributes; attr[0] != nullptr; attr += 2) {
    XmlQualifiedName attr_name = context->ResolveName(attr[0], true);
    if (!attr_name.Namespace().empty()) {
      // The insert fails on a second attribute with the same namespace and local name, and that
      // refuses the whole element.
      if (!seen.insert(attr_name).second) return nullptr;
    } else if (attr_name.LocalName().empty()) {
      // A name that resolves to neither a namespace nor a local name is refused in the same way as
      // an unbound prefix.
      return nullptr;
    }
    element->AppendAttribute(std::move(attr_name), attr[1]);
  }
  return element;
}

void XmlBuilder::OnStartElement(XmlParseContext* context, const char* name, const char** attributes) {
  std::unique_ptr<XmlElement> element = MakeElement(context, name, attributes);
  if (element == nullptr) {
    context->SetError(kXmlErrorSyntax);
    return;
  }
  if (current_ != nullptr) {
    // The new child becomes current, so the text and elements that follow land inside it.
    parents_.push_back(current_);
    current_ = current_->AppendChildElement(std::move(element));
    return;
  }
  current_ = element.get();
  root_ = std::move(element);
  // Pushing null means the root's end tag sets current_ back to null, so OnText drops any text
  // after the root.
  parents_.push_back(nullptr);
}

void XmlBuilder::OnEndElement(XmlParseContext*, const char*) {
  if (parents_.empty()) return;
  current_ = parents_.back();
  parents_.pop_back();
}

void XmlBuilder::OnText(XmlParseContext*, const char* text, std::size_t length) {
  if (current_ != nullptr) current_->AppendText(text, length);
}

void XmlBuilder::OnError(XmlParseContext*, int) {
  // Dropping root_ makes BuiltElement return null after a failed parse.
  root_.reset();
  current_ = nullptr;
  parents_.clear();
}

}  // namespace buzz
