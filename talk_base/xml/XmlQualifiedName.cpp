/*
 * Implements the shared name block. A non-empty name allocates one Rep with a count of 1, each
 * copy adds to that count, and Release takes one away, deleting the block when the last holder
 * lets go. An empty pair keeps rep_ null, and the accessors then return one static empty string,
 * so empty names cost no allocation.
 */
#include "talk_base/xml/XmlQualifiedName.h"

#include <atomic>
#include <cstdint>

namespace buzz {

// Copies of one name may be held by trees on several threads: the count is atomic, the
// texts are never written after the block is made.
struct XmlQualifiedName::Rep {
  std::atomic<std::uint32_t> refs{1};
  const std::string name_space;
  const std::string local_name;
};

namespace {

const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

}  // namespace

XmlQualifiedName::XmlQualifiedName(std::string name_space, std::string local_name) {
  if (name_space.empty() && local_name.empty()) return;
  rep_ = new Rep{{1}, std::move(name_space), std::move(local_name)};
}

XmlQualifiedName::XmlQualifiedName(const XmlQualifiedName& other) noexcept : rep_(other.rep_) {
  // A relaxed increment is enough: the copier already holds a reference, so the block cannot be
  // freed meanwhile.
  if (rep_ != nullptr) rep_->refs.fetch_add(1, std::memory_order_relaxed);
}

XmlQualifiedName& XmlQualifiedName::operator=(const XmlQualifiedName& other) noexcept {
  if (other.rep_ != nullptr) other.rep_->refs.fetch_add(1, std::memory_order_relaxed);  // first: self-assignment
  Release();
  rep_ = other.rep_;
  return *this;
}

XmlQualifiedName& XmlQualifiedName::operator=(XmlQualifiedName&& other) noexcept {
  if (this != &other) {
    Release();
    rep_ = std::exchange(other.rep_, nullptr);
  }
  return *this;
}

XmlQualifiedName::~XmlQualifiedName() { Release(); }

void XmlQualifiedName::Release() noexcept {
  // acq_rel makes every holder's earlier reads happen before the delete by whichever thread drops
  // the last count.
  if (rep_ != nullptr && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep_;
  rep_ = nullptr;
}

const std::string& XmlQualifiedName::Namespace() const { return rep_ != nullptr ? rep_->name_space : EmptyText(); }

const std::string& XmlQualifiedName::LocalName() const { return rep_ != nullptr ? rep_->local_name : EmptyText(); }

bool XmlQualifiedName::Equals(const XmlQualifiedName& other) const {
  // Sharing a block is a quick match; otherwise the texts are compared, so equal names built
  // separately still match.
  return rep_ == other.rep_ || (LocalName() == other.LocalName() && Namespace() == other.Namespace());
}

int XmlQualifiedName::Compare(const XmlQualifiedName& other) const {
  if (rep_ == other.rep_) return 0;
  const int by_local = LocalName().compare(other.LocalName());
  if (by_local != 0) return by_local;
  return Namespace().compare(other.Namespace());
}

}  // namespace buzz
