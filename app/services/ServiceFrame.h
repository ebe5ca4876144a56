// What the group, enterprise and discussion services share beyond their link: the main
// server's connection for online-status requests, the login-value and chat signals, the
// reassembly of incoming text, and the room requests both the group and the discussion
// servers take.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/services/ServiceLink.h"
#include "client/OrvaneChatTextMsg.h"
#include "client/TextAssembler.h"

class ChatLink;

// Threads and lock as told at ServiceLink; chat-link calls too are made only after the
// lock is released.
class ServiceFrame : public ServiceLink {
 public:
  // All borrowed and kept alive longer than the service by the shell; chat may be null.
  ServiceFrame(const char* name, int kind, int login_value, OvServer* user_connection, OvServer* connection,
               ServiceHost* host, ChatLink* chat);
  ~ServiceFrame() override;

  // Emitted on the receive thread with no lock of the service held. Chat (texts, failed
  // texts on the sender's thread, gone conversations, picture notes) has one outlet: the
  // chat sink given at construction.
  sigslot::signal1<int, sigslot::multi_threaded_local> SignalLoginValue;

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

  // A 28-byte request naming one id.
  int SendIdRequest(std::uint32_t command, std::uint64_t id, bool keep = false);
  // A 40-byte request naming two ids (a room and one of its members) and a value.
  int SendIdPairRequest(std::uint32_t command, std::uint64_t first, std::uint64_t second, std::uint32_t value);
  // The group and discussion servers' 564-byte text pieces and 77-byte picture notes.
  int SendRoomText(std::uint32_t command, const lua::OrvaneChatTextMsg& item, const char* send_log);
  int SendRoomPictureNotice(std::uint32_t command, std::uint64_t id, std::string_view picture, bool flag);
  // 72-byte login: own user id, type (1 login, 2 re-login), the session key.
  int SendLogin(std::uint32_t command, std::uint32_t type);
  // 1009030 on the main connection, at most `batch` ids a packet; 1 when every packet went.
  int SendOnlineStatusRequest(const std::vector<std::uint64_t>& ids, std::size_t batch);
  // Cuts the text and sends one packet per piece; a text the pieces cannot hold, or a
  // failed send, ends in the failed-text signal and 0.
  int SendTextPieces(const lua::OrvaneChatTextMsg& record, const PieceBuilder& build, const char* send_log);
  // The text piece of the group and discussion servers: conversation, sender, two u32
  // caller words, the piece word, the message type and the 512-byte piece.
  Piece ParseRoomTextPiece(std::span<const std::uint8_t> body, bool* ok) const;
  // The add traffic of the group and enterprise servers (applications, invitations and
  // their answers): the room, the user the request is about and the type; nullopt when
  // the body is too short.
  struct AddTraffic {
    std::uint64_t room_id = 0;
    std::uint64_t subject = 0;
    std::uint32_t type = 0;
  };
  static std::optional<AddTraffic> ParseAddTraffic(std::span<const std::uint8_t> body);
  // An application or invitation agreed (types 2 and 5) that makes the user a member.
  bool AddsMe(const AddTraffic& traffic) const;
  // A picture note: the sender at `sender_offset` of the body, then the 37-byte picture
  // name and a u32; emitted as the picture-note signal.
  void OnPictureNoteBody(std::span<const std::uint8_t> body, std::size_t sender_offset);
  // Adds an incoming piece; a complete text is logged and handed on.
  void OnTextPiece(const Piece& piece, const char* receive_log, const char* done_log);
  void EmitLoginValue();
  void EmitConversationGone(int kind, std::uint64_t id);
  void EmitPictureNote(std::uint64_t sender, const std::string& name, int value);
  std::uint64_t MyId() const;
  // Asks the user service for a member's record, through the shell.
  void RequestUser(std::uint64_t user_id, bool unless_known);

  const int kind_;          // conversation kind in signals and text records
  const int login_value_;
  OvServer* const user_connection_;  // borrowed: the main server's connection
  ChatLink* const chat_;             // borrowed from the client's options, outliving every login; may be null

 private:
  TextAssembler assembler_;  // under lock_
};
