// Small process-wide services: random ids, debugger output, IPv4 resolution, the data
// root, the product version number, a free TCP port, wall-clock milliseconds and a
// decimal-digit reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Status.h"
#include "talk_base/base/RandomGenerator.h"

namespace talk_base {

// Readies the random source; false (and an Error line) when it cannot be used.
bool InitRandom(const void* seed, std::size_t length);
// Fills the buffer with random bytes; false (and an Error line) when the source fails.
bool CreateRandomBytes(void* buffer, std::size_t length);
// A random 32-bit id; an error (and an Error line) when the source fails: no made-up id.
platform::Result<std::uint32_t> NewRandomId32();
// Tests: use this generator in place of the system's (null puts the system's back).
void SetRandomGeneratorForTesting(std::unique_ptr<RandomGenerator> generator);

// printf-style text to the debugger output, cut to 8191 bytes.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The wide form, cut to 16383 characters and passed on as UTF-8.
void DebugPrintW(const wchar_t* format, ...);

// Network order; 0 for null text or a failed lookup.
std::uint32_t ResolveHostIPv4(const char* text);
// The folder holding the program's folder, ending with '/': /opt/orvane/bin/orvane gives
// /opt/orvane/. A fresh value per call; empty when the program path is unknown.
std::string GetDataRootA();
// The product version's four parts written one after another as one decimal number
// (3.2.3.0 gives 3230): of the given program file, or of this program for null. 0 when
// the file carries no version, or when the digits do not fit a 32-bit number.
std::int32_t GetProductVersionNumber(const char* file);
// Host order; 0xFFFF on failure.
std::uint16_t FindFreeTcpPort();
// Milliseconds since 1970-01-01 UTC, seconds and milliseconds from one clock reading.
std::uint64_t NowMillis();
// -1 for null; skips to the first decimal digit (0 when there is none) and reads the run
// of digits as an unsigned number that wraps on overflow. A sign is never read.
std::int64_t ParseDigitsInt64(const char* text);

}  // namespace talk_base
