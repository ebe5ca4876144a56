#include "talk_base/xml/XmlSerializer.h"

#include <string>
#include <utility>
#include <vector>

#include "talk_base/xml/XmlElement.h"
#include "talk_base/xml/XmlNamespaceStack.h"
#include "talk_base/xml/XmlText.h"

namespace buzz {
namespace {

// Line breaks and tabs go out as character references: a reader folds them to spaces in
// attribute values and turns a lone CR into LF in text, so a value would not come back.
void WriteEscaped(std::ostream& out, const std::string& text, bool is_attribute) {
  for (const char c : text) {
    switch (c) {
      case '&': out << "&amp;"; break;
      case '<': out << "&lt;"; break;
      case '>': out << "&gt;"; break;
      case '\r': out << "&#13;"; break;
      case '"': is_attribute ? out << "&quot;" : out << c; break;
      case '\n': is_attribute ? out << "&#10;" : out << c; break;
      case '\t': is_attribute ? out << "&#9;" : out << c; break;
      default: out << c;
    }
  }
}

class TreeWriter {
 public:
  explicit TreeWriter(std::ostream& out) : out_(out) {}

  // Walks with an explicit stack, so the depth of the tree costs no C++ stack.
  void Write(const XmlElement& root) {
    std::vector<std::pair<const XmlElement*, const XmlChild*>> open;  // element, next child to write
    if (WriteStartTag(root)) open.emplace_back(&root, root.FirstChild());
    while (!open.empty()) {
      auto& [element, next] = open.back();
      if (next == nullptr) {
        out_ << "</" << namespaces_.QualifiedText(element->Name(), false) << ">";
        namespaces_.PopScope();
        open.pop_back();
        continue;
      }
      const XmlChild* child = next;
      next = child->NextChild();
      if (child->IsText()) {
        WriteEscaped(out_, child->AsText()->GetText(), false);
      } else if (WriteStartTag(*child->AsElement())) {
        open.emplace_back(child->AsElement(), child->AsElement()->FirstChild());
      }
    }
  }

 private:
  // Writes "<name ...>" and returns true, or "<name .../>" and returns false.
  bool WriteStartTag(const XmlElement& element) {
    namespaces_.PushScope();
    for (const XmlAttribute* attr = element.FirstAttribute(); attr != nullptr; attr = attr->NextAttribute()) {
      const XmlQualifiedName& name = attr->Name();
      if (name.Namespace().empty() && name.LocalName() == "xmlns") {
        namespaces_.Bind("", attr->Value());
      } else if (name.Namespace() == kXmlnsNamespace) {
        namespaces_.Bind(name.LocalName(), attr->Value());
      }
    }
    std::vector<std::pair<std::string, std::string>> declared;  // prefix, namespace
    if (auto prefix = namespaces_.DeclareNewPrefix(element.Name().Namespace(), false)) {
      declared.emplace_back(*prefix, element.Name().Namespace());
    }
    for (const XmlAttribute* attr = element.FirstAttribute(); attr != nullptr; attr = attr->NextAttribute()) {
      if (auto prefix = namespaces_.DeclareNewPrefix(attr->Name().Namespace(), true)) {
        declared.emplace_back(*prefix, attr->Name().Namespace());
      }
    }
    out_ << "<" << namespaces_.QualifiedText(element.Name(), false);
    for (const XmlAttribute* attr = element.FirstAttribute(); attr != nullptr; attr = attr->NextAttribute()) {
      out_ << " " << namespaces_.QualifiedText(attr->Name(), true) << "=\"";
      WriteEscaped(out_, attr->Value(), true);
      out_ << "\"";
    }
    for (const auto& [prefix, name_space] : declared) {
      out_ << (prefix.empty() ? " xmlns" : " xmlns:" + prefix) << "=\"";
      WriteEscaped(out_, name_space, true);  // a namespace is an attribute value like any other
      out_ << "\"";
    }
    if (element.FirstChild() == nullptr) {
      out_ << "/>";
      namespaces_.PopScope();
      return false;
    }
    out_ << ">";
    return true;
  }

  std::ostream& out_;
  XmlNamespaceStack namespaces_;
};

}  // namespace

void XmlSerializer::Serialize(std::ostream& out, const XmlElement& element) { TreeWriter(out).Write(element); }

}  // namespace buzz
