// One attribute of an element: a qualified name and its value, linked to the next one.
#pragma once

#include <string>
#include <utility>

#include "talk_base/xml/XmlQualifiedName.h"

namespace buzz {

class XmlElement;

class XmlAttribute {
 public:
  XmlAttribute(XmlQualifiedName name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}
  XmlAttribute(const XmlAttribute&) = delete;
  XmlAttribute& operator=(const XmlAttribute&) = delete;

  const XmlQualifiedName& Name() const { return name_; }
  const std::string& Value() const { return value_; }
  const XmlAttribute* NextAttribute() const { return next_; }

 private:
  friend class XmlElement;  // the element owns and links its attributes
  XmlAttribute* next_ = nullptr;  // owned by the element, not by this attribute; null for the last
  XmlQualifiedName name_;
  std::string value_;
};

}  // namespace buzz
