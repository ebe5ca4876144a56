/*
 * Builds and parses the packets that the room services exchange with their servers, on top of
 * ServiceLink's Send, lock_ and host_. Outgoing text is cut into pieces by text_piece, and a
 * caller-given builder makes each piece's packet. Incoming pieces go through one TextAssembler
 * under lock_, and a finished text reaches the chat link only after that lock is released.
 * Online-status requests use the main server's connection instead of the service's own. Every
 * chat-link call is skipped when chat_ is null.
 */
#include "app/services/ServiceFrame.h"

#include <algorithm>

#include "app/services/ChatLink.h"
#include "app/services/OvServer.h"
#include "app/services/ServiceHost.h"
#include "app/services/ui_events.h"
#include "app/services/user_records.h"
#include "client/text_piece.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"

namespace {
constexpr std::uint32_t kOnlineStatusRequest = 1009030;
// 72 = 20 + 8-byte user id + 4-byte type + 40-byte key field; every size given to NewPacket in
// this file is 20 bytes more than the body written after it.
constexpr std::size_t kLoginSize = 72;
constexpr std::size_t kSessionKeyWidth = 40;
constexpr std::size_t kPictureNameWidth = 37;
}  // namespace

ServiceFrame::ServiceFrame(const char* name, int kind, int login_value, OvServer* user_connection,
                           OvServer* connection, ServiceHost* host, ChatLink* chat)
    : ServiceLink(name, connection, host),
      kind_(kind),
      login_value_(login_value),
      user_connection_(user_connection),
      chat_(chat) {}

ServiceFrame::~ServiceFrame() = default;

// 28 = 20 + the 8-byte id; keep is passed to Send unchanged.
int ServiceFrame::SendIdRequest(std::uint32_t command, std::uint64_t id, bool keep) {
  auto packet = packet::NewPacket(command, 28);
  BodyWriter(packet).U64(id);
  return Send(std::move(packet), keep);
}

int ServiceFrame::SendIdPairRequest(std::uint32_t command, std::uint64_t first, std::uint64_t second,
                                    std::uint32_t value) {
  auto packet = packet::NewPacket(command, 40);
  auto w = BodyWriter(packet);
  w.U64(first);
  w.U64(second);
  w.U32(value);
  return Send(std::move(packet));
}

int ServiceFrame::SendRoomText(std::uint32_t command, const lua::OrvaneChatTextMsg& item, const char* send_log) {
  // Read once, so every piece of one text carries the same sender id.
  const std::uint64_t me = MyId();
  return SendTextPieces(
      item,
      [&](std::uint32_t word, const std::string& text) {
        auto packet = packet::NewPacket(command, 564);
        auto w = BodyWriter(packet);
        w.U64(item.first_id);
        w.U64(me);
        // These two zeros sit where ParseRoomTextPiece reads the low and high halves of the date.
        w.U32(0);
        w.U32(0);
        w.U32(word);
        w.U32(1);
        // 564 - 20 - 8 - 8 - 16 leaves 512 bytes for the piece text field.
        w.FixedText(text, text_piece::kPieceBytes);
        return packet;
      },
      send_log);
}

int ServiceFrame::SendRoomPictureNotice(std::uint32_t command, std::uint64_t id, std::string_view picture, bool flag) {
  auto packet = packet::NewPacket(command, 77);
  auto w = BodyWriter(packet);
  w.U64(id);
  w.U64(MyId());
  w.FixedText(picture, kPictureNameWidth);
  // The flag goes out as 4 when set and as 5 when not.
  w.U32(flag ? 4 : 5);
  return Send(std::move(packet));
}

int ServiceFrame::SendLogin(std::uint32_t command, std::uint32_t type) {
  auto packet = packet::NewPacket(command, kLoginSize);
  auto w = BodyWriter(packet);
  w.U64(MyId());
  w.U32(type);
  w.FixedText(host_->GetSessionKey(), kSessionKeyWidth);
  return Send(std::move(packet));
}

int ServiceFrame::SendOnlineStatusRequest(const std::vector<std::uint64_t>& ids, std::size_t batch) {
  int result = 1;
  // With 250 ids and batch 100, three packets go out with 100, 100 and 50 ids, sized 824, 824 and
  // 424; with no ids, no packet goes and the result stays 1.
  for (std::size_t from = 0; from < ids.size(); from += batch) {
    const std::size_t n = std::min(batch, ids.size() - from);
    auto packet = packet::NewPacket(kOnlineStatusRequest, static_cast<std::uint32_t>(24 + 8 * n));
    auto w = BodyWriter(packet);
    w.U32(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) w.U64(ids[from + i]);
    // A failed packet does not stop the later batches; it only turns the result to 0.
    if (user_connection_->SendPacket(packet) == 0) result = 0;
  }
  return result;
}

