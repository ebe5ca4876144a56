// XML from outside (settings files, the server directory, pages from servers): any text
// parses or is refused without harm, and a tree that parsed writes out as text that
// parses back into the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "talk_base/xml/XmlAttribute.h"
#include "talk_base/xml/XmlBuilder.h"
#include "talk_base/xml/XmlElement.h"
#include "talk_base/xml/XmlParser.h"
#include "talk_base/xml/XmlSerializer.h"
#include "talk_base/xml/XmlText.h"

namespace {

using buzz::XmlAttribute;
using buzz::XmlChild;
using buzz::XmlElement;

// Two trees dump alike exactly when names with their namespaces, attributes, texts and
// their order are the same.
void Dump(const XmlChild& node, std::string& out) {
  if (node.IsText()) {
    out += "'" + node.AsText()->GetText() + "'";
    return;
  }
  const XmlElement& e = *node.AsElement();
  out += "{" + e.Name().Namespace() + "}" + e.Name().LocalName() + "[";
  for (const XmlAttribute* a = e.FirstAttribute(); a != nullptr; a = a->NextAttribute()) {
    out += " {" + a->Name().Namespace() + "}" + a->Name().LocalName() + "='" + a->Value() + "'";
  }
  out += "](";
  for (const XmlChild* c = e.FirstChild(); c != nullptr; c = c->NextChild()) Dump(*c, out);
  out += ")";
}

std::string Dump(const XmlElement& root) {
  std::string out;
  Dump(root, out);
  return out;
}

std::unique_ptr<XmlElement> Parse(const std::string& text) {
  buzz::XmlBuilder builder;
  if (!buzz::XmlParser::ParseText(&builder, text)) return nullptr;
  return builder.TakeElement();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<XmlElement> first = Parse(std::string(reinterpret_cast<const char*>(data), size));
  if (first == nullptr) return 0;
  std::ostringstream written;
  buzz::XmlSerializer::Serialize(written, *first);
  const std::unique_ptr<XmlElement> second = Parse(written.str());
  if (second == nullptr || Dump(*second) != Dump(*first)) {  // what we write must read back
    std::fprintf(stderr, "parsed:  %s\nwritten: %s\nread:    %s\n", Dump(*first).c_str(), written.str().c_str(),
                 second == nullptr ? "(refused)" : Dump(*second).c_str());
    std::abort();
  }
  return 0;
}
