// The fatal-signal handler: on a crash it writes a dump file (what happened and a
// backtrace) at a path the caller names at crash time, starts a given program with that
// path as its one argument, and lets the process die of its signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// A fixed buffer for building texts without the heap, usable inside a signal handler.
// Text past the capacity is dropped; the buffer always ends with a terminator.
class SignalSafeText {
 public:
  static constexpr std::size_t kCapacity = 520;  // characters, terminator included

  void Clear();
  void Add(const char* s, std::size_t n);
  void Add(const char* s);
  // value in the base (2 to 16), padded with leading zeros to min_digits.
  void AddNumber(std::uint64_t value, int min_digits = 1, int base = 10);
  const char* data() const { return data_; }
  char* mutable_data() { return data_; }  // for edits in place within size()
  std::size_t size() const { return size_; }

 private:
  char data_[kCapacity] = {};
  std::size_t size_ = 0;
};

// Called inside the signal handler, so it may only do async-signal-safe work: fills path
// with the dump's path for a crash at local time `local`; false writes no dump.
using CrashDumpNamer = bool (*)(const std::tm& local, SignalSafeText* path);

struct CrashHandlerSetup {
  std::string title;      // the dump's first words: "<title> crashed: signal N, ..."
  CrashDumpNamer namer = nullptr;
  std::string reporter;   // started with the dump's path once it is written; empty: none
};

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, on a stack of its
// own. A second call only replaces the setup. The local time offset is taken now.
void InstallCrashHandler(const CrashHandlerSetup& setup);

// Local broken-down time of a UTC second count at a fixed offset from UTC, by arithmetic
// alone (the C library's conversion may lock or allocate).
std::tm LocalTimeAtOffset(std::int64_t utc_s, long offset_s);

}  // namespace platform
