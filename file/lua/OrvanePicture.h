// The pictures of chat messages for the scripts: a picture known by its 36-character guid
// is uploaded and announced to the chat partner, or found on this computer, or fetched
// from the picture server when its sender's note comes (or at once); the result reaches
// the scripts as "OnPictureComplete" followed by the guid.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_object/UiEvent.h"
#include "app/services/ChatLink.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"
#include "uiengine/lua_runtime.h"

class FileManager;
class OimThread;
namespace talk_base {
class Thread;
}

namespace lua {

inline constexpr const char* kPictureObjName = "Orvane.Picture.Obj";
inline constexpr const char* kPictureClassName = "Orvane.Picture";

// What the picture object needs of the running client. Any thread.
class PictureEnvironment {
 public:
  virtual ~PictureEnvironment() = default;
  virtual std::uint64_t CurrentUserId() = 0;
  // Where Lua runs; null when there is none (then nothing is posted).
  virtual talk_base::Thread* UiThread() = 0;
  // How an upload ended, told to the partner of each chat kind.
  virtual void SendPersonalResult(std::uint64_t peer, const std::string& guid, bool sent) = 0;
  virtual void SendGroupNotice(std::uint64_t group, const std::string& guid, bool sent) = 0;
  virtual void SendEnterpriseNotice(std::uint64_t department, const std::string& guid, bool sent) = 0;
  virtual void SendDiscussNotice(std::uint64_t discussion, const std::string& guid, bool sent) = 0;
};

// Lives on the UI thread, which makes and destroys it and runs its Lua methods, its
// messages and its listeners. Notes come on the services' and the link's threads, upload
// and download results on transfer threads: those hold only a weak reference, so a
// result that comes after the object is gone is dropped. The guid lists and listener
// removal are under one re-entrant lock, taken before the file manager's.
class OrvanePicture : public talk_base::MessageHandler,
                      public sigslot::has_slots<sigslot::multi_threaded_local>,
                      public std::enable_shared_from_this<OrvanePicture> {
 public:
  OrvanePicture(FileManager& files, std::shared_ptr<PictureEnvironment> environment);
  ~OrvanePicture() override;

  // The program's object, set by its wiring; null before.
  static OrvanePicture* GetInstance();
  static void SetInstance(OrvanePicture* picture);

  // The picture-done signal of a transfer link (before the link starts).
  void ConnectLink(OimThread& link);
  // The listener of the chat sink: the group, enterprise and discussion picture notes.
  std::shared_ptr<ChatLink> SinkListener();

  // UI thread.
  void SendPicture(int kind, std::uint64_t peer, const std::string& guid);
  void RecvPicture(const std::string& guid, int wait_ms, int mode);
  std::string GetBitmapGuid(const std::string& guid);
  void AddListener(lua_State* L, int reference, const std::string& name);
  void RemoveEvent(const std::string& guid);

  // Any thread: a sender's note about its upload (result 5: it failed).
  void OnPictureNote(int kind, std::uint64_t sender, const std::string& guid, int result);

  void OnMessage(talk_base::Message* msg) override;

 private:
  struct PictureResult {
    std::string guid;
    bool found = false;
    std::string path;
  };
  struct WaitExpired {
    std::string guid;
    std::uint64_t serial = 0;
  };
  struct Waiting {
    std::string guid;
    std::uint64_t serial = 0;
  };
  class Sink;

  void OnLinkPictureDone(int kind, std::uint64_t sender, std::string guid, int result);
  int LookUp(const std::string& guid, std::string* path);
  void FetchNow(const std::string& guid, std::uint64_t sender);
  void OnSendFinished(const std::string& guid, int kind, std::uint64_t peer, bool sent);
  void OnRecvFinished(const std::string& guid, const std::string& path);
  void OnWaitExpired(const WaitExpired& expired);
  void FireResult(const PictureResult& result);
  bool IsWaiting(const std::string& guid) const;
  void RemoveListenersOf(const std::string& name);

  FileManager& files_;
  std::shared_ptr<PictureEnvironment> environment_;
  std::shared_ptr<Sink> sink_;

  mutable std::recursive_mutex lock_;
  std::vector<ListenerRecord> listeners_;
  std::vector<std::string> pending_;
  std::vector<std::string> downloading_;
  std::vector<Waiting> waiting_;
  std::vector<std::string> given_up_;
  std::uint64_t next_serial_ = 0;
  bool lookup_connected_ = false;
};

// The program's environment: the main object, its link and services.
std::shared_ptr<PictureEnvironment> MainDllPictureEnvironment();

}  // namespace lua

// The start-up row of "Orvane.Picture.Obj"; nothing for a null env.
void RegisterPictureObj(LRT_Env* env);
