// A namespace-qualified XML name: the namespace text (empty for none) and the local name.
#pragma once

#include <string>
#include <utility>

namespace buzz {

class XmlQualifiedName {
 public:
  XmlQualifiedName() = default;
  XmlQualifiedName(std::string name_space, std::string local_name)
      : namespace_(std::move(name_space)), local_name_(std::move(local_name)) {}

  const std::string& Namespace() const { return namespace_; }
  const std::string& LocalName() const { return local_name_; }

  bool Equals(const XmlQualifiedName& other) const;
  // Local names first, then namespaces, byte by byte: <0, 0 or >0.
  int Compare(const XmlQualifiedName& other) const;

  bool operator==(const XmlQualifiedName& other) const { return Equals(other); }
  bool operator<(const XmlQualifiedName& other) const { return Compare(other) < 0; }

 private:
  std::string namespace_;
  std::string local_name_;
};

}  // namespace buzz
