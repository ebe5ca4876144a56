#include "app/notice/notice_keys.h"

#include <cmath>
#include <exception>
#include <string>

#include <json/value.h>

#include "talk_base/http/http_answers.h"
#include "talk_base/http/json_text.h"

namespace {

// Whole numbers and reals within [low, high), truncated; nothing for any other value.
std::optional<std::int64_t> NumberIn(const Json::Value& value, double low, double high) {
  if (value.isNull()) return 0;  // present but null reads like a missing field
  if (value.isInt64()) {
    const std::int64_t n = value.asInt64();
    if (static_cast<double>(n) < low || static_cast<double>(n) >= high) return std::nullopt;
    return n;
  }
  if (value.isUInt64()) {
    // Past the signed range: the stored texts carry ids as signed 64-bit numbers.
    if (high <= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(value.asUInt64());
  }
  if (!value.isDouble()) return std::nullopt;
  const double real = std::trunc(value.asDouble());
  if (!std::isfinite(real) || real < low || real >= high) return std::nullopt;
  constexpr double kInt64End = 9223372036854775808.0;  // 2^63
  if (real >= kInt64End) return static_cast<std::int64_t>(static_cast<std::uint64_t>(real));
  return static_cast<std::int64_t>(real);
}

std::optional<std::int64_t> Field(const Json::Value& root, const char* key, double low, double high) {
  Json::Value member;
  if (!talk_base::JsonObjectMember(root, key, &member)) return 0;
  return NumberIn(member, low, high);
}

}  // namespace

std::optional<NoticeKeys> ReadNoticeKeys(std::string_view json_text) {
  try {
    Json::Value root;
    if (!talk_base::ParseJson(json_text, &root)) return std::nullopt;
    if (!root.isObject()) return std::nullopt;
    constexpr double kInt64End = 9223372036854775808.0;
    const auto member_id = Field(root, "member_id", -kInt64End, kInt64End * 2);
    const auto flag = Field(root, "flag", -2147483648.0, 2147483648.0);
    if (!member_id || !flag) return std::nullopt;
    return NoticeKeys{*member_id, static_cast<std::int32_t>(*flag)};
  } catch (const std::exception&) {  // jsoncpp raises on values it cannot convert
    return std::nullopt;
  }
}
