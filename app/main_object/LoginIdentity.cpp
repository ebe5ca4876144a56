/*
 * Reads the profile, friend and team list versions out of a kept login answer, as three 32-bit
 * values at a fixed offset.
 */
#include "app/main_object/LoginIdentity.h"

#include "talk_base/wire/PacketReader.h"

namespace {

constexpr std::size_t kKeptVersionsAt = 20 + 440;
constexpr std::size_t kVersionsSize = 3 * 4;

}  // namespace

std::optional<UserLoginVersion> LoginAnswerVersions(std::span<const std::uint8_t> answer) {
  // The answer needs at least 472 bytes: the versions start at byte 460 and take 12.
  if (answer.size() < kKeptVersionsAt + kVersionsSize) return std::nullopt;
  packet::PacketReader in(answer.subspan(kKeptVersionsAt, kVersionsSize));
  UserLoginVersion versions;
  versions.personalVersion = static_cast<std::int32_t>(in.U32());
  versions.friendVersion = static_cast<std::int32_t>(in.U32());
  versions.teamVersion = static_cast<std::int32_t>(in.U32());
  return versions;
}
