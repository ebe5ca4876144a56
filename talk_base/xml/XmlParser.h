// Drives Expat over one whole text and hands namespace-resolved events to a handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "talk_base/xml/XmlNamespaceStack.h"
#include "talk_base/xml/XmlParseContext.h"
#include "talk_base/xml/XmlParseHandler.h"

struct XML_ParserStruct;

namespace buzz {

// Settings files and the server directory are a few kilobytes; anything far beyond is
// refused before Expat sees it, and nesting is bounded so no tree gets pathologically deep.
inline constexpr std::size_t kMaxXmlTextBytes = 8 * 1024 * 1024;
inline constexpr int kMaxXmlDepth = 256;

class XmlParser {
 public:
  explicit XmlParser(XmlParseHandler* handler);  // the handler must outlive the parser
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;
  virtual ~XmlParser();

  // Parses the bytes as the whole document; true when no error was raised.
  bool ParseChunk(const char* bytes, std::size_t length);
  // The one way to parse: the result is in the handler.
  static bool ParseText(XmlParseHandler* handler, const std::string& text);
  // The words for one of the error codes a parse reports, for a reader of the log.
  static const char* ErrorText(int code);

  class ParseContext : public XmlParseContext {
   public:
    XmlQualifiedName ResolveName(std::string_view raw_name, bool is_attribute) override;
    // The first error also keeps where it was raised.
    void SetError(int code) override;
    // Inside a callback, Expat's own position of the current event; afterwards, the
    // position kept with the error.
    void GetPosition(std::uint32_t* line, std::uint32_t* column, std::uint32_t* byte_index) const override;

    int Error() const { return error_; }
    void StorePosition();
    XmlNamespaceStack& Namespaces() { return namespaces_; }
    // Set while a callback runs: the position is asked of Expat only when someone wants it,
    // since working it out on every event costs a scan of the text read since the last.
    void SetLiveParser(XML_ParserStruct* expat) { live_ = expat; }
    // A binding came or went: names resolved before may mean something else now.
    void ForgetResolvedNames();

   private:
    struct TextHash {
      using is_transparent = void;
      std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using ResolvedNames = std::unordered_map<std::string, XmlQualifiedName, TextHash, std::equal_to<>>;
    static constexpr std::size_t kMaxResolvedNames = 4096;  // a document of ever new names gains nothing here

    XmlQualifiedName Resolve(std::string_view raw_name, bool is_attribute);

    // By raw name, under the bindings in force: a document's repeated names share one
    // block. Elements [0] and attributes [1] resolve plain names apart.
    ResolvedNames resolved_[2];
    XmlNamespaceStack namespaces_;
    XML_ParserStruct* live_ = nullptr;  // the parser whose callback runs now; not owned
    int error_ = 0;  // 0 while no error
    std::uint32_t line_ = 0;
    std::uint32_t column_ = 0;
    std::uint32_t byte_index_ = 0;
  };

 private:
  struct Callbacks;  // Expat's C entry points, in the .cpp

  void RaiseError(int code);

  ParseContext context_;
  XML_ParserStruct* expat_ = nullptr;  // owned; null when Expat could not make one
  XmlParseHandler* handler_;           // not owned
  bool error_sent_ = false;
  int depth_ = 0;  // elements open right now
};

}  // namespace buzz
