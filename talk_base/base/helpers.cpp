#include "talk_base/base/helpers.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>

#include "platform/debug_output.h"
#include "platform/error_numbers.h"
#include "platform/ipv4.h"
#include "platform/product_version.h"
#include "platform/program_path.h"
#include "platform/random_bytes.h"
#include "talk_base/base/bounded_text.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"

namespace talk_base {
namespace {

class SystemRandomGenerator : public RandomGenerator {
 public:
  bool Init(const void*, std::size_t) override { return true; }  // getrandom needs no set-up
  bool Generate(void* buffer, std::size_t length) override { return platform::SystemRandomBytes(buffer, length); }
};

// Guards the generator only against a test swapping it; Generate itself is thread-safe.
std::mutex g_random_mutex;
std::unique_ptr<RandomGenerator>& Generator() {
  static auto* generator = new std::unique_ptr<RandomGenerator>(new SystemRandomGenerator);
  return *generator;
}

}  // namespace

bool InitRandom(const void* seed, std::size_t length) {
  std::scoped_lock guard(g_random_mutex);
  if (Generator()->Init(seed, length)) return true;
  LOG(LS_ERROR) << "Failed to init random generator!";
  return false;
}

bool CreateRandomBytes(void* buffer, std::size_t length) {
  std::scoped_lock guard(g_random_mutex);
  if (Generator()->Generate(buffer, length)) return true;
  LOG(LS_ERROR) << "Failed to generate random id!";
  return false;
}

platform::Result<std::uint32_t> NewRandomId32() {
  std::uint32_t id = 0;
  if (!CreateRandomBytes(&id, sizeof(id))) {
    return platform::Status::Error(platform::kErrorGenFailure, "no random bytes for an id");
  }
  return id;
}

void SetRandomGeneratorForTesting(std::unique_ptr<RandomGenerator> generator) {
  std::scoped_lock guard(g_random_mutex);
  Generator() = generator ? std::move(generator) : std::make_unique<SystemRandomGenerator>();
}

void DebugPrint(const char* format, ...) {
  char buffer[8192];
  va_list args;
  va_start(args, format);
  FormatToBufferV(buffer, sizeof(buffer), format, args);  // cuts and terminates
  va_end(args);
  platform::DebugOutput(buffer);
}

void DebugPrintW(const wchar_t* format, ...) {
  wchar_t buffer[16384];
  va_list args;
  va_start(args, format);
  // vswprintf fails (-1) instead of cutting when the text is too long; what it wrote
  // up to then stays, and the last place is terminated either way.
  std::vswprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, args);
  va_end(args);
  buffer[sizeof(buffer) / sizeof(buffer[0]) - 1] = L'\0';
  std::u32string text;
  for (const wchar_t* p = buffer; *p != L'\0'; ++p) text.push_back(static_cast<char32_t>(*p));
  platform::DebugOutput(Utf32ToUtf8(text));
}

std::uint32_t ResolveHostIPv4(const char* text) { return platform::ResolveHostIPv4(text); }

std::string GetDataRootA() {
  std::string path = platform::ProgramPath();
  for (int level = 0; level < 2; ++level) {  // drop the file name, then its folder
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    path.resize(slash);
  }
  return path + "/";
}

std::int32_t GetProductVersionNumber(const char* file) {
  platform::VersionParts parts{};
  if (file == nullptr) {
    parts = platform::ProductVersion();
  } else {
    platform::Result<platform::VersionParts> read = platform::ReadProductVersion(file);
    if (!read.ok()) return 0;
    parts = *read;
  }
  char digits[32];
  std::snprintf(digits, sizeof(digits), "%d%d%d%d", parts[0], parts[1], parts[2], parts[3]);
  const long long number = std::strtoll(digits, nullptr, 10);  // at most 20 digits: saturates, never UB
  return number > INT32_MAX ? 0 : static_cast<std::int32_t>(number);
}

std::uint16_t FindFreeTcpPort() { return platform::FindFreeTcpPort(); }

std::uint64_t NowMillis() {
  // Seconds and milliseconds from separate readings could straddle a second and step
  // back by almost a second; one reading cannot.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::int64_t ParseDigitsInt64(const char* text) {
  if (text == nullptr) return -1;
  while (*text != '\0' && (*text < '0' || *text > '9')) ++text;
  std::uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<std::uint64_t>(*text - '0');
  return static_cast<std::int64_t>(value);
}

}  // namespace talk_base
