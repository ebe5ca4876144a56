/*
 * Implements the base that every service shares with its server connection. It points the
 * connection's receive, keep-alive and re-login callbacks at the derived class's virtual handlers,
 * and sends packets either plainly or kept so the answer can find them. It raises UI events
 * through the host. Error answers are matched against a derived service's table of Refusal rows; a
 * matching row may take the refused request back and post it, its id or a shaped copy. A status
 * cache under lock_ records other users' status and tells when one came online.
 */
#include "app/services/ServiceLink.h"

#include <algorithm>
#include <utility>

#include "app/services/OvServer.h"
#include "app/services/ServiceHost.h"
#include "app/services/ui_events.h"
#include "app/services/user_records.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"

namespace {
// Length of the id that starts a request body: the least a sequence-only refusal accepts, and what
// a kKeptId row posts.
constexpr std::size_t kIdBytes = 8;
}  // namespace

ServiceLink::ServiceLink(const char* name, OvServer* connection, ServiceHost* host)
    : name_(name), connection_(connection), host_(host) {}

ServiceLink::~ServiceLink() { Detach(); }

void ServiceLink::AttachToConnection() {
  // The lambdas capture this, so the callbacks must be cleared by Detach() before the object goes
  // away; the destructor does so.
  connection_->SetReceiveCallback(
      [this](const packet::PacketHeader& header, std::span<const std::uint8_t> body) { OnServerPacket(header, body); });
  connection_->SetKeepAliveCallback([this] { return SendHeartBeat(); });
  connection_->SetReloginCallback([this] { return Relogin(); });
  attached_ = true;
}

void ServiceLink::Detach() {
  // A second call does nothing, so a derived destructor's Detach() followed by this class's
  // destructor clears the callbacks once.
  if (!attached_) return;
  attached_ = false;
  connection_->ClearCallbacks();
}

int ServiceLink::Send(std::vector<std::uint8_t> packet, bool keep) {
  // With keep, the connection holds the packet under its sequence so that TakeKept or TakeRefused
  // can find it when the answer arrives.
  return keep ? connection_->SendAndKeep(packet) : connection_->SendPacket(packet);
}

// The packet is sized to the header alone, so its body is empty.
int ServiceLink::SendBare(std::uint32_t command) { return Send(packet::NewPacket(command, packet::kPacketHeaderSize)); }

void ServiceLink::PostUi(std::uint32_t event_id, std::span<const std::uint8_t> payload) {
  // An empty payload goes to the host as a null pointer with length 0.
  host_->SendUiMessage(event_id, payload.empty() ? nullptr : payload.data(), static_cast<std::uint32_t>(payload.size()));
}

std::optional<std::vector<std::uint8_t>> ServiceLink::TakeKept(std::uint32_t sequence, std::uint32_t command,
                                                               std::size_t total_length, bool at_least) {
  auto kept = connection_->FindPending(sequence, command);
  if (!kept) return std::nullopt;
  // With at_least a length of 20 accepts a 20- or 24-byte request; without it only exactly 20
  // bytes passes.
  if (at_least ? kept->size() < total_length : kept->size() != total_length) {
    LOG(LS_WARNING) << name_ << ": kept request " << command << " has length " << kept->size();
    return std::nullopt;
  }
  return kept;
}

void ServiceLink::HandleErrorAck(const packet::PacketHeader& header, std::span<const std::uint8_t> body,
                                 std::span<const Refusal> refusals) {
  const auto ack = packet::ParseErrorAck(body);
  if (!ack) return;
  talk_base::DebugPrint("%s : ERROR_ACK_ID: type(%d) reason(%d)\r\n", name_, static_cast<int>(ack->type),
                        static_cast<int>(ack->reason));
  // Every matching row fires, in table order, so one reason can raise several events when a
  // kAnyReason row is present too.
  for (const Refusal& row : refusals) {
    if (row.reason == kAnyReason || row.reason == ack->reason) PostRefusal(row, header.sequence, body);
  }
}

std::optional<std::vector<std::uint8_t>> ServiceLink::TakeRefused(const Refusal& row, std::uint32_t sequence) {
  // With a command, the lookup is by sequence and command and the length must equal kept_length
  // exactly.
  if (row.kept_command != 0) return TakeKept(sequence, row.kept_command, row.kept_length);
  auto kept = connection_->FindPending(sequence);
  // By sequence alone the request must hold the header plus the 8-byte id, which is what kKeptId
  // slices out.
  if (!kept || kept->size() < packet::kPacketHeaderSize + kIdBytes) return std::nullopt;
  if (!row.kept_among.empty()) {
    const auto kept_header = packet::ReadPacketHeader(*kept);
    // An unreadable header, or a command not in kept_among, rejects the request.
    if (!kept_header || std::find(row.kept_among.begin(), row.kept_among.end(), kept_header->command) == row.kept_among.end()) {
      return std::nullopt;
    }
  }
  return kept;
}

void ServiceLink::PostRefusal(const Refusal& row, std::uint32_t sequence, std::span<const std::uint8_t> body) {
  // kNothing and kAck rows need no kept request, so they post and return before any lookup.
  switch (row.carries) {
    case RefusalCarries::kNothing: PostUi(row.event); return;
    case RefusalCarries::kAck: PostUi(row.event, RecordWithBody(body)); return;
    case RefusalCarries::kKeptId:
    case RefusalCarries::kKept:
    case RefusalCarries::kShaped: break;
  }
  const auto kept = TakeRefused(row, sequence);
  if (!kept) return;
  if (row.carries == RefusalCarries::kKeptId) {
    PostUi(row.event, std::span(*kept).subspan(packet::kPacketHeaderSize, kIdBytes));
  } else if (row.carries == RefusalCarries::kKept) {
    PostUi(row.event, *kept);
  } else {
    // Reached only for kShaped; shape defaults to nullptr, so a kShaped row must set it.
    PostUi(row.event, row.shape(*kept));
  }
}

void ServiceLink::OnStatusNotice(std::span<const std::uint8_t> body, bool announce_online) {
  packet::PacketReader in(body);
  const std::uint64_t user_id = in.U64();
  const std::uint32_t status = in.U32();
  // A body too short for the id and status drops the notice without touching the cache.
  if (in.Failed()) return;
  bool came_online = false;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // Came online means the previous status was 2 or less and the new one above 2: 2 to 3 counts,
    // 3 to 4 does not. An unknown user yields 0, so a first notice of 3 also counts.
    came_online = SetStatusLocked(user_id, status) <= 2 && status > 2;
  }
  // The record is built and the events posted after the lock is released.
  const auto record = BuildStatusRecord(user_id, status);
  if (announce_online && came_online) PostUi(ui_event::kUserOnline, record);
  PostUi(ui_event::kUserStatus, record);
}

std::uint32_t ServiceLink::SetStatusLocked(std::uint64_t user_id, std::uint32_t status) {
  // Linear search; the cache keeps one entry per user, in arrival order.
  auto it = std::find_if(statuses_.begin(), statuses_.end(), [&](const StatusEntry& e) { return e.user_id == user_id; });
  if (it == statuses_.end()) {
    statuses_.push_back({user_id, status});
    return 0;
  }
  return std::exchange(it->status, status);
}

int ServiceLink::GetUserStatus(std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  auto it = std::find_if(statuses_.begin(), statuses_.end(), [&](const StatusEntry& e) { return e.user_id == user_id; });
  // -1 means the user has no entry; statuses are returned as int.
  return it == statuses_.end() ? -1 : static_cast<int>(it->status);
}

void ServiceLink::MarkLoggedIn() { connection_->SetLoggedIn(1); }
