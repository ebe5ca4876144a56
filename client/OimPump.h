// The transfer link's task runner: its one child is the link's client. It starts,
// restarts and stops the login, runs the tasks on the link thread and passes the
// client's state changes to its notify target.
#pragma once

#include <cstdint>
#include <memory>

#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/TaskRunner.h"

class AsyncSocket;
namespace talk_base {
class MessageQueue;
}
class OimClient;
class OimLoginListener;
struct OimLoginSettings;

class OimPumpNotify {
 public:
  virtual ~OimPumpNotify() = default;
  virtual void OnStateChange(int state) = 0;
};

// Lives on the transfer-link thread; queue is that thread's.
class OimPump : public talk_base::MessageHandler, public talk_base::TaskRunner {
 public:
  static constexpr std::uint32_t kRunTasksMessage = 1;
  static constexpr std::uint32_t kTimeoutMessage = 2;
  static constexpr std::uint32_t kLoginWatchMessage = 9999;
  static constexpr int kLoginWatchDelayMs = 10000;

  // listener hears the login step of every client; may be null.
  OimPump(OimPumpNotify* notify, talk_base::MessageQueue* queue, OimLoginListener* listener = nullptr);
  ~OimPump() override;

  // Starts the client's login; a client already started is left as it is (the socket
  // is dropped), so two requests before the runner steps it start it once.
  void DoLogin(const OimLoginSettings& settings, std::unique_ptr<AsyncSocket> socket);
  // Makes a new client when the old one has finished, then logs in.
  void Reconnect(const OimLoginSettings& settings, std::unique_ptr<AsyncSocket> socket);
  void DoDisconnect();
  // The client, or null once the runner has deleted it.
  OimClient* GetClient() { return client_; }
  bool HasLiveClient();
  void OnStateChange(int state);

  void WakeTasks() override;
  void OnMessage(talk_base::Message* msg) override;

 protected:
  // Time-outs (customer service, any task's) fire when due, not at the next packet.
  void OnTimeoutChange() override;

 private:
  void NewClient();
  void OnClientDestroyed(OimClient* client);

  OimClient* client_ = nullptr;           // owned by the runner as its child task once started
  bool client_started_ = false;           // before that, by this pump
  int last_state_ = 0;
  OimPumpNotify* notify_;                 // not owned: the thread that owns this pump
  OimLoginListener* listener_;            // not owned: outlives the pump
  talk_base::MessageQueue* queue_;        // not owned: the link thread
  bool wake_posted_ = false;
};
