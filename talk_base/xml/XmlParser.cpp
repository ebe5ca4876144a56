/*
 * Runs one Expat parser over a whole text in a single call and resolves namespaces itself instead
 * of leaving that to Expat. Each start tag opens a scope on the context's namespace stack and
 * binds its xmlns attributes before the handler sees the element. Each end tag closes that scope
 * again. Every Expat callback goes through Guarded, which skips all work once an error is set,
 * points the context at the live parser so positions can be read, turns exceptions into an error
 * code and stops Expat. ParseChunk then hands the first recorded error to the handler's OnError
 * exactly once, whether a callback, the size cap or Expat itself raised it.
 */
#include "talk_base/xml/XmlParser.h"

#include <expat.h>

#include <cstring>
#include <exception>
#include <optional>

namespace buzz {

// ParseChunk passes XML_GetErrorCode straight on and ErrorText casts codes back, so the header's
// constants must equal Expat's values; these checks fail the build if they drift.
static_assert(kXmlErrorNoMemory == XML_ERROR_NO_MEMORY);
static_assert(kXmlErrorSyntax == XML_ERROR_SYNTAX);
static_assert(kXmlErrorNoElements == XML_ERROR_NO_ELEMENTS);
static_assert(kXmlErrorIncorrectEncoding == XML_ERROR_INCORRECT_ENCODING);

// Expat reads "p:0" and "xmlns:-" as names, but a prefix or local part must start as a name
// does: a tree holding "0" as a prefix would be written as text that no parser reads.
static bool StartsAsName(std::string_view part) {
  // An empty part fails here, which is how Resolve rejects ":x" and "p:".
  if (part.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(part[0]);
  // A byte at or above 0x80 passes as the lead of a multibyte UTF-8 character. Digits, '-' and '.'
  // fail, so "0" is refused and "ñ" passes on its first byte.
  return first >= 0x80 || first == '_' || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

XmlQualifiedName XmlParser::ParseContext::ResolveName(std::string_view raw_name, bool is_attribute) {
  // Element and attribute names are cached apart because a plain name resolves differently: "a" as
  // an element takes the default namespace, and as an attribute it takes none.
  ResolvedNames& resolved = resolved_[is_attribute ? 1 : 0];
  // The lookup takes a string_view without building a std::string because the map's hash and
  // equality are transparent.
  if (const auto known = resolved.find(raw_name); known != resolved.end()) return known->second;
  XmlQualifiedName name = Resolve(raw_name, is_attribute);
  // Past the cap, names are still resolved but no longer remembered, until ForgetResolvedNames
  // empties the map.
  if (resolved.size() < kMaxResolvedNames) resolved.emplace(std::string(raw_name), name);
  return name;
}

// Both maps are emptied: a default-namespace change affects element names, and a prefix change
// affects both kinds.
void XmlParser::ParseContext::ForgetResolvedNames() {
  resolved_[0].clear();
  resolved_[1].clear();
}

XmlQualifiedName XmlParser::ParseContext::Resolve(std::string_view raw_name, bool is_attribute) {
  const std::size_t colon = raw_name.find(':');
  if (colon != std::string_view::npos) {
    // ":x", "p:" and "p:a:b" are names to Expat but not to namespaces; reading ":x" as the
    // default namespace would make an attribute that no written text gives back.
    const std::string_view local = raw_name.substr(colon + 1);
    if (!StartsAsName(raw_name.substr(0, colon)) || !StartsAsName(local) || local.find(':') != std::string_view::npos) {
      return XmlQualifiedName();
    }
    std::optional<std::string> name_space = namespaces_.NamespaceOfPrefix(std::string(raw_name.substr(0, colon)));
    // An undeclared prefix gives the empty name rather than an error, and the handler decides what
    // that means.
    if (!name_space.has_value()) return XmlQualifiedName();
    return XmlQualifiedName(std::move(*name_space), std::string(local));
  }
  if (is_attribute) return XmlQualifiedName(std::string(), std::string(raw_name));
  // With no xmlns in scope, an element "a" gets the namespace "".
  return XmlQualifiedName(namespaces_.NamespaceOfPrefix(std::string()).value_or(std::string()), std::string(raw_name));
}

void XmlParser::ParseContext::SetError(int code) {
  // Later errors are ignored, so the code and position reported are those of the first failure.
  if (error_ != 0) return;
  error_ = code;
  // Outside a callback no parser is live, so the kept position stays as it was; ParseChunk sets
  // the live parser around Expat's own error so that its position is kept.
  if (live_ != nullptr) StorePosition();
}

void XmlParser::ParseContext::GetPosition(std::uint32_t* line, std::uint32_t* column,
                                          std::uint32_t* byte_index) const {
  // Each out-pointer may be null to skip that value.
  const bool live = live_ != nullptr;
  if (line != nullptr) *line = live ? static_cast<std::uint32_t>(XML_GetCurrentLineNumber(live_)) : line_;
  if (column != nullptr) *column = live ? static_cast<std::uint32_t>(XML_GetCurrentColumnNumber(live_)) : column_;
  // The text is capped at kMaxXmlTextBytes, so the byte index fits in 32 bits.
  if (byte_index != nullptr) {
    *byte_index = live ? static_cast<std::uint32_t>(XML_GetCurrentByteIndex(live_)) : byte_index_;
  }
}

void XmlParser::ParseContext::StorePosition() {
  // A no-op outside a callback, so a kept position is never overwritten.
  if (live_ == nullptr) return;
  line_ = static_cast<std::uint32_t>(XML_GetCurrentLineNumber(live_));
  column_ = static_cast<std::uint32_t>(XML_GetCurrentColumnNumber(live_));
  byte_index_ = static_cast<std::uint32_t>(XML_GetCurrentByteIndex(live_));
}

// Expat is C: nothing may unwind through it, so every entry catches, records the failure
// and stops the parse.
struct XmlParser::Callbacks {
  // If the depth check fails, the scope is already pushed; after an error Guarded makes every
  // later callback do nothing, so the stack is not used again.
  static void StartElement(void* user, const XML_Char* name, const XML_Char** attributes) noexcept {
    Guarded(user, [&](XmlParser& parser) {
      ++parser.depth_;
      parser.context_.Namespaces().PushScope();
      // The 257th nested element stops the parse, reported as kXmlErrorNoMemory.
      if (parser.depth_ > kMaxXmlDepth) return parser.RaiseError(kXmlErrorNoMemory);
      // All declarations on the tag are bound before the handler runs, so a prefix declared after
      // the attribute that uses it still resolves inside OnStartElement.
      for (const XML_Char** attr = attributes; attr[0] != nullptr; attr += 2) {
        if (std::strcmp(attr[0], "xmlns") == 0) {
          parser.context_.Namespaces().Bind("", attr[1]);
          parser.context_.ForgetResolvedNames();
        } else if (std::strncmp(attr[0], "xmlns:", 6) == 0) {
          // An empty "xmlns" is allowed and binds the default namespace to "", that is, no
          // namespace.
          if (attr[1][0] == '\0') return parser.RaiseError(kXmlErrorSyntax);  // a prefix cannot be unbound
          // attr[0] + 6 skips "xmlns:" to leave the prefix; the declaration attributes stay in the
          // list the handler receives.
          parser.context_.Namespaces().Bind(attr[0] + 6, attr[1]);
          parser.context_.ForgetResolvedNames();
        }
      }
      parser.handler_->OnStartElement(&parser.context_, name, attributes);
    });
  }

  static void EndElement(void* user, const XML_Char* name) noexcept {
    Guarded(user, [&](XmlParser& parser) {
      --parser.depth_;
      if (parser.context_.Namespaces().PopScope()) parser.context_.ForgetResolvedNames();
      parser.handler_->OnEndElement(&parser.context_, name);
    });
  }

  static void Text(void* user, const XML_Char* text, int length) noexcept {
    Guarded(user, [&](XmlParser& parser) {
      // Expat may split one run of character data over several calls, so consecutive OnText calls
      // belong together.
      parser.handler_->OnText(&parser.context_, text, static_cast<std::size_t>(length));
    });
  }

  static void XmlDecl(void* user, const XML_Char* version, const XML_Char* encoding, int standalone) noexcept {
    Guarded(user, [&](XmlParser& parser) {
      // Expat passes -1 when standalone is absent, 0 for "no" and 1 for "yes", so only an explicit
      // "no" is refused; a missing version or encoding arrives as null and is accepted.
      if (version != nullptr && std::strcmp(version, "1.0") != 0) return parser.RaiseError(kXmlErrorSyntax);
      if (standalone == 0) return parser.RaiseError(kXmlErrorSyntax);
      if (encoding != nullptr && !IsUtf8Name(encoding)) return parser.RaiseError(kXmlErrorIncorrectEncoding);
    });
  }

  // "UTF-8" in any case; whatever follows is not looked at.
  static bool IsUtf8Name(const char* encoding) {
    // Short-circuiting stops at the terminating NUL, so a short name is never read past its end.
    // For example, "utf-8" and "UTF-8x" pass, and "UTF8" fails on its fourth character.
    return (encoding[0] == 'U' || encoding[0] == 'u') && (encoding[1] == 'T' || encoding[1] == 't') &&
           (encoding[2] == 'F' || encoding[2] == 'f') && encoding[3] == '-' && encoding[4] == '8';
  }

  template <class F>
  static void Guarded(void* user, F&& body) noexcept {
    // user is the XmlParser that the constructor gave to XML_SetUserData.
    auto& parser = *static_cast<XmlParser*>(user);
    if (parser.context_.Error() != 0) return;
    // The parser is set live before the body, so SetError or GetPosition inside the handler reads
    // Expat's current position. It is cleared afterwards, so nothing touches Expat outside a
    // callback.
    parser.context_.SetLiveParser(parser.expat_);
    try {
      body(parser);
    } catch (const std::exception&) {
      parser.RaiseError(kXmlErrorNoMemory);
    } catch (...) {
      parser.RaiseError(kXmlErrorNoMemory);
    }
    parser.context_.SetLiveParser(nullptr);
    // A non-resumable stop makes XML_Parse return an error status; ParseChunk sees the context
    // already holds an error and keeps that instead of Expat's abort code.
    if (parser.context_.Error() != 0) XML_StopParser(parser.expat_, XML_FALSE);  // the rest would be skipped
  }
};

XmlParser::XmlParser(XmlParseHandler* handler) : handler_(handler) {
  // A null encoding lets Expat take the encoding from the text itself.
  expat_ = XML_ParserCreate(nullptr);  // no namespace processing: prefixes are resolved here
  // A failed create leaves expat_ null, and ParseChunk then reports kXmlErrorNoMemory without
  // parsing.
  if (expat_ == nullptr) return;
  XML_SetUserData(expat_, this);
  XML_SetElementHandler(expat_, &Callbacks::StartElement, &Callbacks::EndElement);
  XML_SetCharacterDataHandler(expat_, &Callbacks::Text);
  XML_SetXmlDeclHandler(expat_, &Callbacks::XmlDecl);
}

XmlParser::~XmlParser() {
  if (expat_ != nullptr) XML_ParserFree(expat_);
}

void XmlParser::RaiseError(int code) { context_.SetError(code); }

bool XmlParser::ParseChunk(const char* bytes, std::size_t length) {
  // A parser reports only once: after OnError, every later call returns false without parsing or
  // calling the handler.
  if (error_sent_) return false;
  // The cap also keeps the int cast below in range; for example, 9 MiB is refused before Expat
  // sees a byte.
  if (expat_ == nullptr || length > kMaxXmlTextBytes) {
    context_.SetError(kXmlErrorNoMemory);
  } else if (XML_Parse(expat_, bytes, static_cast<int>(length), 1) != XML_STATUS_OK && context_.Error() == 0) {
    context_.SetLiveParser(expat_);  // Expat's error position
    context_.SetError(XML_GetErrorCode(expat_));
    context_.SetLiveParser(nullptr);
  }
  if (context_.Error() == 0) return true;
  error_sent_ = true;
  // The handler may still call GetPosition, which returns the kept position because no parser is
  // live.
  handler_->OnError(&context_, context_.Error());
  return false;
}

bool XmlParser::ParseText(XmlParseHandler* handler, const std::string& text) {
  // A fresh parser for each call, so no bindings, cache or error carry over between texts.
  XmlParser parser(handler);
  return parser.ParseChunk(text.data(), text.size());
}

const char* XmlParser::ErrorText(int code) {
  const char* text = XML_ErrorString(static_cast<XML_Error>(code));
  // A code Expat has no words for gets a fixed fallback.
  return text != nullptr ? text : "unknown error";
}

}  // namespace buzz
