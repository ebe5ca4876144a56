// ZIP archives from outside (the app center's configuration): any bytes open or are
// refused without harm, and every entry of one that opens is listed and read whole into
// memory within the limits, its end a success only when its size and CRC-32 hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "app/appcenter/ZipReader.h"

namespace {

constexpr ZipLimits kLimits{.max_entry_bytes = 1u << 20, .max_total_bytes = 4u << 20};

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "zip_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int rc = 0;
  // The base folder is never written to here: nothing is unpacked by name.
  std::unique_ptr<ZipReader> zip = ZipReader::Open(std::span<const std::uint8_t>(data, size), "/nonexistent", &rc,
                                                   kLimits);
  if (zip == nullptr) return 0;
  ZipItem count;
  Check(zip->GetItem(-1, &count) == kZipResultOk, "no entry count");
  std::uint8_t buffer[4096];
  for (int i = 0; i < count.index; ++i) {
    ZipItem item;
    if (zip->GetItem(i, &item) != kZipResultOk) continue;
    std::uint64_t total = 0;
    for (;;) {
      std::size_t n = 0;
      rc = zip->UnzipItem(i, std::span<std::uint8_t>(buffer), &n);
      Check(n <= sizeof(buffer), "a piece larger than its buffer");
      total += n;
      if (rc != kZipResultMore) break;
    }
    Check(total <= item.uncompressed_size, "more bytes than the entry declares");
    if (rc == kZipResultOk) Check(total == item.uncompressed_size, "success with fewer bytes than declared");
  }
  Check(zip->GetItem(count.index, &count) == kZipResultBadArguments, "an index past the end was accepted");
  return 0;
}
