// The transfer link's thread: owns the link's task runner, takes its work as numbered
// messages from other threads, creates the feature tasks at every login and passes
// their signals on, and reports the link's login and closing to the application shell.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/OimLoginListener.h"
#include "client/OimLoginSettings.h"
#include "client/OimPump.h"
#include "client/OrvaneChatTextMsg.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/Thread.h"

class FileTransferTask;
class OimAudioTask;
class OimBridgeTaskFactory;
class OimClient;
class OimRemoteAssistTask;
class OimTask;
class PictureChatReceiveTask;
class PictureChatSendTask;
class PingTask;
class TextChatReceiveTask;
class TextChatSendTask;

// Created, started and deleted by the application shell's thread. The posting
// operations may be called from any thread; the engine, the client, the pump and the
// tasks belong to this thread alone, so every request is marshalled here.
class OimThread : public talk_base::Thread,
                  public OimPumpNotify,
                  public OimLoginListener,
                  public talk_base::MessageHandler,
                  public sigslot::has_slots<> {
 public:
  enum Request : std::uint32_t {
    kLogin = 1,
    kDisconnect = 2,
    kReconnect = 3,
    kSendText = 4,
    kRequestOffline = 5,
    kRemoteAssist = 6,
    kRemoteAssistNote = 7,
    kAudioNote = 8,
    kCustomerChat = 9,
    kFileNote = 10,       // file transfer: an 841-byte offer for the file task
    kPictureNote = 11,    // file transfer: a 57-byte picture note for the file task
    kPictureResult = 12,  // picture object: the result note to the picture's receiver
    kShutdown = 13,
    kStateReport = 14,  // a login or closing reported from the top of this thread's loop
  };
  static constexpr int kServerNumber = 2;
  static constexpr int kLoginValue = 61440;
  static constexpr std::uint32_t kPingPeriodMs = 20000;
  static constexpr std::uint32_t kPingTimeoutMs = 5000;

  OimThread();
  ~OimThread() override;

  // Before Start. Tests shorten the heart beat; the program plugs in the voice and
  // remote-assistance tasks (without a factory those requests are dropped).
  void SetPingTimings(std::uint32_t period_ms, std::uint32_t timeout_ms);
  void SetBridgeTaskFactory(OimBridgeTaskFactory* factory) { bridge_factory_ = factory; }

  // Posted to this thread; each call returns at once.
  void Login(const OimLoginSettings& settings);
  void Disconnect();
  void Reconnect(const OimLoginSettings& settings);
  void RequestOfflineMessage();
  void PostRemoteAssist(std::uint64_t peer_id);
  void PostRemoteAssistNote(std::uint64_t peer_id, std::uint32_t answer);
  void PostAudioNote(std::uint64_t peer_id, std::uint32_t value);
  void SendCustomerChat(const lua::CustomerChat& chat);
  void PostFileNote(std::span<const std::uint8_t> offer);
  void PostPictureNote(std::span<const std::uint8_t> note);
  void PostPictureResult(std::uint64_t receiver_id, const std::string& guid, bool sent);
  // Waits until this thread has handled the text: dropped unless logged in (3). False
  // when the thread could not take it at all.
  bool SendTextChat(const lua::OrvaneChatTextMsg& message);
  // Ends the link and the thread; from here on nothing is reported. Not on this thread;
  // sends made to the caller's thread meanwhile are served, so a report under way that
  // waits for the caller cannot hold up the end.
  void Shutdown();
  // 0 none, 1 connecting, 2 logging in, 3 logged in, 4 closed. Any thread.
  int GetLoginState() const { return login_state_.load(); }

  // This thread only: the link's client (the parent for a customer-service task), and
  // the live tasks, null when there is none.
  OimClient* GetPumpClient();
  FileTransferTask* GetFileTransferTask() { return file_task_; }
  PictureChatSendTask* GetPictureChatSendTask() { return picture_send_task_; }

  // Emitted on this thread; connect before Start. Pointers and views are valid during
  // the emission only.
  sigslot::signal2<int, int, sigslot::multi_threaded_local> SignalServerError;  // (2, 0) on closing
  sigslot::signal1<int, sigslot::multi_threaded_local> SignalLoginValue;        // 61440 when logged in
  sigslot::signal0<sigslot::multi_threaded_local> SignalSelfCustomerService;
  sigslot::signal1<std::int64_t, sigslot::multi_threaded_local> SignalClockOffset;
  sigslot::signal0<sigslot::multi_threaded_local> SignalPingTimeout;
  sigslot::signal1<const lua::OrvaneChatTextMsg*, sigslot::multi_threaded_local> SignalTextMessage;
  sigslot::signal1<const lua::OrvaneChatTextMsg*, sigslot::multi_threaded_local> SignalTextSendFailed;
  sigslot::signal1<lua::CustomerChat, sigslot::multi_threaded_local> SignalCustomerChat;
  sigslot::signal4<int, std::uint64_t, std::string, int, sigslot::multi_threaded_local> SignalPictureDone;
  sigslot::signal3<std::uint64_t, std::string, int, sigslot::multi_threaded_local> SignalPictureNote;
  sigslot::signal2<std::span<const std::uint8_t>, int, sigslot::multi_threaded_local> SignalFileOffer;
  sigslot::signal1<std::span<const std::uint8_t>, sigslot::multi_threaded_local> SignalFileNotice;

  void OnMessage(talk_base::Message* msg) override;
  void OnStateChange(int state) override;
  void OnSelfCustomerService() override { SignalSelfCustomerService(); }
  void OnClockOffset(std::int64_t offset_seconds) override { SignalClockOffset(offset_seconds); }

 private:
  void ReportState(int state);  // this thread, from its loop
  void StartLogin(const OimLoginSettings& settings, bool reconnect);
  void CreateTasks();
  void OnTaskDestroyed(OimTask* task);
  void OnPingTimeout();
  void OnTextMessage(const lua::OrvaneChatTextMsg* message) { SignalTextMessage(message); }
  void OnTextSendFailed(const lua::OrvaneChatTextMsg* message) { SignalTextSendFailed(message); }
  void OnCustomerChat(lua::CustomerChat chat) { SignalCustomerChat(chat); }
  void OnPictureDone(int kind, std::uint64_t sender, std::string guid, int result) {
    SignalPictureDone(kind, sender, guid, result);
  }
  void OnPictureNote(std::uint64_t sender, std::string guid, int result) { SignalPictureNote(sender, guid, result); }
  void OnFileOffer(std::span<const std::uint8_t> offer, int value) { SignalFileOffer(offer, value); }
  void OnFileNotice(std::span<const std::uint8_t> notice) { SignalFileNotice(notice); }

  // Not owned: children of the client, deleted by the runner; each is forgotten here
  // from its destructor, so none is ever used after it is gone.
  PictureChatReceiveTask* picture_receive_task_ = nullptr;
  PictureChatSendTask* picture_send_task_ = nullptr;
  TextChatSendTask* text_send_task_ = nullptr;
  TextChatReceiveTask* text_receive_task_ = nullptr;
  FileTransferTask* file_task_ = nullptr;
  PingTask* ping_task_ = nullptr;
  OimRemoteAssistTask* assist_task_ = nullptr;
  OimAudioTask* audio_task_ = nullptr;
  static constexpr std::size_t kTaskSlots = 8;
  OimTask* tracked_[kTaskSlots] = {};  // the same tasks in that order, as base pointers
  std::unique_ptr<OimPump> pump_;
  std::atomic<int> login_state_{0};  // written on this thread only
  std::atomic<bool> retired_{false};  // set by Shutdown: no more reports
  std::uint32_t ping_period_ms_ = kPingPeriodMs;
  std::uint32_t ping_timeout_ms_ = kPingTimeoutMs;
  OimBridgeTaskFactory* bridge_factory_ = nullptr;  // not owned: outlives the thread
};
