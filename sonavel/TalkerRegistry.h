// The members heard in the channel, by user id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sonavel/VoiceSeams.h"

namespace sonavel {

// Thread-safe. Records are shared: one removed here lives on while playback holds it.
class TalkerRegistry {
 public:
  std::shared_ptr<TalkerRecord> Find(std::uint32_t user_id) const;
  // A new record for the id; an existing one is replaced.
  std::shared_ptr<TalkerRecord> Add(std::uint32_t user_id);
  // The removed record, or null when there was none.
  std::shared_ptr<TalkerRecord> Remove(std::uint32_t user_id);
  std::vector<std::shared_ptr<TalkerRecord>> TakeAll();
  std::size_t size() const;

 private:
  mutable std::mutex lock_;
  std::map<std::uint32_t, std::shared_ptr<TalkerRecord>> talkers_;
};

}  // namespace sonavel
