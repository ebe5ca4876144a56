// The voice client's control pipe: a server thread that accepts the client's connections
// and, per connection, a thread that reads its commands, runs a conference task for it
// and writes the task's messages back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sonavel/CSonavelTask.h"
#include "sonavel/CVolumControl.h"
#include "sonavel/VoiceSeams.h"
#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/NamedPipe.h"
#include "talk_base/pipe/PipeServer.h"
#include "talk_base/pipe/WorkerThread.h"
#include "talk_base/pipe/voice_pipe.h"

namespace sonavel {

// The pipe ids and name, shared with the client.
using namespace voice_pipe;

class OvControlException : public talk_base::Exception {
 public:
  using talk_base::Exception::Exception;
};

// What every connection is given: the task's parts (its pipe sink is the connection
// itself), the mixers and what stop does (the program ends; tests record it).
struct ControlContext {
  CSonavelTask::Parts parts{};  // parts.pipe is ignored
  TaskTimings timings;
  std::function<std::unique_ptr<VolumeControl>()> make_volume = MakeSystemVolumeControl;
  std::function<void()> on_stop = [] { std::exit(0); };
};

class OvControlServer;

// One connection. Made by the server thread, deleted by the server's collector once its
// thread has ended. Messages may be written from any thread, each under the pipe's
// write lock, so a two-word message never interleaves with another.
class OvControlClient : public talk_base::WorkerThread, public VoicePipeSink {
 public:
  OvControlClient(std::unique_ptr<talk_base::NamedPipe> pipe, OvControlServer* server, const ControlContext& context);
  ~OvControlClient() override;

  void SendCreateDone() override;
  void SendConnectDone() override;
  void SendErrorMsg(int kind) override;

 protected:
  void execute() override;
  void onTerminate() override;

 private:
  void Send(std::uint32_t id, std::uint32_t value);
  void HandleCommand(std::uint32_t id, std::uint32_t value);

  std::unique_ptr<talk_base::NamedPipe> pipe_;
  talk_base::DataInputStream in_;
  talk_base::DataOutputStream out_;
  OvControlServer* server_;  // outlives every connection
  const ControlContext& context_;
  std::unique_ptr<VolumeControl> speaker_;
  std::unique_ptr<VolumeControl> microphone_;
  std::unique_ptr<CSonavelTask> task_;  // last made, first gone: its threads call us
};

// The task's messages go to the newest connection; a connection that ends hands the
// role back only if it still holds it.
class OvControlServer : public talk_base::WorkerThread, public VoicePipeSink {
 public:
  // Throws Exception when the pipe can't be served. context is borrowed.
  OvControlServer(const std::string& pipe_name, const ControlContext& context);
  ~OvControlServer() override;

  void SendCreateDone() override;
  void SendConnectDone() override;
  void SendErrorMsg(int kind) override;

  void ClearCurrent(OvControlClient* client);
  // For a program that ends without running destructors: the pipe's files in the runtime
  // folder go now. Any thread.
  void RemoveFiles() { pipe_server_->removeFiles(); }

 protected:
  void execute() override;
  void onTerminate() override;

 private:
  template <class F>
  void WithCurrent(F&& f);

  const ControlContext& context_;
  std::unique_ptr<talk_base::PipeServer> pipe_server_;
  std::recursive_mutex current_lock_;
  OvControlClient* current_ = nullptr;  // under current_lock_
  std::unique_ptr<talk_base::ThreadCollector> collector_;
};

}  // namespace sonavel
