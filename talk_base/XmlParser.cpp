/*
 * Wraps an Expat parser that has its namespace mode turned off. The Callbacks entries track
 * element depth and one namespace scope per element, then pass each event to the handler with a
 * shared ParseContext, which holds the first error and the last position. Every callback runs
 * through Guarded, which skips work once an error is set, turns exceptions into a no-memory error
 * and stops Expat. ParseChunk parses its bytes as a whole document and reports a failure to the
 * handler's OnError once; after that every call returns false.
 */
#include "talk_base/XmlParser.h"

#include <expat.h>

#include <cstring>
#include <exception>
#include <optional>

namespace buzz {

// These numbers match Expat's, so codes from XML_GetErrorCode and codes raised here share one
// range, and ErrorText reads both.
static_assert(kXmlErrorNoMemory == XML_ERROR_NO_MEMORY);
static_assert(kXmlErrorSyntax == XML_ERROR_SYNTAX);
static_assert(kXmlErrorNoElements == XML_ERROR_NO_ELEMENTS);
static_assert(kXmlErrorIncorrectEncoding == XML_ERROR_INCORRECT_ENCODING);

// Expat reads "p:0" and "xmlns:-" as names, but a prefix or local part must start as a name
// does: a tree holding "0" as a prefix would be written as text that no parser reads.
static bool StartsAsName(const std::string& part) {
  if (part.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(part[0]);
  return first >= 0x80 || first == '_' || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

XmlQualifiedName XmlParser::ParseContext::ResolveName(const std::string& raw_name, bool is_attribute) {
  // Only the first colon splits the name. For example, with p bound to urn:a, "p:x" gives (urn:a,
  // x), while "p:x:y", "0:x" or an unbound prefix give an empty name.
  const std::size_t colon = raw_name.find(':');
  if (colon != std::string::npos) {
    // ":x", "p:" and "p:a:b" are names to Expat but not to namespaces; reading ":x" as the
    // default namespace would make an attribute that no written text gives back.
    const std::string local = raw_name.substr(colon + 1);
    if (!StartsAsName(raw_name.substr(0, colon)) || !StartsAsName(local) || local.find(':') != std::string::npos) {
      return XmlQualifiedName();
    }
    const std::optional<std::string> name_space = namespaces_.NamespaceOfPrefix(raw_name.substr(0, colon));
    if (!name_space.has_value()) return XmlQualifiedName();
    return XmlQualifiedName(*name_space, local);
  }
  // An unprefixed attribute has no namespace. An unprefixed element takes the innermost default
  // namespace, or none when no xmlns is in scope.
  if (is_attribute) return XmlQualifiedName(std::string(), raw_name);
  return XmlQualifiedName(namespaces_.NamespaceOfPrefix("").value_or(std::string()), raw_name);
}

void XmlParser::ParseContext::SetError(int code) {
  // Only the first error is kept, so a later failure cannot hide what stopped the parse.
  if (error_ == 0) error_ = code;
}

void XmlParser::ParseContext::GetPosition(std::uint32_t* line, std::uint32_t* column,
                                          std::uint32_t* byte_index) const {
  if (line != nullptr) *line = line_;
  if (column != nullptr) *column = column_;
  if (byte_index != nullptr) *byte_index = byte_index_;
}

void XmlParser::ParseContext::SetPosition(std::uint32_t line, std::uint32_t column, std::uint32_t byte_index) {
  line_ = line;
  column_ = column;
  byte_index_ = byte_index;
}

// Expat is C: nothing may unwind through it, so every entry catches, records the failure
// and stops the parse.
struct XmlParser::Callbacks {
  static void StartElement(void* user, const XML_Char* name, const XML_Char** attributes) noexcept {
    Guarded(user, [&](XmlParser& parser) {
      ++parser.depth_;
      parser.context_.Namespaces().PushScope();
      // A depth beyond kMaxXmlDepth is reported as a no-memory error.
      if (parser.depth_ > kMaxXmlDepth) return parser.RaiseError(kXmlErrorNoMemory);
      // Expat passes attributes as name and value pairs that end with a null name. Declarations
      // are bound in the new scope before the handler sees the element, so the element's own
      // prefixes resolve.
      for (const XML_Char** attr = attributes; attr[0] != nullptr; attr += 2) {
        if (std::strcmp(attr[0], "xmlns") == 0) {
          parser.context_.Namespaces().Bind("", attr[1]);
        } else if (std::strncmp(attr[0], "xmlns:", 6) == 0) {
          if (attr[1][0] == '\0') return parser.RaiseError(kXmlErrorSyntax);  // a prefix cannot be unbound
          parser.context_.Namespaces().Bind(attr[0] + 6, attr[1]);
        }
      }
      parser.handler_->OnStartElement(&parser.context_, name, attributes);
    });
  }

  static void EndElement(void* user, const XML_Char* name) noexcept {
    Guarded(user, [&](XmlParser& parser) {
      // Pops the scope pushed by the matching StartElement, so the element's bindings stop
      // applying after its end tag.
      --parser.depth_;
      parser.context_.Namespaces().PopScope();
      parser.handler_->OnEndElement(&parser.context_, name);
    });
  }

  static void Text(void* user, const XML_Char* text, int length) noexcept {
    Guarded(user, [&](XmlParser& parser) {
      parser.handler_->OnText(&parser.context_, text, static_cast<std::size_t>(length));
    });
  }

  static void XmlDecl(void* user, const XML_Char* version, const XML_Char* encoding, int standalone) noexcept {
    Guarded(user, [&](XmlParser& parser) {
      // Rejects a declared version other than 1.0 and standalone="no", for which Expat passes 0. A
      // missing encoding is accepted.
      if (version != nullptr && std::strcmp(version, "1.0") != 0) return parser.RaiseError(kXmlErrorSyntax);
      if (standalone == 0) return parser.RaiseError(kXmlErrorSyntax);
      if (encoding != nullptr && !IsUtf8Name(encoding)) return parser.RaiseError(kXmlErrorIncorrectEncoding);
    });
  }

  // "UTF-8" in any case; whatever follows is not looked at.
  static bool IsUtf8Name(const char* encoding) {
    // The && chain stops at the first mismatch, and a NUL is always a mismatch, so a shorter name
    // is never read past its end.
    return (encoding[0] == 'U' || encoding[0] == 'u') && (encoding[1] == 'T' || encoding[1] == 't') &&
           (encoding[2] == 'F' || encoding[2] == 'f') && encoding[3] == '-' && encoding[4] == '8';
  }

  template <class F>
  static void Guarded(void* user, F&& body) noexcept {
    auto& parser = *static_cast<XmlParser*>(user);
    // Once an error is recorded, any events Expat still delivers are dropped.
    if (parser.context_.Error() != 0) return;
    try {
      // The position is stored before the body runs, so an error raised in the body reports where
      // this event started.
      parser.StorePosition();
      body(parser);
    } catch (const std::exception&) {
      parser.RaiseError(kXmlErrorNoMemory);
    } catch (...) {
      parser.RaiseError(kXmlErrorNoMemory);
    }
    if (parser.context_.Error() != 0) XML_StopParser(parser.expat_, XML_FALSE);  // the rest would be skipped
  }
};

XmlParser::XmlParser(XmlParseHandler* handler) : handler_(handler) {
  expat_ = XML_ParserCreate(nullptr);  // no namespace processing: prefixes are resolved here
  // When creation fails, expat_ stays null and ParseChunk reports no-memory instead of parsing.
  if (expat_ == nullptr) return;
  XML_SetUserData(expat_, this);
  XML_SetElementHandler(expat_, &Callbacks::StartElement, &Callbacks::EndElement);
  XML_SetCharacterDataHandler(expat_, &Callbacks::Text);
  XML_SetXmlDeclHandler(expat_, &Callbacks::XmlDecl);
}

XmlParser::~XmlParser() {
  if (expat_ != nullptr) XML_ParserFree(expat_);
}

void XmlParser::StorePosition() {
  context_.SetPosition(static_cast<std::uint32_t>(XML_GetCurrentLineNumber(expat_)),
                       static_cast<std::uint32_t>(XML_GetCurrentColumnNumber(expat_)),
                       static_cast<std::uint32_t>(XML_GetCurrentByteIndex(expat_)));
}

void XmlParser::RaiseError(int code) { context_.SetError(code); }

bool XmlParser::ParseChunk(const char* bytes, std::size_t length) {
  if (error_sent_) return false;
  // isFinal is passed as 1, so each call must hold a whole document. The length is capped before
  // its cast to int.
  if (expat_ == nullptr || length > kMaxXmlTextBytes) {
    context_.SetError(kXmlErrorNoMemory);
  } else if (XML_Parse(expat_, bytes, static_cast<int>(length), 1) != XML_STATUS_OK && context_.Error() == 0) {
    // Expat's own errors get their position stored here, since no callback stored it.
    StorePosition();
    context_.SetError(XML_GetErrorCode(expat_));
  }
  if (context_.Error() == 0) return true;
  // error_sent_ makes OnError fire only once; every later call returns false without parsing.
  error_sent_ = true;
  handler_->OnError(&context_, context_.Error());
  return false;
}

bool XmlParser::ParseText(XmlParseHandler* handler, const std::string& text) {
  XmlParser parser(handler);
  return parser.ParseChunk(text.data(), text.size());
}

const char* XmlParser::ErrorText(int code) {
  const char* text = XML_ErrorString(static_cast<XML_Error>(code));
  return text != nullptr ? text : "unknown error";
}

}  // namespace buzz
