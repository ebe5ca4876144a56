// The two fields of a notice's JSON text that tell a repeated notice from a new one:
// "member_id" and "flag". Text from the server, read without trusting its shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct NoticeKeys {
  std::int64_t member_id = 0;
  std::int32_t flag = 0;
};

// A missing field reads as 0 and a number is truncated toward zero. Nothing when the
// text is no JSON object, or when either field holds anything but a number in range: such
// a notice matches no stored one. Never throws.
std::optional<NoticeKeys> ReadNoticeKeys(std::string_view json_text);
