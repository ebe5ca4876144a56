/*
 * Two names are equal when both parts match. Ordering compares local names first and uses the
 * namespace only to break a tie.
 */
#include "talk_base/XmlQualifiedName.h"

namespace buzz {

bool XmlQualifiedName::Equals(const XmlQualifiedName& other) const {
  return local_name_ == other.local_name_ && namespace_ == other.namespace_;
}

int XmlQualifiedName::Compare(const XmlQualifiedName& other) const {
  const int by_local = local_name_.compare(other.local_name_);
  if (by_local != 0) return by_local;
  return namespace_.compare(other.namespace_);
}

}  // namespace buzz
