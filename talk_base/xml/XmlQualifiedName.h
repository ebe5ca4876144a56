// A namespace-qualified XML name: the namespace text (empty for none) and the local name.
// The two texts live in one block shared by every copy, so a tree whose elements and
// attributes repeat a few names holds each name once, behind a pointer.
#pragma once

#include <string>
#include <utility>

namespace buzz {

class XmlQualifiedName {
 public:
  XmlQualifiedName() = default;
  XmlQualifiedName(std::string name_space, std::string local_name);
  XmlQualifiedName(const XmlQualifiedName& other) noexcept;
  XmlQualifiedName(XmlQualifiedName&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  XmlQualifiedName& operator=(const XmlQualifiedName& other) noexcept;
  XmlQualifiedName& operator=(XmlQualifiedName&& other) noexcept;
  ~XmlQualifiedName();

  const std::string& Namespace() const;
  const std::string& LocalName() const;

  bool Equals(const XmlQualifiedName& other) const;
  // Local names first, then namespaces, byte by byte: <0, 0 or >0.
  int Compare(const XmlQualifiedName& other) const;

  bool operator==(const XmlQualifiedName& other) const { return Equals(other); }
  bool operator<(const XmlQualifiedName& other) const { return Compare(other) < 0; }

 private:
  struct Rep;
  void Release() noexcept;

  Rep* rep_ = nullptr;  // shared, never changed once made; null when both texts are empty
};

}  // namespace buzz
