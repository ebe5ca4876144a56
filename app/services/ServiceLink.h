// What every service shares with its server connection: the connection's callbacks,
// sending, UI events, the requests kept for their answers, the error answers that refuse
// a request, and the cache of other users' status.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "talk_base/base/CriticalLock.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/wire/PacketHeader.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

class OvServer;
class ServiceHost;

// A reader over a whole packet's body (what follows the header; nothing when shorter).
inline packet::PacketReader BodyReader(std::span<const std::uint8_t> packet) {
  if (packet.size() < packet::kPacketHeaderSize) return packet::PacketReader({});
  return packet::PacketReader(packet.subspan(packet::kPacketHeaderSize));
}

// A writer over a packet's body, positioned at its first byte after the header.
inline packet::PacketWriter BodyWriter(std::vector<std::uint8_t>& packet) {
  return packet::PacketWriter(std::span<std::uint8_t>(packet).subspan(packet::kPacketHeaderSize));
}

// Requests come from the client and UI threads, the dispatcher runs on the connection's
// receive thread and the heart beat on its keep-alive thread. The derived service's
// tables and the status cache are guarded by lock_; UI events and signals are raised only
// after it is released. Each derived destructor calls Detach() first, so no handler is
// still running against a half-destroyed service.
class ServiceLink : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  // Both borrowed and kept alive longer than the service by the shell.
  ServiceLink(const char* name, OvServer* connection, ServiceHost* host);
  ~ServiceLink() override;
  ServiceLink(const ServiceLink&) = delete;
  ServiceLink& operator=(const ServiceLink&) = delete;

  // Sets the connection's receive, keep-alive and re-login callbacks to this service;
  // Detach() unsets them again.
  void AttachToConnection();

  // Dispatches one packet; the body is the whole body of the frame.
  virtual void OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) = 0;
  virtual int SendHeartBeat() = 0;
  virtual int Relogin() = 0;

  // The status from the cache, -1 when absent.
  int GetUserStatus(std::uint64_t user_id);

  // What the UI event of a refusal carries.
  enum class RefusalCarries {
    kNothing,
    kAck,     // the error answer as a record
    kKeptId,  // the first 8 body bytes (a user or conversation id) of the refused request
    kKept,    // the whole refused request
    kShaped,  // what `shape` makes of the refused request
  };
  // One row of a service's refusals: the reason it answers, the event it raises and what
  // that carries. A row that carries the refused request takes it back from the kept ones:
  // by its sequence and `kept_command`, exactly `kept_length` long; or, with no command,
  // by its sequence alone, at least an id long and one of `kept_among` when that is set.
  // The request is taken back even when the row then finds it unfit.
  struct Refusal {
    std::uint32_t reason;  // kAnyReason: every reason
    std::uint32_t event;
    RefusalCarries carries = RefusalCarries::kNothing;
    std::uint32_t kept_command = 0;
    std::size_t kept_length = 0;
    std::span<const std::uint32_t> kept_among = {};
    std::vector<std::uint8_t> (*shape)(std::span<const std::uint8_t> kept) = nullptr;
  };
  static constexpr std::uint32_t kAnyReason = 0xFFFFFFFF;

 protected:
  // Unsets the connection's callbacks and waits for a handler under way.
  void Detach();
  int Send(std::vector<std::uint8_t> packet, bool keep = false);
  // A request that is its header alone (heart beats, log-outs, list requests).
  int SendBare(std::uint32_t command);
  void PostUi(std::uint32_t event_id, std::span<const std::uint8_t> payload = {});
  // The kept request with this sequence and command, checked for its length (a
  // variable-length request: at least that length).
  std::optional<std::vector<std::uint8_t>> TakeKept(std::uint32_t sequence, std::uint32_t command,
                                                    std::size_t total_length, bool at_least = false);
  // 100000: logged, then every row whose reason matches raises its event, in table order.
  void HandleErrorAck(const packet::PacketHeader& header, std::span<const std::uint8_t> body,
                      std::span<const Refusal> refusals);
  // 1009050 and the personal status answer: updates the status cache and raises 3038;
  // with announce_online, a user who came online (from 2 or below to above 2) raises
  // 3039 first.
  void OnStatusNotice(std::span<const std::uint8_t> body, bool announce_online = false);
  // Under lock_: sets a user's status and returns the one before (0 when none).
  std::uint32_t SetStatusLocked(std::uint64_t user_id, std::uint32_t status);
  // The server's logged-in flag on the connection.
  void MarkLoggedIn();
  // A copy of a field of the derived service, taken under lock_.
  template <class T>
  T Locked(const T& field) {
    talk_base::ScopedCriticalLock guard(lock_);
    return field;
  }

  struct StatusEntry {
    std::uint64_t user_id;
    std::uint32_t status;
  };

  const char* const name_;      // "UserService", "GroupService", ... for log lines
  OvServer* const connection_;  // borrowed: this service's connection
  ServiceHost* const host_;     // borrowed

  talk_base::CriticalLock lock_;      // every table of the derived service, and the one below
  std::vector<StatusEntry> statuses_;  // arrival order

 private:
  std::optional<std::vector<std::uint8_t>> TakeRefused(const Refusal& row, std::uint32_t sequence);
  void PostRefusal(const Refusal& row, std::uint32_t sequence, std::span<const std::uint8_t> body);

  bool attached_ = false;  // set and read on the owner's thread
};
