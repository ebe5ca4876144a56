// The transfer server's notice that it could not deliver a packet (2010010): u32 the
// command it is about, u32 the notice type, u64 the receiver. Each task of the link takes
// only the notices about its own commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct TransferNotice {
  std::uint32_t command = 0;  // the command the notice is about
  std::uint32_t type = 0;     // 2: the receiver is offline or cannot be reached
  std::uint64_t receiver = 0;
};

inline constexpr std::uint32_t kTransferNoticeCommand = 2010010;
inline constexpr std::size_t kTransferNoticeBodySize = 16;
inline constexpr std::uint32_t kNoticeReceiverOffline = 2;

// The command a notice is about; nullopt when the body is too short to say.
std::optional<std::uint32_t> TransferNoticeSubject(std::span<const std::uint8_t> body);
// The whole notice; nullopt when the body is shorter than one.
std::optional<TransferNotice> ParseTransferNotice(std::span<const std::uint8_t> body);