int ServiceFrame::SendTextPieces(const lua::OrvaneChatTextMsg& record, const PieceBuilder& build, const char* send_log) {
  std::vector<text_piece::CutPiece> pieces;
  // A text that is too long, or a failed random id, leaves pieces empty, and the code below treats
  // that as a failed send.
  if (record.text.size() > text_piece::kMaxTextBytes) {
    LOG(LS_WARNING) << name_ << ": text of " << record.text.size() << " bytes is more than 16 pieces carry";
  } else if (auto id = talk_base::NewRandomId32(); id.ok()) {
    pieces = text_piece::CutText(record.text, id.value());
  }
  bool sent = !pieces.empty();
  for (const auto& piece : pieces) {
    LOG(LS_INFO) << "cut message=" << text_piece::MessageId(piece.word) << " total=" << text_piece::LastIndex(piece.word)
                 << " curno=" << text_piece::PieceIndex(piece.word);
    // The first failed send ends the loop; pieces already sent stay sent, yet the whole text is
    // reported as failed.
    if (Send(build(piece.word, piece.text)) == 0) {
      sent = false;
      break;
    }
  }
  if (!sent) {
    // Reported on the sender's thread, with no lock held.
    if (chat_ != nullptr) chat_->OnServiceTextFailed(record);
    return 0;
  }
  if (send_log != nullptr) LOG(LS_INFO) << send_log << record.text;
  return 1;
}

void ServiceFrame::OnTextPiece(const Piece& piece, const char* receive_log, const char* done_log) {
  LOG(LS_INFO) << receive_log << text_piece::MessageId(piece.word) << " total=" << text_piece::LastIndex(piece.word)
               << " curno=" << text_piece::PieceIndex(piece.word);
  std::optional<lua::OrvaneChatTextMsg> done;
  {
    // Only the assembler step runs under lock_; the chat call below runs after the lock is
    // released.
    talk_base::ScopedCriticalLock guard(lock_);
    done = assembler_.Add(piece.fields, piece.word, piece.text);
  }
  if (!done) return;
  // A text of one piece (last index 0) is handed on without the done log.
  if (text_piece::LastIndex(piece.word) != 0) LOG(LS_INFO) << done_log << done->text;
  if (chat_ != nullptr) chat_->OnServiceText(*done);
}

ServiceFrame::Piece ServiceFrame::ParseRoomTextPiece(std::span<const std::uint8_t> body, bool* ok) const {
  packet::PacketReader in(body);
  Piece piece;
  piece.fields.kind = kind_;
  piece.fields.first_id = in.U64();
  piece.fields.second_id = in.U64();
  // The wire piece has no field for a record id, so it is set to -1.
  piece.fields.record_id = -1;
  const std::uint32_t low = in.U32();
  const std::uint32_t high = in.U32();
  // The low word comes first: low 5 and high 1 give 4294967301.
  piece.fields.date = (static_cast<std::uint64_t>(high) << 32) | low;
  piece.word = in.U32();
  piece.fields.message_type = static_cast<std::int32_t>(in.U32());
  piece.text = in.FixedText(text_piece::kPieceBytes);
  *ok = !in.Failed();
  return piece;
}

std::optional<ServiceFrame::AddTraffic> ServiceFrame::ParseAddTraffic(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  AddTraffic traffic;
  traffic.room_id = in.U64();
  traffic.subject = in.U64();
  // The eight bytes between the subject and the type are not read.
  in.Skip(8);
  traffic.type = in.U32();
  if (in.Failed()) return std::nullopt;
  return traffic;
}

bool ServiceFrame::AddsMe(const AddTraffic& traffic) const {
  // A type 2 or 5 about another user gives false, and so does any other type about the user.
  return (traffic.type == 2 || traffic.type == 5) && traffic.subject == MyId();
}

void ServiceFrame::OnPictureNoteBody(std::span<const std::uint8_t> body, std::size_t sender_offset) {
  packet::PacketReader in(body);
  in.Skip(sender_offset);
  const std::uint64_t sender = in.U64();
  const std::string name = in.FixedText(kPictureNameWidth);
  const std::uint32_t value = in.U32();
  // A short body emits nothing.
  if (in.Failed()) return;
  EmitPictureNote(sender, name, static_cast<int>(value));
}

void ServiceFrame::EmitLoginValue() {
  LOG(LS_INFO) << "Singal login done nServerValue=" << login_value_ << "=============";
  SignalLoginValue(login_value_);
}

void ServiceFrame::EmitConversationGone(int kind, std::uint64_t id) {
  if (chat_ != nullptr) chat_->OnConversationGone(kind, id);
}

void ServiceFrame::EmitPictureNote(std::uint64_t sender, const std::string& name, int value) {
  if (chat_ != nullptr) chat_->OnPictureNote(kind_, sender, name, value);
}

// Taken from the shell on each call, so it follows whoever is logged in.
std::uint64_t ServiceFrame::MyId() const { return host_->GetMyUserId(); }

void ServiceFrame::RequestUser(std::uint64_t user_id, bool unless_known) { host_->RequestUserRecord(user_id, unless_known); }
