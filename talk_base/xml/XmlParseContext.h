// What a parse handler may ask of the parser while it is called: the namespace-resolved
// form of a raw name, reporting an error, and where in the text the current event is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "talk_base/xml/XmlQualifiedName.h"

namespace buzz {

// Expat's own error numbers, the codes every parse failure is reported with.
inline constexpr int kXmlErrorNoMemory = 1;  // also a text over the size cap or nested too deep
inline constexpr int kXmlErrorSyntax = 2;
inline constexpr int kXmlErrorNoElements = 3;
inline constexpr int kXmlErrorIncorrectEncoding = 19;

class XmlParseContext {
 public:
  virtual ~XmlParseContext() = default;
  // For "p:local", the namespace bound to p (both parts empty when p is unbound, or p or
  // local is empty); for a plain name, the default namespace for an element and no
  // namespace for an attribute.
  virtual XmlQualifiedName ResolveName(std::string_view raw_name, bool is_attribute) = 0;
  virtual void SetError(int code) = 0;  // the first error wins
  virtual void GetPosition(std::uint32_t* line, std::uint32_t* column, std::uint32_t* byte_index) const = 0;
};

}  // namespace buzz
