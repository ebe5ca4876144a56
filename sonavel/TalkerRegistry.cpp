/*
 * Keeps records keyed by user id in a map behind one mutex. Callers get shared_ptrs, so a record
 * dropped from the map stays alive while any caller still holds it.
 */
#include "sonavel/TalkerRegistry.h"

namespace sonavel {

std::shared_ptr<TalkerRecord> TalkerRegistry::Find(std::uint32_t user_id) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = talkers_.find(user_id);
  return it != talkers_.end() ? it->second : nullptr;
}

std::shared_ptr<TalkerRecord> TalkerRegistry::Add(std::uint32_t user_id) {
  // The record is built before the lock is taken, which keeps the locked part short.
  auto talker = std::make_shared<TalkerRecord>();
  talker->user_id = user_id;
  std::lock_guard<std::mutex> guard(lock_);
  talkers_[user_id] = talker;
  return talker;
}

std::shared_ptr<TalkerRecord> TalkerRegistry::Remove(std::uint32_t user_id) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = talkers_.find(user_id);
  if (it == talkers_.end()) return nullptr;
  std::shared_ptr<TalkerRecord> removed = std::move(it->second);
  talkers_.erase(it);
  return removed;
}

std::vector<std::shared_ptr<TalkerRecord>> TalkerRegistry::TakeAll() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::shared_ptr<TalkerRecord>> all;
  // Each pointer is moved out and the map is then cleared, leaving the registry empty. The vector
  // comes out in ascending id order.
  for (auto& [id, talker] : talkers_) all.push_back(std::move(talker));
  talkers_.clear();
  return all;
}

std::size_t TalkerRegistry::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return talkers_.size();
}

}  // namespace sonavel
