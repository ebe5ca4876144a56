/*
 * Hands out message numbers by name from one process-wide table: the first registration of a name
 * takes the next free number, and later ones get that same number back.
 */
#include "platform/registered_messages.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/window_message.h"

namespace platform {
namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<std::string, std::uint32_t> ids;  // under lock
  std::uint32_t next = kFirstRegisteredMessage;        // under lock
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // process lifetime: no order-of-exit trouble
  return *registry;
}

}  // namespace

std::uint32_t RegisterMessageId(std::string_view name) {
  if (name.empty()) return 0;
  Registry& r = TheRegistry();
  std::scoped_lock guard(r.lock);
  auto found = r.ids.find(std::string(name));
  if (found != r.ids.end()) return found->second;
  // Names already known are still found after the range runs out; only new names get 0.
  if (r.next > kLastRegisteredMessage) return 0;
  const std::uint32_t id = r.next++;
  r.ids.emplace(std::string(name), id);
  return id;
}

}  // namespace platform
