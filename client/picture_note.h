// The 57-byte picture note (700420) that tells a chat partner how a picture upload
// ended: sender, receiver, the picture's GUID text and a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace picture_note {

inline constexpr std::uint32_t kCommand = 700420;
inline constexpr std::size_t kSize = 57;
inline constexpr std::size_t kGuidSize = 37;
inline constexpr std::uint32_t kPictureSent = 4;
inline constexpr std::uint32_t kPictureFailed = 5;

struct PictureNote {
  std::uint64_t sender_id = 0;
  std::uint64_t receiver_id = 0;
  std::string guid;  // cut to 37 bytes; a 37-byte GUID fills the field without NUL
  std::uint32_t result = 0;
};

std::vector<std::uint8_t> Build(const PictureNote& note);
// nullopt for a body shorter than the note.
std::optional<PictureNote> Parse(std::span<const std::uint8_t> body);

}  // namespace picture_note
