// Dumps of byte buffers into the log, with the privacy filter: a dump never shows a line
// (text) or a buffer (hex) that holds "Passwd" or "Email".
#include <cstdio>
#include <string>
#include <string_view>

#include "talk_base/base/logging.h"

namespace talk_base {
namespace {

constexpr std::size_t kHexBytesPerLine = 24;
constexpr std::size_t kHexColumnWidth = 55;
constexpr char kOmitted[] = "## omitted for privacy ##";

// The C locale's classes, whatever locale the program runs in.
bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsPrivate(std::string_view text) {
  return text.find("Passwd") != std::string_view::npos || text.find("Email") != std::string_view::npos;
}

void LogDumpLine(LogSeverity severity, const char* label, bool input, std::string_view text) {
  LogRecord record(__FILE__, __LINE__, severity);
  record.stream() << (label != nullptr ? label : "") << (input ? " << " : " >> ") << text;
}

void LogUnprintableCount(LogSeverity severity, const char* label, bool input, std::size_t count) {
  LogDumpLine(severity, label, input, "## " + std::to_string(count) + " consecutive unprintable ##");
}

void LogHex(LogSeverity severity, const char* label, bool input, std::string_view data) {
  // The secret follows the word and may sit in the next line: the whole dump goes.
  if (IsPrivate(data)) {
    LogDumpLine(severity, label, input, kOmitted);
    return;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t at = 0; at < data.size(); at += kHexBytesPerLine) {
    const std::string_view piece = data.substr(at, kHexBytesPerLine);
    std::string ascii(kHexBytesPerLine, ' ');
    std::string hex(kHexColumnWidth, ' ');
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const auto c = static_cast<unsigned char>(piece[i]);
      ascii[i] = IsPrintable(c) ? static_cast<char>(c) : '.';
      const std::size_t column = 2 * i + i / 4;  // a space between groups of four bytes
      hex[column] = kDigits[c >> 4];
      hex[column + 1] = kDigits[c & 0x0F];
    }
    LogDumpLine(severity, label, input, ascii + " " + hex + " ");
  }
}

bool IsUnprintableLine(std::string_view line, std::size_t carried) {
  std::string_view body = line;
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  // While unprintable bytes are being carried, a short line is most likely more binary.
  if (carried > 0 && body.size() < 4) return true;
  bool only_space = true;
  for (char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsSpace(c)) continue;
    only_space = false;
    if (!IsPrintable(c)) return true;
  }
  return carried > 0 && only_space;
}

void LogText(LogSeverity severity, const char* label, bool input, std::string_view data, std::size_t* carried) {
  std::size_t at = 0;
  while (at < data.size()) {
    // A line ends after the next line feed; a NUL stops the search, and then the rest of
    // the data is one line.
    std::size_t end = at;
    while (end < data.size() && data[end] != '\n' && data[end] != '\0') ++end;
    end = end < data.size() && data[end] == '\n' ? end + 1 : data.size();
    std::string_view line = data.substr(at, end - at);
    at = end;
    if (IsUnprintableLine(line, *carried)) {
      *carried += line.size();
      continue;
    }
    if (*carried > 0) {
      LogUnprintableCount(severity, label, input, *carried);
      *carried = 0;
    }
    while (!line.empty() && IsSpace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    LogDumpLine(severity, label, input, IsPrivate(line) ? std::string_view(kOmitted) : line);
  }
}

}  // namespace

void LogBuffer(LogSeverity severity, const char* label, bool input, const void* data, std::size_t length,
               bool hex_mode, LogBufferState* state) {
  if (!LogRecord::SeverityEnabled(severity)) return;
  std::size_t* counter = state != nullptr ? &state->unprintable_count[input ? 0 : 1] : nullptr;
  if (data == nullptr || length == 0) {
    if (counter != nullptr && *counter != 0) {
      LogUnprintableCount(severity, label, input, *counter);
      *counter = 0;
    }
    return;
  }
  const std::string_view bytes(static_cast<const char*>(data), length);
  if (hex_mode) {
    LogHex(severity, label, input, bytes);
    return;
  }
  std::size_t carried = counter != nullptr ? *counter : 0;
  LogText(severity, label, input, bytes, &carried);
  if (counter != nullptr) *counter = carried;
}

}  // namespace talk_base
