// A small file-backed store of named text values under case-insensitive keys, standing in
// for the registry values the client reads (an installed plug-in's uninstall entry, ...).
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"

namespace platform {

// Every call reads the file afresh, so values written by another process are seen; every
// change is written whole to a temporary file that then replaces the store, under an
// exclusive lock, so a reader never sees half a store and two writers lose nothing.
class KeyValueStore {
 public:
  // Keys are paths such as "SOFTWARE\Vendor\Product" ('/' counts as '\'); keys and value
  // names compare without regard to ASCII case, as registry keys do.
  explicit KeyValueStore(std::string folder);

  // $ORVANE_REGISTRY_DIR, else $XDG_CONFIG_HOME/orvane, else $HOME/.config/orvane.
  static std::string DefaultFolder();
  // <folder>/registry.txt, mode 0600 in a folder created 0700.
  std::string FilePath() const;

  // True for a key created itself or holding values, and for any key above one of those.
  bool HasKey(std::string_view key) const;
  // kErrorFileNotFound when the key or the value is absent.
  Result<std::string> GetValue(std::string_view key, std::string_view name) const;
  bool HasValue(std::string_view key, std::string_view name) const { return GetValue(key, name).ok(); }

  Status CreateKey(std::string_view key);
  Status SetValue(std::string_view key, std::string_view name, std::string_view value);
  // kErrorFileNotFound when absent.
  Status DeleteValue(std::string_view key, std::string_view name);
  // Removes the key with its values and every key below it.
  Status DeleteKey(std::string_view key);

 private:
  std::string folder_;
};

}  // namespace platform
