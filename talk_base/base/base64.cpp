#include "talk_base/base/base64.h"

namespace talk_base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kPad = -2;
constexpr int kIllegal = -1;  // white space included: nothing but the alphabet and pads may stand

int Classify(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return kPad;
  return kIllegal;
}

}  // namespace

void Base64Encode(const void* bytes, std::size_t length, std::string* out) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  out->clear();
  out->reserve(4 * ((length + 2) / 3));
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out->push_back(kAlphabet[(v >> shift) & 0x3F]);
  }
  const std::size_t rest = length - i;
  if (rest == 0) return;
  const unsigned v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
  out->push_back(kAlphabet[(v >> 18) & 0x3F]);
  out->push_back(kAlphabet[(v >> 12) & 0x3F]);
  out->push_back(rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
  out->push_back('=');
}

bool Base64Decode(std::string* out, const char* text, std::size_t length) {
  out->clear();
  out->reserve(length);
  std::size_t pos = 0;
  while (pos < length) {
    int values[4] = {0, 0, 0, 0};
    int letters = 0;
    int pads = 0;
    while (letters + pads < 4 && pos < length) {
      const int v = Classify(static_cast<unsigned char>(text[pos]));
      if (v >= 0 && pads == 0) {
        values[letters++] = v;
      } else if (v == kPad && letters >= 2) {
        ++pads;
      } else {
        break;  // a letter after a pad, a pad too early, or a foreign byte: not consumed
      }
      ++pos;
    }
    const bool complete = letters + pads == 4;
    if (!complete) pos -= static_cast<std::size_t>(pads);  // back to the first pad
    const unsigned bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    for (int i = 0; i + 1 < letters; ++i) out->push_back(static_cast<char>((bits >> (16 - 8 * i)) & 0xFF));
    if (letters == 4) continue;
    // A short quantum ends the text: it must be padded, with nothing under the last byte.
    const unsigned leftover = letters == 2 ? values[1] & 0x0F : letters == 3 ? values[2] & 0x03 : 0;
    return complete && letters >= 2 && leftover == 0 && pos == length;
  }
  return true;
}

}  // namespace talk_base
