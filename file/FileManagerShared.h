// What the files of the file manager share: the window messages that carry its events
// to the UI thread, and the one line that tells of a refused name.
#pragma once

#include <cstdint>
#include <string>

namespace file_manager {

enum : std::uint32_t {
  kMsgConnect = 8025,
  kMsgProgress = 8026,
  kMsgComplete = 8027,
  kMsgCheckFiles = 8031,
  kMsgFileCome = 8032,
  kMsgOfflineNote = 8033,
  kMsgOffReady = 8036,
  kMsgOffStop = 8037,
  kMsgOffItem = 8038,
  kMsgOffNospace = 8039,
  kMsgPeerOffline = 8040,
  kMsgPictureLookup = 8634,
  kMsgDump = 8635,
};

// A peer's or the offline server's name that could lead outside the folder it is saved
// in, refused on whichever road it came.
void LogNameRefused(const std::string& guid, std::uint64_t sender_id);

}  // namespace file_manager
