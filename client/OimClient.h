// The root task of the transfer link: owns the engine and the socket, connects to the
// transfer server, passes bytes both ways and reports the link's state. The feature
// tasks are its children and reach the engine through its OimClientInterface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/OimClientInterface.h"
#include "client/OimTaskParentInterface.h"
#include "talk_base/base/sigslot.h"

class AsyncSocket;
class OimEngineImpl;
class OimLoginListener;
struct OimLoginSettings;

// Lives on the transfer-link thread, as a child of the pump.
class OimClient : public OimTaskParentInterface, public OimClientInterface, public sigslot::has_slots<> {
 public:
  enum { STATE_PRE_LOGIN = STATE_NEXT, STATE_START_LOGIN = STATE_NEXT + 1 };

  explicit OimClient(talk_base::TaskParent* parent);
  ~OimClient() override;

  // 0 done; 1 null socket; 2 a socket is already held (the new one is dropped). Makes
  // the engine with its login step, which reports to listener (may be null; it outlives
  // the client).
  int Connect(const OimLoginSettings& settings, std::unique_ptr<AsyncSocket> socket,
              OimLoginListener* listener = nullptr);
  // 2 without a socket; else aborts the task, disconnects the engine and drops the socket.
  int Disconnect();
  // The engine has closed (or its close was reported): a task not yet swept, but one
  // that will never carry the link again.
  bool IsClosed() const;
  // The engine; null before Connect.
  OimEngineImpl* engine();

  OimClientInterface* GetClient() override { return this; }
  int GetState() override;
  const std::uint64_t& GetUser() override;
  std::uint32_t NextSequence() override;
  int SendPacket(const Packet* packet) override;
  int AddOimTask(OimTask* task, int level) override;
  int RemoveOimTask(OimTask* task) override;

  // Every state change of the link; CLOSED exactly once. Transfer-link thread.
  sigslot::signal1<int> SignalStateChange;
  // Emitted by the destructor, so that the pump forgets its pointer in time.
  sigslot::signal1<OimClient*> SignalClientDestroyed;

 protected:
  std::string StateName(int state) override;
  int RunStateStep(int state) override;
  int ProcessStart() override;
  int ProcessResponse() override;
  int OnTimeout() override { return STATE_DONE; }

 private:
  class Private;
  friend class Private;
  void ReportClosed();

  std::unique_ptr<Private> d_;
  bool delivering_signal_ = false;
  bool valid_ = true;  // false from the start of destruction
};
