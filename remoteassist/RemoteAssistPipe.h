// The client end of the assistance program's control pipe: writes the start command and
// then reads the program's messages on a thread of its own; the stop command may come
// from any thread. Also the one-off question who holds a program found running.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/NamedPipe.h"
#include "talk_base/thread/Thread.h"

class RemoteAssistOwner;

inline constexpr const char16_t* kServerControlPipe = u"OrvaneServer_Control_Pipe";
inline constexpr const char16_t* kViewerControlPipe = u"OrvaneViewer_Control_Pipe";

// The pipe's command and message ids.
inline constexpr std::uint32_t kPipeStart = 8;
inline constexpr std::uint32_t kPipeStop = 48;
inline constexpr std::uint32_t kPipeStopAndAsk = 49;
inline constexpr std::uint32_t kPipeServerConnected = 38;
inline constexpr std::uint32_t kPipeServerDisconnected = 39;
inline constexpr std::uint32_t kPipeViewerConnected = 40;
inline constexpr std::uint32_t kPipeViewerDisconnected = 41;

// The record that follows the address in the start command.
inline constexpr std::size_t kStartRecordSize = 28;
inline constexpr std::uint32_t kHelpedSideValue = 20003;
inline constexpr std::uint32_t kViewerSideValue = 20001;

struct PipeStartCommand {
  std::string address;      // "<host>::<port>" of the assistance server
  std::uint8_t extra = 0;   // the byte after the address
  std::uint64_t helped_id = 0;
  bool helped_side = false;
};

// The 28-byte record: "tandrik4", 0, the side's value, 0, the helped id (little-endian).
std::array<std::uint8_t, kStartRecordSize> BuildStartRecord(std::uint64_t helped_id, bool helped_side);

// Made and started by the controller, stopped and deleted by it on its own thread (after
// Close, which ends a read under way). The owner outlives the object.
class RemoteAssistPipe : public talk_base::Thread {
 public:
  // pipe may be null (the session stopped before it connected): the thread then only
  // reports the end.
  RemoteAssistPipe(RemoteAssistOwner* owner, std::uint64_t session, std::unique_ptr<talk_base::NamedPipe> pipe,
                   std::optional<PipeStartCommand> start);
  ~RemoteAssistPipe() override;

  void Run() override;
  // 48, 0. Any thread. Left out while the start command is still under way (the stop
  // handling that follows closes the pipe anyway), so no command splits another.
  void SendStopCommand();
  bool start_finished() const { return started_.load(); }
  // Ends the pipe: a read or write under way fails at once. Any thread, idempotent.
  void Close();

  // 49, 0 on a pipe of our own, then the u64 answer: who holds the program; 0 when
  // nobody, when the pipe breaks, or when no answer comes within deadline_ms.
  static std::uint64_t QueryOccupant(talk_base::NamedPipe& pipe, int deadline_ms);

 private:
  void SendStartCommand(const PipeStartCommand& start);
  void ReadMessages();
  void Skip(std::uint32_t bytes);

  RemoteAssistOwner* owner_;  // borrowed: the controller outlives its pipes
  const std::uint64_t session_;
  std::unique_ptr<talk_base::NamedPipe> pipe_;  // set at construction, closed by Close
  std::optional<PipeStartCommand> start_;
  std::atomic<bool> started_{false};  // the start command is through (or failed)
  std::unique_ptr<talk_base::DataInputStream> in_;
  std::unique_ptr<talk_base::DataOutputStream> out_;
};
