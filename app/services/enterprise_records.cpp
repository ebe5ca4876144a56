/*
 * Converts between the enterprise service's variable-length packets and the records declared
 * alongside. The login answer body is read field by field. A sent broadcast is laid out as the
 * notice's 556 bytes, a u32 receiver count and 8 bytes per receiver, and it is parsed back only
 * when its length and its count agree. Receiver ids can also be joined into comma-separated text.
 */
#include "app/services/enterprise_records.h"

#include <algorithm>
#include <string>

#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

std::optional<EnterpriseLoginAnswer> ParseEnterpriseLoginAnswer(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  EnterpriseLoginAnswer a;
  a.company_id = in.U64();
  a.info_stamp = in.U32();
  a.dept_stamp = in.U32();
  a.member_stamp = in.U32();
  // Done() is false while bytes remain after the 20 read, so a longer body is rejected.
  if (!in.Done()) return std::nullopt;
  return a;
}

std::vector<std::uint8_t> BuildSentBroadcast(const SentBroadcastRecord& record) {
  // The buffer is zero-filled and sized up front: 3 receivers give 560 + 24 = 584 bytes.
  std::vector<std::uint8_t> out(kSentBroadcastHeadSize + 8 * record.receivers.size(), 0);
  const auto notice = record.notice.bytes();
  std::copy(notice.begin(), notice.end(), out.begin());
  packet::PacketWriter w(out);
  w.Seek(kBroadcastNoticeRecordSize);
  w.U32(static_cast<std::uint32_t>(record.receivers.size()));
  for (const std::uint64_t id : record.receivers) w.U64(id);
  return out;
}

std::optional<SentBroadcastRecord> ParseSentBroadcast(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSentBroadcastHeadSize) return std::nullopt;
  SentBroadcastRecord record;
  record.notice.Assign(bytes.first(kBroadcastNoticeRecordSize));
  packet::PacketReader in(bytes.subspan(kBroadcastNoticeRecordSize));
  const std::uint64_t count = in.U32();
  // The count is widened to 64 bits, so count * 8 cannot wrap. For a 584-byte packet, 24 bytes
  // remain after the count, which matches 3 ids.
  if (count * 8 != in.Remaining()) return std::nullopt;
  record.receivers.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) record.receivers.push_back(in.U64());
  return record;
}

std::string ReceiverListText(const std::vector<std::uint64_t>& receivers) {
  std::string text;
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(receivers[i]);
  }
  return text;
}
