/*
 * Keeps each element's attributes and children as singly linked lists with head and tail pointers,
 * so appends take constant time. The element owns every node and frees it on removal or in its
 * destructor. Lookups walk from the head. Because links run only forward, a child is removed
 * through its predecessor. Adjacent text is merged into one node.
 */
#include "talk_base/xml/XmlElement.h"

#include <sstream>
#include <vector>

#include "talk_base/xml/XmlSerializer.h"
#include "talk_base/xml/XmlText.h"

namespace buzz {
// Deleting a deep tree walks it with a work list: a destructor that recursed once per
// level of nesting could run out of stack on a tree built by code.
XmlElement::~XmlElement() {
  for (XmlAttribute* attr = first_attr_; attr != nullptr;) {
    // The next link is read before the delete, because the attribute's memory is gone afterwards.
    XmlAttribute* next = attr->next_;
    delete attr;
    attr = next;
  }
  std::vector<XmlChild*> doomed;
  // Only the direct children go on the list now; grandchildren are added as each element is taken
  // off, so no destructor call nests inside another.
  for (XmlChild* child = first_child_; child != nullptr; child = child->next_) doomed.push_back(child);
  first_child_ = last_child_ = nullptr;
  while (!doomed.empty()) {
    XmlChild* node = doomed.back();
    doomed.pop_back();
    if (XmlElement* element = node->AsElement()) {
      // The children are collected before the delete below frees the node whose links are being
      // read.
      for (XmlChild* child = element->first_child_; child != nullptr; child = child->next_) doomed.push_back(child);
      element->first_child_ = element->last_child_ = nullptr;  // its destructor now frees attributes only
    }
    delete node;
  }
}

std::string XmlElement::GetAttribute(const XmlQualifiedName& name) const {
  for (const XmlAttribute* attr = first_attr_; attr != nullptr; attr = attr->next_) {
    // The first match wins; an attribute present with value "" reads the same as a missing one.
    if (attr->name_.Equals(name)) return attr->value_;
  }
  return std::string();
}

void XmlElement::AppendAttribute(XmlQualifiedName name, std::string value) {
  auto* attr = new XmlAttribute(std::move(name), std::move(value));
  if (last_attr_ == nullptr) {
    first_attr_ = attr;
  } else {
    last_attr_->next_ = attr;
  }
  last_attr_ = attr;
}

XmlElement* XmlElement::FindFirstChildElement(const XmlQualifiedName& name) {
  for (XmlChild* child = first_child_; child != nullptr; child = child->next_) {
    XmlElement* element = child->AsElement();
    if (element != nullptr && element->name_.Equals(name)) return element;
  }
  return nullptr;
}

const XmlElement* XmlElement::FindFirstChildElement(const XmlQualifiedName& name) const {
  return const_cast<XmlElement*>(this)->FindFirstChildElement(name);
}

XmlElement* XmlElement::FindNextSiblingElement(const XmlQualifiedName& name) {
  // The search starts at this element's own sibling link, so it covers only the rest of its
  // parent's list; an element that sits in no list finds nothing.
  for (XmlChild* sibling = NextChild(); sibling != nullptr; sibling = sibling->next_) {
    XmlElement* element = sibling->AsElement();
    if (element != nullptr && element->name_.Equals(name)) return element;
  }
  return nullptr;
}

const XmlElement* XmlElement::FindNextSiblingElement(const XmlQualifiedName& name) const {
  return const_cast<XmlElement*>(this)->FindNextSiblingElement(name);
}

void XmlElement::AppendChild(XmlChild* child) {
  // The link is cleared because the new child ends the list. The child must not still sit in
  // another element's list.
  child->next_ = nullptr;
  if (last_child_ == nullptr) {
    first_child_ = child;
  } else {
    last_child_->next_ = child;
  }
  last_child_ = child;
}

XmlElement* XmlElement::AppendChildElement(std::unique_ptr<XmlElement> child) {
  if (child == nullptr) return nullptr;
  XmlElement* appended = child.release();
  AppendChild(appended);
  return appended;
}

void XmlElement::AppendText(const std::string& text) { AppendText(text.data(), text.size()); }

void XmlElement::AppendText(const char* bytes, std::size_t length) {
  if (length == 0) return;
  // Example: appending "ab" and then "cd" leaves a single text child "abcd", so text a parser
  // delivers in pieces becomes one node.
  if (last_child_ != nullptr && last_child_->IsText()) {
    last_child_->AsText()->AddText(bytes, length);
    return;
  }
  AppendChild(new XmlText(bytes, length));
}

void XmlElement::ReplaceBodyText(const std::string& text) {
  if (text.empty()) {
    RemoveAllChildren();
    return;
  }
  // A lone text child is reused in place rather than freed and allocated again.
  if (first_child_ != nullptr && first_child_ == last_child_ && first_child_->IsText()) {
    first_child_->AsText()->SetText(text);
    return;
  }
  RemoveAllChildren();
  AppendChild(new XmlText(text));
}

void XmlElement::RemoveAllChildren() {
  while (first_child_ != nullptr) RemoveChildAfter(nullptr);
}

void XmlElement::RemoveChildAfter(XmlChild* predecessor) {
  XmlChild* doomed = predecessor == nullptr ? first_child_ : predecessor->next_;
  if (doomed == nullptr) return;
  if (predecessor == nullptr) {
    first_child_ = doomed->next_;
  } else {
    predecessor->next_ = doomed->next_;
  }
  // Example: with children A then B, RemoveChildAfter(A) deletes B and makes A the tail.
  if (last_child_ == doomed) last_child_ = predecessor;
  delete doomed;
}

std::string XmlElement::ToXmlString() const {
  std::ostringstream out;
  XmlSerializer::Serialize(out, *this);
  return out.str();
}

}  // namespace buzz
