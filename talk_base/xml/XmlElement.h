// An XML element: a qualified name, attributes and children in document order. It owns
// its attributes and its whole subtree.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "talk_base/xml/XmlAttribute.h"
#include "talk_base/xml/XmlChild.h"
#include "talk_base/xml/XmlQualifiedName.h"

namespace buzz {

class XmlElement : public XmlChild {
 public:
  explicit XmlElement(XmlQualifiedName name) : name_(std::move(name)) {}
  ~XmlElement() override;

  bool IsText() const override { return false; }
  XmlElement* AsElement() override { return this; }
  const XmlElement* AsElement() const override { return this; }
  XmlText* AsText() override { return nullptr; }
  const XmlText* AsText() const override { return nullptr; }

  const XmlQualifiedName& Name() const { return name_; }

  // A copy of the first attribute's value with that name; "" when there is none.
  std::string GetAttribute(const XmlQualifiedName& name) const;
  // Appends at the end, even when an attribute of that name exists already.
  void AppendAttribute(XmlQualifiedName name, std::string value);
  const XmlAttribute* FirstAttribute() const { return first_attr_; }

  XmlChild* FirstChild() { return first_child_; }
  const XmlChild* FirstChild() const { return first_child_; }
  XmlElement* FindFirstChildElement(const XmlQualifiedName& name);
  const XmlElement* FindFirstChildElement(const XmlQualifiedName& name) const;
  // The next element after this one among its siblings with that name.
  XmlElement* FindNextSiblingElement(const XmlQualifiedName& name);
  const XmlElement* FindNextSiblingElement(const XmlQualifiedName& name) const;

  // Takes the element as the last child and returns it; null does nothing.
  XmlElement* AppendChildElement(std::unique_ptr<XmlElement> child);
  // Adds to the last child when it is a text, else appends a text node; "" does nothing.
  void AppendText(const std::string& text);
  void AppendText(const char* bytes, std::size_t length);
  // Leaves exactly one text child with that text; "" leaves no children at all.
  void ReplaceBodyText(const std::string& text);
  void RemoveAllChildren();
  // Removes the child after `predecessor`, or the first child for null. Nothing to
  // remove (predecessor is the last child, or no children) does nothing.
  void RemoveChildAfter(XmlChild* predecessor);

  std::string ToXmlString() const;

 private:
  void AppendChild(XmlChild* child);

  XmlQualifiedName name_;
  XmlAttribute* first_attr_ = nullptr;  // owned list, linked through XmlAttribute::next_
  XmlAttribute* last_attr_ = nullptr;   // tail of that list, null when it is empty
  XmlChild* first_child_ = nullptr;     // owned list, linked through XmlChild::next_
  XmlChild* last_child_ = nullptr;      // tail of that list, null when it is empty
};

}  // namespace buzz
