// The transfer link's engine: frames the received byte stream by the header's length,
// stamps sequence and send time (seconds) on what the tasks send, dispatches received
// packets to the login task or to the handlers by level, and reports state changes once
// per outermost call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/OimEngine.h"
#include "client/OimLoginEngine.h"
#include "client/Packet.h"

class OimEngineImpl : public OimEngine, public OimLoginEngine {
 public:
  // No packet of this link comes near it; a header announcing more closes the link.
  static constexpr std::uint32_t kMaxBodyBytes = 64 * 1024;

  OimEngineImpl();
  ~OimEngineImpl() override;

  int SetOutputHandler(OimOutputHandler* handler) override;
  int HandleInput(const std::uint8_t* bytes, std::size_t length) override;
  int ConnectionClosed(int subcode) override;
  void SignalError(int error, int subcode) override;
  int SetUser(std::uint64_t user_id) override;
  const std::uint64_t& GetUser() override { return user_id_; }
  int SetAuthText(const std::string& text) override;
  std::string GetAuthText() override { return auth_text_; }
  int SetLoginFlag(bool flag) override;
  bool GetLoginFlag() override { return login_flag_; }
  int SetSessionHandler(OimSessionHandler* handler) override;
  int Connect() override;
  State GetState() override { return state_; }
  void ResetState() override { state_ = STATE_START; }
  Error GetError(int* subcode) override;
  int Disconnect() override;
  int AddPacketHandler(OimResponseHandler* handler, int level) override;
  int RemovePacketHandler(OimResponseHandler* handler) override;
  int SendPacket(const Packet* packet) override;
  std::uint32_t NextSequence() override { return sequence_++; }
  OimLoginTask* GetLoginTask() override { return login_task_.get(); }
  void SetLoginTask(OimLoginTask* task) override;

  // For the login task.
  void WritePacket(const Packet& packet) override;
  void LoginDone(std::uint64_t user_id) override;
  void RaiseReset() override { reset_ = true; }
  std::uint64_t bound_user() const { return bound_user_id_; }

 private:
  // A scope remembers the state it began in; the outermost one flushes the output and
  // reports a change.
  int OpenScope();
  void CloseScope(int remembered);
  void Dispatch(Packet* packet);
  void DispatchToLoginTask(Packet* packet);  // null asks it to send its request

  int depth_ = 0;
  std::uint64_t user_id_ = 0;
  std::string auth_text_;
  bool login_flag_ = false;
  std::uint64_t bound_user_id_ = 0;
  std::uint32_t sequence_ = 0;
  State state_ = STATE_START;
  Error error_ = ERROR_NONE;
  int subcode_ = 0;
  bool reset_ = false;                       // while raised, received packets are dropped
  OimOutputHandler* output_ = nullptr;       // not owned: the client outlives its engine's calls
  OimSessionHandler* session_ = nullptr;     // not owned
  std::unique_ptr<OimLoginTask> login_task_;
  std::vector<OimResponseHandler*> handlers_[kHandlerLevels];  // not owned: tasks unregister themselves
  std::vector<std::uint8_t> input_;          // received bytes not yet framed, from input_read_
  std::size_t input_read_ = 0;
  std::vector<std::uint8_t> output_bytes_;   // written, not yet handed to the output handler
};
