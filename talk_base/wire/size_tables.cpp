/*
 * Holds one table per server mapping a command to its total length, plus the lookup over them.
 * AcceptHeader first refuses, for every server, lengths below a header or bodies over the cap;
 * then CheckSizeTable picks the table by server number. Each table is searched for the first entry
 * with the command. An unknown command refuses the header, an any-length entry accepts any length,
 * and a fixed entry accepts only its exact total length. The transfer server has no table and
 * accepts every command.
 */
#include "talk_base/wire/size_tables.h"

#include <algorithm>
#include <iterator>

namespace packet {
namespace {

// Zero can mark "any length" because AcceptHeader refuses every total length below 20 before any
// table is read.
constexpr std::uint32_t kAnyLength = 0;  // no fixed record is shorter than its header

struct SizeEntry {
  std::uint32_t command;
  std::uint32_t total_length;  // kAnyLength: the header's length is taken as it is
};

// Entries are grouped by total length rather than by command; if a command were listed twice, the
// first entry would decide.
constexpr SizeEntry kMainSizes[] = {
    {1003020, kAnyLength}, {1008030, kAnyLength}, {1009040, kAnyLength}, {1050020, kAnyLength},
    {1060020, kAnyLength}, {1506020, kAnyLength}, {1512020, kAnyLength},
    {1009020, 20}, {1010002, 20}, {1011020, 20}, {1021020, 20}, {1100000, 20},
    {1002020, 24}, {1004020, 24}, {1010020, 24},
    {100000, 28}, {1006020, 28}, {1007020, 28}, {1007030, 28}, {1020750, 28}, {1020760, 28},
    {1005040, 32}, {1009050, 32}, {1030020, 32},
    {1509020, 33}, {1510050, 33},
    {1001040, 60},
    {1001010, 80}, {1001020, 80},
    {1005010, 176},
    {1001030, 472},
    {1000000, 532},
    {1012020, 1357},
};

constexpr SizeEntry kGroupSizes[] = {
    {4001020, kAnyLength}, {4004020, kAnyLength}, {4018020, kAnyLength},
    {4008020, 20}, {4011020, 20}, {40020010, 20},
    {4016020, 24},
    {100000, 28}, {4001040, 28}, {4005020, 28},
    {1009050, 32},
    {4009030, 36},
    {4010020, 40}, {4013020, 40},
    {4006020, 73},
    {7004301, 77},
    {4009010, 176},
    {4016010, 564},
    {4007020, 941},
    {4003020, 993},
};

constexpr SizeEntry kEnterpriseSizes[] = {
    {1506020, kAnyLength}, {5003020, kAnyLength}, {5004020, kAnyLength}, {5007031, kAnyLength},
    {5007060, kAnyLength}, {5024020, kAnyLength},
    {5500000, 20},
    {5012020, 24},
    {100000, 28}, {5002010, 28}, {5005020, 28}, {5021030, 28}, {5022030, 28},
    {1009050, 32},
    {1509020, 33}, {1510050, 33},
    {5019020, 36},
    {502720, 40}, {5001030, 40}, {5001040, 40}, {5007040, 40}, {5015020, 40},  // 502720: six digits
    {5014020, 44},
    {5017020, 48},
    {5018020, 52}, {5026020, 52},
    {5010020, 81},
    {7004302, 85},
    {5008020, 96},
    {5006020, 143},
    {5014010, 176},
    {5016020, 204},
    {5023020, 317},
    {5009020, 431},
    {5022020, 556},
    {5012010, 572}, {5013020, 572},
    {5007020, 1076},
    {5002020, 1160},
    {5021020, 1168},
};

constexpr SizeEntry kDiscussSizes[] = {
    {8001020, kAnyLength}, {8004020, kAnyLength}, {8009050, kAnyLength},
    {6004020, 20}, {8017010, 20}, {80020010, 20},
    {8016020, 24},
    {100000, 28}, {8001040, 28}, {8005020, 28},
    {1009050, 32},  // status notices, as the other services take them
    {1009070, 36},
    {4001060, 40}, {8009010, 40},
    {8006020, 73},
    {7004303, 77},
    {8019020, 81},
    {8003020, 93},
    {8016010, 564},
    {8018020, 1377},
};

// A linear search serves tables of a few dozen entries. It returns 1 or 0 to match the per-server
// functions.
template <std::size_t N>
int Lookup(const SizeEntry (&table)[N], std::uint32_t command, std::uint32_t total_length) {
  const SizeEntry* entry = std::find_if(std::begin(table), std::end(table),
                                        [command](const SizeEntry& e) { return e.command == command; });
  if (entry == std::end(table)) return 0;
  // Example: command 100000 with total length 28 is accepted by every table that lists it, and the
  // same command with 30 is refused.
  return entry->total_length == kAnyLength || entry->total_length == total_length ? 1 : 0;
}

}  // namespace

int UserSizeTable(std::uint32_t command, std::uint32_t total_length) {
  return Lookup(kMainSizes, command, total_length);
}
// Accepts any command and length; the length cap still applies through AcceptHeader.
int AnySizeTable(std::uint32_t, std::uint32_t) { return 1; }
int GroupSizeTable(std::uint32_t command, std::uint32_t total_length) {
  return Lookup(kGroupSizes, command, total_length);
}
int EnterpriseSizeTable(std::uint32_t command, std::uint32_t total_length) {
  return Lookup(kEnterpriseSizes, command, total_length);
}
int DiscussSizeTable(std::uint32_t command, std::uint32_t total_length) {
  return Lookup(kDiscussSizes, command, total_length);
}

// Called directly, this skips AcceptHeader's size checks, so an any-length command passes with any
// total length.
int CheckSizeTable(int server_number, std::uint32_t command, std::uint32_t total_length) {
  switch (server_number) {
    case kMainServer: return UserSizeTable(command, total_length);
    case kTransferServer: return AnySizeTable(command, total_length);
    case kGroupServer: return GroupSizeTable(command, total_length);
    case kEnterpriseServer: return EnterpriseSizeTable(command, total_length);
    case kDiscussServer: return DiscussSizeTable(command, total_length);
    default: return 0;
  }
}

bool AcceptHeader(int server_number, const PacketHeader& header) {
  // Checked first so that the subtraction on the next line cannot wrap.
  if (header.total_length < kPacketHeaderSize) return false;  // out of step: no body length to trust
  // Example: the cap is 16 << 20 = 16777216 body bytes, so a total length of 16777236 passes and
  // 16777237 is refused.
  if (header.total_length - kPacketHeaderSize > kMaxAnyLengthBody) return false;
  return CheckSizeTable(server_number, header.command, header.total_length) == 1;
}

}  // namespace packet
