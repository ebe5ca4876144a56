/*
 * Parses name=milliseconds pairs into ClientTimings: ApplyWaits splits on commas and equals signs,
 * trims each part, checks the number and hands it to SetWait, which picks the field;
 * WaitsFromEnvironment runs it over ORVANE_WAITS and logs the outcome.
 */
#include "wiring/ClientWaits.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "talk_base/base/logging.h"

namespace {

// One day, 86,400,000 ms, which also fits in int for the fields SetWait stores as int.
constexpr std::uint64_t kLongestWaitMs = 24ull * 60 * 60 * 1000;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An unknown name returns false and leaves every field as it was.
bool SetWait(std::string_view name, std::uint32_t ms, ClientTimings& t) {
  const int as_int = static_cast<int>(ms);
  if (name == "login") {
    t.login_timeout_ms = as_int;
  } else if (name == "guest") {
    t.guest_info_timeout_ms = as_int;
  } else if (name == "reconnect") {
    t.reconnect_delay_ms = as_int;
  } else if (name == "connect") {
    t.connect_timeout_ms = as_int;
  } else if (name == "network_retry") {
    t.network_retry_ms = as_int;
  } else if (name == "heart_beat") {
    t.keep_alive_ms = ms;
  } else if (name == "heart_beat_answer") {
    t.keep_alive_answer_timeout_ms = ms;
  } else if (name == "ping") {
    t.ping_period_ms = ms;
  } else if (name == "ping_answer") {
    t.ping_timeout_ms = ms;
  } else if (name == "version_check") {
    t.version_check_ms = as_int;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void ApplyWaits(std::string_view text, ClientTimings& timings, std::string* rejected) {
  // Pairs apply in order, so a name given twice keeps its last accepted value.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view pair = Trimmed(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Empty pieces, as between ",,", are skipped without being named as rejected.
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    const std::string_view name = Trimmed(pair.substr(0, equals));
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : Trimmed(pair.substr(equals + 1));
    std::uint64_t ms = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
    // The value must be read whole: "1e3" stops at 'e' and "" reads nothing, so both are rejected,
    // as is a number too large for 64 bits.
    const bool whole = error == std::errc() && end == value.data() + value.size() && !value.empty();
    if (!whole || ms == 0 || ms > kLongestWaitMs || !SetWait(name, static_cast<std::uint32_t>(ms), timings)) {
      if (rejected != nullptr) *rejected += std::string(pair) + "\n";
    }
  }
}

ClientTimings WaitsFromEnvironment() {
  ClientTimings timings;
  const char* text = std::getenv(kWaitsVariable);
  // Unset or empty leaves the defaults and logs nothing.
  if (text == nullptr || *text == '\0') return timings;
  std::string rejected;
  ApplyWaits(text, timings, &rejected);
  LOG(LS_INFO) << kWaitsVariable << " sets the waits: " << text;
  if (!rejected.empty()) {
    LOG(LS_WARNING) << kWaitsVariable << ": skipped (unknown name or not 1 to " << kLongestWaitMs
                    << " ms): " << rejected;
  }
  return timings;
}
