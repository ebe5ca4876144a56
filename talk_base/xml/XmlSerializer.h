// Writes an element tree as XML text: escaped texts and values, every namespace prefix it
// needs declared where first used, new prefixes invented for namespaces none names.
#pragma once

#include <ostream>

namespace buzz {

class XmlElement;

class XmlSerializer {
 public:
  // One line unless the texts hold line breaks; no XML declaration. Starts from no
  // bindings at all, whatever the element's place in a bigger tree.
  static void Serialize(std::ostream& out, const XmlElement& element);
};

}  // namespace buzz
