// Chat pictures: their upload and download, and where a received one lies on disk.
#include "file/FileManager.h"

#include "file/FileManagerShared.h"
#include "file/tarnbookDB.h"
#include "platform/files.h"

int FileManager::QueryImagePath(const std::string& guid, std::string* path) {
  // Looked up for the current user only.
  return records().QueryImagePath(guid, path, user_id());
}

bool FileManager::PostPictureLookup(const std::string& guid) {
  auto event = std::make_unique<FileEvent>();
  event->guid = guid;
  Post(file_manager::kMsgPictureLookup, std::move(event));
  // The event is posted either way; the result only tells whether there is a window to receive it.
  return window_ != platform::kNoWindow;
}

// Returns 0 when the path cannot be examined or no send object is made, else SendPicture's own
// result; the completion callback is set before sending.
int FileManager::SendPicture(const std::string& guid, const std::string& path, std::uint64_t receiver_id,
                             std::uint32_t kind, SendFileObj::PictureSent done) {
  auto info = platform::PathInfo(path);
  if (!info.ok()) return 0;
  auto send = MakeSendObj(receiver_id, guid, path, info->size, false);
  if (send == nullptr) return 0;
  send->SetPictureSent(std::move(done));
  return send->SendPicture(kind, receiver_id);
}

int FileManager::DownloadPicture(const std::string& guid, std::uint64_t picture_sender, RecvFileObj::PictureResult done) {
  // The guid doubles as the file name, and the size is given as all ones.
  auto recv = MakeRecvObj(guid, guid, ~0ull, picture_sender, kModePicture, false);
  if (recv == nullptr) return 0;
  // The save hook holds a pointer to the records library, which must outlive the receive.
  recv->SetPictureHooks(std::move(done), [library = &records()](const std::string& g, const std::string& p) {
    return library->SavePicPathDB(g, p);
  });
  if (recv->DownloadPicture(picture_sender) == 1) return 1;
  // On a failed download the object is marked failed and its release is posted before 0 is
  // returned.
  recv->Fail();
  recv->PostRelease(false);
  return 0;
}
