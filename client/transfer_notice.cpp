/*
 * Reads the transfer server's undeliverable-packet notice from a body: either only its leading u32
 * command, or the command, type and receiver together; a body too short gives nullopt.
 */
#include "client/transfer_notice.h"

#include "talk_base/wire/PacketReader.h"

std::optional<std::uint32_t> TransferNoticeSubject(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint32_t command = in.U32();
  if (in.Failed()) return std::nullopt;
  return command;
}

std::optional<TransferNotice> ParseTransferNotice(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  TransferNotice notice;
  notice.command = in.U32();
  notice.type = in.U32();
  notice.receiver = in.U64();
  if (in.Failed()) return std::nullopt;
  return notice;
}
