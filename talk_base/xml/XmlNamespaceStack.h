// The namespace prefixes in scope while a document is read or written: pairs of
// (prefix, namespace) grouped in nested scopes, the newest pair shadowing older ones.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "talk_base/xml/XmlQualifiedName.h"

namespace buzz {

// The namespaces bound for good to the prefixes "xml" and "xmlns".
inline constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

class XmlNamespaceStack {
 public:
  void PushScope();
  // Drops every pair bound since the matching PushScope; true when there was one.
  bool PopScope();
  void Bind(const std::string& prefix, const std::string& name_space);

  // The namespace of a prefix; the empty prefix is always found (empty when unbound).
  std::optional<std::string> NamespaceOfPrefix(const std::string& prefix) const;
  bool PrefixMatches(const std::string& prefix, const std::string& name_space) const;
  // A prefix in scope that names the namespace; "" for the default namespace.
  std::optional<std::string> PrefixOfNamespace(const std::string& name_space, bool is_attribute) const;
  // When no prefix in scope names the namespace, binds a new one and returns it.
  std::optional<std::string> DeclareNewPrefix(const std::string& name_space, bool is_attribute);
  // "prefix:local", or the local name alone when the prefix is empty.
  std::string QualifiedText(const XmlQualifiedName& name, bool is_attribute) const;

  static std::string ProposePrefix(const std::string& name_space);

 private:
  std::vector<std::string> bindings_;    // consecutive (prefix, namespace) pairs, oldest first
  std::vector<std::size_t> scope_marks_;  // size of bindings_ when each open scope began
};

}  // namespace buzz
