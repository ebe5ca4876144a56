// What the group, enterprise and discussion services share: two connections (the main
// server's, for online-status requests, and the service's own), one re-entrant lock over
// the tables, the login-value and chat signals, the reassembly of incoming text, the
// status cache, and the helpers that send requests and raise UI events.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/OrvaneChatTextMsg.h"
#include "client/TextAssembler.h"
#include "talk_base/CriticalLock.h"
#include "talk_base/sigslot.h"
#include "talk_base/wire/PacketHeader.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

class ChatLink;

// A reader over a whole packet's body (what follows the header; nothing when shorter).
inline packet::PacketReader BodyReader(std::span<const std::uint8_t> packet) {
  if (packet.size() < packet::kPacketHeaderSize) return packet::PacketReader({});
  return packet::PacketReader(packet.subspan(packet::kPacketHeaderSize));
}

// A writer over a packet's body, positioned at its first byte after the header.
inline packet::PacketWriter BodyWriter(std::vector<std::uint8_t>& packet) {
  return packet::PacketWriter(std::span<std::uint8_t>(packet).subspan(packet::kPacketHeaderSize));
}
class OvServer;
class ServiceHost;

// Requests and queries come from the client and UI threads, the dispatcher runs on the
// service connection's receive thread and the heart beat on its keep-alive thread.
// Tables are guarded by lock_; UI events, signals and chat-link calls are made only
// after it is released. Each derived destructor calls Detach() first, so no handler is
// still running against a half-destroyed service.
class ServiceFrame : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  // All borrowed and kept alive longer than the service by the shell; chat may be null.
  ServiceFrame(const char* name, int kind, int login_value, OvServer* user_connection, OvServer* connection,
               ServiceHost* host, ChatLink* chat);
  ~ServiceFrame() override;
  ServiceFrame(const ServiceFrame&) = delete;
  ServiceFrame& operator=(const ServiceFrame&) = delete;

  // Sets the connection's receive, keep-alive and re-login callbacks to this service.
  void AttachToConnection();

  // Emitted on the receive thread with no lock of the service held. Chat (texts, failed
  // texts on the sender's thread, gone conversations, picture notes) has one outlet: the
  // chat sink given at construction.
  sigslot::signal1<int, sigslot::multi_threaded_local> SignalLoginValue;

  virtual void OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) = 0;
  virtual int SendHeartBeat() = 0;
  virtual int Relogin() = 0;

  // The status from the cache, -1 when absent.
  int GetUserStatus(std::uint64_t user_id);
  int login_value() const { return login_value_; }

 protected:
  // A text piece's message fields, word and text, as a link reads them.
  struct Piece {
    lua::OrvaneChatTextMsg fields;
    std::uint32_t word = 0;
    std::string text;
  };
  // Builds the packet of one piece from its word and its text.
  using PieceBuilder = std::function<std::vector<std::uint8_t>(std::uint32_t word, const std::string& text)>;

  // Unsets the connection's callbacks and waits for a handler under way.
  void Detach();
  int Send(std::vector<std::uint8_t> packet, bool keep = false);
  void PostUi(std::uint32_t event_id, std::span<const std::uint8_t> payload = {});
  // The kept request with this sequence and command, checked for its length (a
  // variable-length request: at least that length).
  std::optional<std::vector<std::uint8_t>> TakeKept(std::uint32_t sequence, std::uint32_t command,
                                                    std::size_t total_length, bool at_least = false);
  // A 28-byte request naming one id.
  int SendIdRequest(std::uint32_t command, std::uint64_t id, bool keep = false);
  // The group and discussion servers' 564-byte text pieces and 77-byte picture notes.
  int SendRoomText(std::uint32_t command, const lua::OrvaneChatTextMsg& item, const char* send_log);
  int SendRoomPictureNotice(std::uint32_t command, std::uint64_t id, std::string_view picture, bool flag);
  // 72-byte login: own user id, type (1 login, 2 re-login), the session key.
  int SendLogin(std::uint32_t command, std::uint32_t type);
  // 1009030 on the main connection, at most `batch` ids a packet; 1 when every packet went.
  int SendOnlineStatusRequest(const std::vector<std::uint64_t>& ids, std::size_t batch);
  // 1009050: updates the status cache and raises 3038.
  void OnStatusNotice(std::span<const std::uint8_t> body);
  // Cuts the text and sends one packet per piece; a text the pieces cannot hold, or a
  // failed send, ends in the failed-text signal and 0.
  int SendTextPieces(const lua::OrvaneChatTextMsg& record, const PieceBuilder& build, const char* send_log);
  // The text piece of the group and discussion servers: conversation, sender, two u32
  // caller words, the piece word, the message type and the 512-byte piece.
  Piece ParseRoomTextPiece(std::span<const std::uint8_t> body, bool* ok) const;
  // A picture note: the sender at `sender_offset` of the body, then the 37-byte picture
  // name and a u32; emitted as the picture-note signal.
  void OnPictureNoteBody(std::span<const std::uint8_t> body, std::size_t sender_offset);
  // Adds an incoming piece; a complete text is logged and handed on.
  void OnTextPiece(const Piece& piece, const char* receive_log, const char* done_log);
  void EmitLoginValue();
  void EmitConversationGone(int kind, std::uint64_t id);
  void EmitPictureNote(std::uint64_t sender, const std::string& name, int value);
  // The server's logged-in flag on the service connection.
  void MarkLoggedIn();
  std::uint64_t MyId() const;
  // Asks the user service for a member's record, through the shell.
  void RequestUser(std::uint64_t user_id, bool unless_known);

  const char* const name_;  // "GroupService", ... for log lines
  const int kind_;          // conversation kind in signals and text records
  const int login_value_;
  OvServer* const user_connection_;  // borrowed: the main server's connection
  OvServer* const connection_;       // borrowed: this service's connection
  ServiceHost* const host_;          // borrowed
  ChatLink* const chat_;             // borrowed from the client's options, outliving every login; may be null

  talk_base::CriticalLock lock_;  // every table of the service, and the two below

 private:
  struct StatusEntry {
    std::uint64_t user_id;
    std::uint32_t status;
  };
  std::vector<StatusEntry> statuses_;
  TextAssembler assembler_;
  bool attached_ = false;  // set and read on the owner's thread
};
