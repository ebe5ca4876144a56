// The client's remote-assistance sessions: asks a peer for help or answers a peer's
// request through the transfer link, starts the assistance program on consent, steers it
// over its control pipe, reports the session's course to the UI as named events and
// cleans up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remoteassist/RemoteAssistHost.h"
#include "remoteassist/RemoteAssistOwner.h"
#include "remoteassist/RemoteAssistTask.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/StartOnUseThread.h"

class RemoteAssistPipe;
class RemoteAssistProcess;

// One event for the UI: a number or a text argument.
struct AssistEvent {
  std::string name;
  std::int64_t number = 0;
  std::string text;
  bool has_text = false;
};

// A listener of the UI; release runs when the listener is dropped (after a session).
struct AssistListener {
  std::string name;
  std::function<void(const AssistEvent&)> call;
  std::function<void()> release;
};

// Reached from the UI thread (the Lua calls, UI events), the transfer link's thread (the
// task's signals), its own thread (pipe connect, stops, the connect time-out) and the
// program's watcher and pipe threads. Every session field is read and written under
// lock_; nothing is waited for under it. The program's instance lives until process
// exit; tests make their own and destroy them on the thread that made them.
class OrvaneRemoteAssist : public talk_base::StartOnUseThread,
                           public talk_base::MessageHandler,
                           public RemoteAssistOwner,
                           public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  enum Role : int { kNoRole = 0, kHelped = 1, kViewer = 2 };
  enum State : int { kIdle = 0, kWaiting = 1, kStarting = 2, kConnected = 3, kStopping = 4 };
  enum Code : int { kAccept = 0, kRefuse = 1, kStopCode = 2, kBusy = 4, kClientProblem = 6 };
  enum MessageId : std::uint32_t {
    kPipeConnect = 0,
    kUiIncoming = 4,
    kUiError = 5,
    kStopSession = 6,
    kUiServerConnect = 7,
    kUiServerDisconnect = 8,
    kUiViewerConnect = 9,
    kUiViewerDisconnect = 10,
    kConnectTimeout = 11,
  };

  explicit OrvaneRemoteAssist(RemoteAssistHost host);
  ~OrvaneRemoteAssist() override;

  static OrvaneRemoteAssist& GetInstance();

  // The Lua calls (UI thread).
  int SendAssistApply(std::uint64_t peer);
  void SendAssistCommand(std::uint64_t peer, int code);
  // Leaves text unchanged when a session with the peer can start, else the reason.
  void CheckEnv(std::uint64_t peer, std::string* text);
  // 1 when the program may start now; 0 after posting the reason.
  int PrepareProgram(std::uint64_t peer);
  // PrepareProgram after the peer's accept: when it fails, the peer is told to stop and
  // the session stops here. False then.
  bool PrepareOrStop(std::uint64_t peer);

  // A new task for a transfer link with its signals wired here (the link's thread).
  RemoteAssistTask* NewTask(OimTaskParentInterface* parent);
  // The task's signals, on the transfer link's thread.
  void Attach(RemoteAssistTask* task);
  void OnAssistIncoming(const std::uint64_t& peer);
  void OnAssistReply(const std::uint64_t& peer, const int& code);
  void OnServerNotice(const TransferNotice& notice);
  void OnSendFailed(std::uint32_t command, std::uint64_t peer, std::uint32_t code);

  // RemoteAssistOwner.
  void OnProcessStarted(std::uint64_t session, int pid) override;
  void OnStartFailed(std::uint64_t session, int code) override;
  void OnProgramEnded(std::uint64_t session) override;
  void OnServerConnected(std::uint64_t session) override;
  void OnServerDisconnected(std::uint64_t session) override;
  void OnViewerConnected(std::uint64_t session) override;
  void OnViewerDisconnected(std::uint64_t session, bool stopped_there) override;

  // Listeners, UI thread: the first registered for an event is the one called.
  void AddListener(AssistListener listener);
  void FireEvent(const AssistEvent& event);
  void PruneListeners();  // all but the "OnAssistIncoming" ones

  // Any thread: the chat factory's customer-service check (none: nobody is one).
  void SetCustomerServiceCheck(std::function<bool(std::uint64_t)> check);

  struct Snapshot {
    int role = kNoRole;
    int state = kIdle;
    std::uint64_t helped = 0;
    std::uint64_t viewer = 0;
    std::uint64_t session = 0;
    int pid = 0;
    bool stopped_here = false;
    std::vector<std::string> program_argv;  // of the session's program, when started
  };
  Snapshot snapshot();

  void OnMessage(talk_base::Message* msg) override;

 private:
  std::uint64_t SessionPeerLocked() const;
  bool PostLink(std::uint64_t peer, int code);  // false: not handed to a link
  void PostError(const std::string& text);
  void PostUi(std::uint32_t id, talk_base::MessageData* data = nullptr);
  void PostStopLocked();
  void StartProgramLocked(std::vector<std::string> argv);
  void ConnectPipe(std::uint64_t session);
  void StopSession(std::uint64_t session);
  void OnConnectTimeout(std::uint64_t session);
  bool FindRunningProgram(int* pid);
  void Connected(std::uint64_t session, const char* what);

  const RemoteAssistHost host_;
  const std::string program_name_;  // the file name of host_.program_path

  std::recursive_mutex lock_;  // the session fields below; taken before any lock of a worker
  int role_ = kNoRole;
  std::uint64_t helped_ = 0;
  std::uint64_t viewer_ = 0;
  int state_ = kIdle;
  int pid_ = 0;
  bool stopped_here_ = false;
  bool end_reported_ = false;  // the program or its viewer said the session is over: later reports of it change nothing
  bool reason_kept_ = false;   // the viewer said who ended it: our own stop to the peer does not change stopped_here_
  // The peer knows the session ends: it ended it, or our stop has gone to it. The program's
  // end, which may come before the session's stop has run here, does not tell it again.
  bool peer_knows_end_ = false;
  std::uint64_t session_ = 1;  // counts sessions: a stop ends this one and opens the next
  std::unique_ptr<RemoteAssistProcess> process_;
  std::unique_ptr<RemoteAssistPipe> pipe_;
  std::function<bool(std::uint64_t)> is_customer_service_;

  std::mutex listeners_mutex_;  // never held while a listener runs
  std::vector<AssistListener> listeners_;
};
