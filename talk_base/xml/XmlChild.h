// A node of an XML tree: an element or a text. Every node belongs to at most one parent
// element, which owns it and links its children through their next-sibling pointers.
#pragma once

namespace buzz {

class XmlElement;
class XmlText;

class XmlChild {
 public:
  XmlChild() = default;
  XmlChild(const XmlChild&) = delete;
  XmlChild& operator=(const XmlChild&) = delete;
  virtual ~XmlChild() = default;

  virtual bool IsText() const = 0;
  virtual XmlElement* AsElement() = 0;  // null for a text
  virtual const XmlElement* AsElement() const = 0;
  virtual XmlText* AsText() = 0;  // null for an element
  virtual const XmlText* AsText() const = 0;

  XmlChild* NextChild() { return next_; }
  const XmlChild* NextChild() const { return next_; }

 private:
  friend class XmlElement;  // the parent links and unlinks its children
  XmlChild* next_ = nullptr;  // owned by the parent, not by this node; null for the last child
};

}  // namespace buzz
