/*
 * Keeps namespace declarations as a flat list of prefix and namespace strings, with a mark for
 * each open scope. Lookups scan from the newest pair, so an inner declaration hides an outer one
 * for the same prefix. PrefixOfNamespace finds a prefix still in force for a namespace. When there
 * is none, DeclareNewPrefix binds a fresh prefix proposed from the namespace's text.
 */
#include "talk_base/xml/XmlNamespaceStack.h"

namespace buzz {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Prefixes beginning with x, m, l in any case are reserved to the XML recommendations.
bool IsReservedPrefix(const std::string& prefix) {
  return prefix.size() >= 3 && AsciiLower(prefix[0]) == 'x' && AsciiLower(prefix[1]) == 'm' &&
         AsciiLower(prefix[2]) == 'l';
}

}  // namespace

void XmlNamespaceStack::PushScope() { scope_marks_.push_back(bindings_.size()); }

bool XmlNamespaceStack::PopScope() {
  if (scope_marks_.empty()) return false;
  // Reports whether the closing scope declared anything. Example: with marks 0 and 2 and four
  // strings (two bindings), the list is trimmed to two strings and the result is true.
  const bool dropped = bindings_.size() != scope_marks_.back();
  bindings_.resize(scope_marks_.back());
  scope_marks_.pop_back();
  return dropped;
}

void XmlNamespaceStack::Bind(const std::string& prefix, const std::string& name_space) {
  bindings_.push_back(prefix);
  bindings_.push_back(name_space);
}

std::optional<std::string> XmlNamespaceStack::NamespaceOfPrefix(const std::string& prefix) const {
  // Reserved prefixes are never looked up among the bindings: only exact "xml" and "xmlns" map,
  // and others such as "XML" or "xmlfoo" stay unbound.
  if (IsReservedPrefix(prefix)) {
    if (prefix == "xml") return std::string(kXmlNamespace);
    if (prefix == "xmlns") return std::string(kXmlnsNamespace);
    return std::nullopt;
  }
  for (std::size_t i = bindings_.size(); i >= 2; i -= 2) {
    if (bindings_[i - 2] == prefix) return bindings_[i - 1];
  }
  if (prefix.empty()) return std::string();
  return std::nullopt;
}

bool XmlNamespaceStack::PrefixMatches(const std::string& prefix, const std::string& name_space) const {
  const std::optional<std::string> bound = NamespaceOfPrefix(prefix);
  return bound.has_value() && *bound == name_space;
}

std::optional<std::string> XmlNamespaceStack::PrefixOfNamespace(const std::string& name_space,
                                                                bool is_attribute) const {
  if (name_space == kXmlNamespace) return std::string("xml");
  if (name_space == kXmlnsNamespace) return std::string("xmlns");
  // An unprefixed attribute has no namespace whatever the default is, while an unprefixed element
  // takes the default namespace in force.
  if (is_attribute ? name_space.empty() : PrefixMatches("", name_space)) return std::string();
  for (std::size_t i = bindings_.size(); i >= 2; i -= 2) {
    const std::string& prefix = bindings_[i - 2];
    if (bindings_[i - 1] != name_space) continue;
    if (is_attribute && prefix.empty()) continue;  // the default namespace never applies to attributes
    // Example: with a bound to X and later to Y, searching for X finds the older pair, but a now
    // means Y, so it is skipped.
    if (!PrefixMatches(prefix, name_space)) continue;  // shadowed by a newer binding
    return prefix;
  }
  return std::nullopt;
}

std::optional<std::string> XmlNamespaceStack::DeclareNewPrefix(const std::string& name_space, bool is_attribute) {
  // nullopt here means nothing needs declaring; it is not a failure.
  if (PrefixOfNamespace(name_space, is_attribute).has_value()) return std::nullopt;
  if (name_space.empty()) {
    // An element without namespace under a default namespace: only xmlns="" says so, and
    // a prefix bound to "" would make the text unreadable.
    Bind("", "");
    return std::string();
  }
  const std::string base = ProposePrefix(name_space);
  std::string candidate = base;
  // Example: if "cli" is taken, "cli2" and then "cli3" are tried until one is free.
  for (int counter = 2; NamespaceOfPrefix(candidate).has_value(); ++counter) {
    candidate = base + std::to_string(counter);
  }
  Bind(candidate, name_space);
  return candidate;
}

std::string XmlNamespaceStack::QualifiedText(const XmlQualifiedName& name, bool is_attribute) const {
  const std::string prefix = PrefixOfNamespace(name.Namespace(), is_attribute).value_or(std::string());
  if (prefix.empty()) return name.LocalName();
  return prefix + ":" + name.LocalName();
}

std::string XmlNamespaceStack::ProposePrefix(const std::string& name_space) {
  std::size_t end = name_space.size();
  const std::size_t dot = name_space.rfind('.');
  // A dot followed by at most four characters counts as an extension, so in "schema.xsd" the
  // letters are taken from "schema".
  if (dot != std::string::npos && name_space.size() - dot <= 5) end = dot;  // skip ".xsd" and the like
  while (end > 0 && !IsAsciiLetter(name_space[end - 1])) --end;
  if (end == 0) return "ns";
  std::size_t begin = end;
  while (begin > 0 && IsAsciiLetter(name_space[begin - 1])) --begin;
  std::size_t length = end - begin;
  // Example: "jabber:client" gives the letters "client", six long, which are cut to "cli"; a run
  // of four letters or fewer is kept whole.
  if (length > 4) length = 3;
  std::string prefix;
  for (std::size_t i = 0; i < length; ++i) prefix.push_back(AsciiLower(name_space[begin + i]));
  // Example: "urn:xmlfoo" would give "xml", which is reserved, so "ns" is used instead.
  if (IsReservedPrefix(prefix)) return "ns";
  return prefix;
}

}  // namespace buzz

