// One open key of a key-value store, with the registry's result codes: the client asks
// it whether a value exists (an installed plug-in's uninstall entry).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class KeyValueStore;
}

namespace talk_base {

// A Win32 error as an HRESULT: itself when <= 0, else 0x80070000 | (e & 0xFFFF).
inline std::int32_t HresultFromWin32(std::int32_t e) {
  return e <= 0 ? e : static_cast<std::int32_t>(0x80070000u | (static_cast<std::uint32_t>(e) & 0xFFFFu));
}

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // 0 when the key exists and is now the open one; 0x80070002 when it is absent, and
  // then the key already open stays open. The store must outlive the open key.
  std::int32_t Open(platform::KeyValueStore* root, std::string_view sub_key);
  // 0; forgets the open key.
  std::uint32_t Close();
  std::int32_t CloseAsHresult() { return HresultFromWin32(static_cast<std::int32_t>(Close())); }
  bool HasValue(std::string_view name) const;
  bool IsOpen() const { return root_ != nullptr; }

 private:
  platform::KeyValueStore* root_ = nullptr;  // borrowed; null when no key is open
  std::string key_;
};

}  // namespace talk_base
