// Which headers a service connection accepts from each server: every command id the
// client takes from that server, with the total length it must have or "any length".
// The decision is made from the header alone, before any body byte is read.
#pragma once

#include <cstdint>

#include "talk_base/wire/PacketHeader.h"

namespace packet {

// Server numbers name a link in logs, error signals and these tables.
enum ServerNumber : int {
  kMainServer = 1,
  kTransferServer = 2,
  kGroupServer = 3,
  kEnterpriseServer = 4,
  kDiscussServer = 5,
};

// The longest body an "any length" id may announce. Lists of friends, groups and
// enterprise members stay far below it; a larger header is refused, never allocated.
inline constexpr std::uint32_t kMaxAnyLengthBody = 16u << 20;

// (command id, total length) -> 1 accept, 0 refuse; one per server number 1 to 5.
int UserSizeTable(std::uint32_t command, std::uint32_t total_length);
int AnySizeTable(std::uint32_t command, std::uint32_t total_length);
int GroupSizeTable(std::uint32_t command, std::uint32_t total_length);
int EnterpriseSizeTable(std::uint32_t command, std::uint32_t total_length);
int DiscussSizeTable(std::uint32_t command, std::uint32_t total_length);

// The table of a server number; a number outside 1 to 5 refuses every header.
int CheckSizeTable(int server_number, std::uint32_t command, std::uint32_t total_length);

// The whole header rule: shorter than a header or longer than the cap is refused for
// every server (the transfer server's too), then the server's table decides.
bool AcceptHeader(int server_number, const PacketHeader& header);

}  // namespace packet
