/*
 * Converts IP addresses between network-order bytes and text. Both parsers fill a local array and
 * copy it into out only on success, so a refused text leaves out untouched. ParseIpAddress6 hands
 * its IPv4 tail to ParseIpAddress4 and reads hex groups through ReadGroup, while FormatIpAddress6
 * builds its text in a std::string before copying it into the buffer.
 */
#include "talk_base/net/ip_text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace talk_base {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One group of 1 to 4 hex digits at *p; advances past it.
bool ReadGroup(const char** p, std::uint16_t* group) {
  unsigned value = 0;
  int digits = 0;
  // Reads up to five digits so that a fifth can be seen: "12345" stops with digits at 5 and is
  // refused, while "1234" gives 0x1234.
  for (int d; digits < 5 && (d = HexDigit(**p)) >= 0; ++*p, ++digits) value = value * 16 + static_cast<unsigned>(d);
  if (digits == 0 || digits > 4) return false;
  *group = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

void FormatIpAddress6(const std::uint8_t* address, char* buffer) {
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>((address[2 * i] << 8) | address[2 * i + 1]);
  int best_start = -1;
  int best_length = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - i > best_length) {  // strictly longer: the leftmost run wins a tie
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  if (best_length < 2) best_start = -1;  // a lone zero group is written as 0

  // With no run, best_start stays -1, so neither the test below nor the loop's i == best_start
  // ever matches.
  const int best_end = best_start + best_length;  // one past the run
  if (best_start == 0 && (best_end == 6 || (best_end == 5 && groups[5] == 0xFFFF))) {
    std::snprintf(buffer, kIpAddress6TextSize, "::%s%d.%d.%d.%d", best_end == 5 ? "ffff:" : "", address[12],
                  address[13], address[14], address[15]);
    return;
  }
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      text += "::";
      // Jumps to the run's last group so the loop's increment lands after it: for
      // 2001:db8:0:0:0:0:0:1 the run is 2..6 and the text becomes "2001:db8::1".
      i = best_end - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    char group[8];
    std::snprintf(group, sizeof(group), "%x", groups[i]);
    text += group;
  }
  std::snprintf(buffer, kIpAddress6TextSize, "%s", text.c_str());
}

bool ParseIpAddress4(const char* text, std::uint8_t* out) {
  std::uint8_t bytes[4];
  const char* p = text;
  for (int n = 0; n < 4; ++n) {
    if (*p < '0' || *p > '9') return false;
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
      // Checked after each digit, so a long digit run is refused before value can overflow;
      // leading zeros such as "010" still pass.
      if (value > 255) return false;
    }
    bytes[n] = static_cast<std::uint8_t>(value);
    if (*p == '.') {
      ++p;
    } else if (*p != '\0' || n != 3) {
      return false;
    }
  }
  if (*p != '\0') return false;  // only one '.' may follow the fourth number
  std::memcpy(out, bytes, 4);
  return true;
}

bool ParseIpAddress6(const char* text, std::uint8_t* out) {
  if (std::strchr(text, 'x') != nullptr || std::strchr(text, 'X') != nullptr) return false;
  std::uint8_t bytes[16] = {};
  // A leading "::" with any '.' is accepted only as "::a.b.c.d" or "::ffff:a.b.c.d"; an IPv4 tail
  // after other groups fails in the general loop, which accepts no '.'.
  if (std::strncmp(text, "::", 2) == 0 && std::strchr(text, '.') != nullptr) {
    const char* rest = text + 2;
    if (const char* colon = std::strchr(rest, ':')) {
      if (colon - rest != 4) return false;
      std::uint16_t ffff = 0;
      if (!ReadGroup(&rest, &ffff) || ffff != 0xFFFF || rest != colon) return false;
      bytes[10] = bytes[11] = 0xFF;
      rest = colon + 1;
    }
    if (!ParseIpAddress4(rest, bytes + 12)) return false;
    std::memcpy(out, bytes, 16);
    return true;
  }

  std::uint16_t head[8];
  std::uint16_t tail[8];
  int head_count = 0;
  int tail_count = 0;
  bool gap = false;
  const char* p = text;
  if (p[0] == ':') {
    if (p[1] != ':') return false;
    gap = true;
    p += 2;
  }
  while (*p != '\0') {
    std::uint16_t group = 0;
    if (head_count + tail_count == 8 || !ReadGroup(&p, &group)) return false;
    (gap ? tail[tail_count++] : head[head_count++]) = group;
    if (*p == '\0') break;
    if (*p != ':') return false;
    ++p;
    if (*p == ':') {
      if (gap) return false;  // a second "::"
      gap = true;
      ++p;
    } else if (*p == '\0') {
      return false;  // a lone ':' at the end
    }
  }
  const int count = head_count + tail_count;
  if (gap ? count > 7 : count != 8) return false;  // "::" stands for at least one group
  for (int i = 0; i < head_count; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(head[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(head[i]);
  }
  for (int i = 0; i < tail_count; ++i) {
    // For "1::2", head is {1} and tail is {2}, so the tail group lands at index 7 and groups 1..6
    // stay zero.
    const int at = 8 - tail_count + i;
    bytes[2 * at] = static_cast<std::uint8_t>(tail[i] >> 8);
    bytes[2 * at + 1] = static_cast<std::uint8_t>(tail[i]);
  }
  std::memcpy(out, bytes, 16);
  return true;
}

}  // namespace talk_base
