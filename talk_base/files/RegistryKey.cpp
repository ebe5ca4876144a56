/*
 * Opens, tests and forgets one key of a store. An open key is only the store pointer plus the
 * key's name, so closing touches nothing in the store.
 */
#include "talk_base/files/RegistryKey.h"

#include "platform/KeyValueStore.h"
#include "platform/error_numbers.h"

namespace talk_base {

std::int32_t RegistryKey::Open(platform::KeyValueStore* root, std::string_view sub_key) {
  if (root == nullptr) return HresultFromWin32(platform::kErrorInvalidHandle);
  if (!root->HasKey(sub_key)) return HresultFromWin32(platform::kErrorFileNotFound);
  // Reached only once the new key is known to exist, so a failed Open leaves the previous key
  // open.
  const std::int32_t closed = CloseAsHresult();
  root_ = root;
  key_ = std::string(sub_key);
  return closed;
}

std::uint32_t RegistryKey::Close() {
  root_ = nullptr;
  key_.clear();
  return 0;
}

bool RegistryKey::HasValue(std::string_view name) const { return root_ != nullptr && root_->HasValue(key_, name); }

}  // namespace talk_base
