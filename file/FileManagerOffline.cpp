// The offline-file list: asked of the offline server, kept in the transfer records, and
// told to the UI when it holds something new.
#include "file/FileManager.h"

#include <array>
#include <ctime>

#include "file/FileManagerShared.h"
#include "file/OvServer2.h"
#include "file/file_packet.h"
#include "file/tarnbookDB.h"
#include "file/wire_names.h"
#include "talk_base/base/logging.h"

namespace {

// An entry stays fresh while its send time plus 604800 seconds is at least the reference: sent at
// 1000000 against a reference of 1604800 it is fresh, at 1604801 it is not.
constexpr std::uint32_t kOfflineKeepS = 604800;
// A bit above the low byte of a stored flag; the low byte holds the record kind compared below.
constexpr std::uint32_t kListedUnseen = 0x100;

}  // namespace

// Read under user_mutex_, which OnOfflineList takes to write it.
std::uint64_t FileManager::last_offline_list_time() const {
  std::scoped_lock guard(user_mutex_);
  return last_list_time_s_;
}

// Under list_mutex_, an existing connection is reused while it is still connected, else replaced.
// A return of 1 means only that the request went out. The list arrives on the connection's receive
// thread, which closes the connection and passes the list to OnOfflineList. Frames of other ids
// and connection errors are ignored.
int FileManager::RequestOfflineList(std::uint32_t start_index) {
  std::scoped_lock guard(list_mutex_);
  if (list_connection_ == nullptr || !list_connection_->IsConnected()) {
    list_connection_ = std::make_unique<OvServer2>(config_.servers.offline.host, config_.servers.offline.port);
    list_connection_->SetCallbacks(
        [this](OvServer2& connection, std::uint32_t id, std::uint32_t, std::span<const std::uint8_t> message) {
          if (id != file_packet::kOfflineList) return;
          connection.Close();
          LOG(LS_VERBOSE) << "close offline file list socket ";
          OnOfflineList(message);
        },
        [](int) {});
    if (list_connection_->Open() != 1) {
      LOG(LS_ERROR) << "file: req offline filelist failed, cannot connect server";
      return 0;
    }
  }
  file_packet::OfflineListRequest request;
  request.user_id = user_id();
  request.start_index = start_index;
  std::array<std::uint8_t, file_packet::kBufferSize> out{};
  std::size_t length = 0;
  if (const int rc = file_packet::WriteOfflineListRequest(request, out, &length); rc != 0) {
    LOG(LS_ERROR) << "file: package offline file list fail, ret = " << rc;
    return 0;
  }
  if (list_connection_->SendAll(std::span(out.data(), length)) != 1) {
    LOG(LS_ERROR) << "file: req offline filelist failed, send req fail";
    return 0;
  }
  return 1;
}

void FileManager::OnOfflineList(std::span<const std::uint8_t> message) {
  file_packet::OfflineList list;
  if (const int rc = file_packet::ReadOfflineList(message, &list); rc != 0) {
    LOG(LS_ERROR) << "file: decode offline list ack fail, ret = " << rc;
    return;
  }
  const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
  // A zero server time falls back to the local clock.
  const std::uint64_t reference = list.head_u64 != 0 ? list.head_u64 : now;
  std::map<std::string, std::uint32_t> stored;
  FileRecordLibrary& library = records();
  library.GetFileListFromDB(&stored);
  bool any_new = false;
  for (const file_packet::OfflineEntry& entry : list.entries) {
    if (entry.receiver_id != user_id()) continue;
    const bool blacklisted = Blacklisted(entry.sender_id);
    auto name = OfferedFileName(std::string_view(entry.name));
    if (!name) {  // a name that could not be saved under anyway
      file_manager::LogNameRefused(entry.guid, entry.sender_id);
      continue;
    }
    // Each entry for this user gets an offline receive object, blacklisted senders' entries
    // included, with that flag.
    MakeRecvObj(entry.guid, *name, entry.size, entry.sender_id, kModeOffline, blacklisted);
    const bool fresh = entry.send_time_s + kOfflineKeepS >= reference;
    auto it = stored.find(entry.guid);
    // An unknown guid is saved as listed, and counts as new only if the save succeeded and the
    // entry is fresh.
    if (it == stored.end()) {
      if (library.SaveFilePathDB(entry.size, *name, entry.guid, entry.sender_id, entry.send_time_s,
                                 kRecordOfflineListed) != 0 && fresh) {
        any_new = true;
      }
    } else {
      // A known guid is deleted when its sender is blacklisted or it is stale. Otherwise its
      // unseen bit is cleared, and it counts as new while its kind is still listed.
      if (blacklisted || !fresh) {
        library.DeleteFileFromDB(entry.guid);
      } else {
        if ((it->second & kListedUnseen) != 0) {
          library.UpdateFileTimeFlagDB(entry.guid, entry.send_time_s, it->second & ~kListedUnseen);
        }
        if ((it->second & 0xFF) == kRecordOfflineListed) any_new = true;
      }
      // Erased so that what is left after the loop is exactly the stored records the server no
      // longer lists.
      stored.erase(it);
    }
    LOG(LS_VERBOSE) << "file: come filename:" << *name << " guid:" << entry.guid << " filesize:" << entry.size;
  }
  for (const auto& [guid, flag] : stored) {
    // Of those, only records whose low byte is the listed kind or 5 are deleted; others are kept.
    if ((flag & 0xFF) == kRecordOfflineListed || (flag & 0xFF) == 5) library.DeleteFileFromDB(guid);
  }
  {
    std::scoped_lock guard(user_mutex_);
    last_list_time_s_ = reference;
  }
  // One event with code 1, however many entries are new.
  if (any_new) {
    LOG(LS_INFO) << "Get offlineFile count from remote";
    auto e = std::make_unique<FileEvent>();
    e->code = 1;
    Post(file_manager::kMsgOfflineNote, std::move(e));
  }
}
