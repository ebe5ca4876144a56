// The voice client's own log component: one file per severity level and day, numbered
// in sequence and rotated at a size limit, plus the debugger output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace sonavel {

enum VoiceLogLevel { kLogEmerg, kLogAlert, kLogCrit, kLogError, kLogWarn, kLogNotice, kLogInfo, kLogDebug };

// Thread-safe: every write of every thread passes through one lock.
class VoiceLog {
 public:
  static constexpr int kLevels = 8;
  static constexpr std::uint64_t kMaxFileBytes = 102400000;
  static constexpr int kMaxSequence = 999;  // the file name has three digits for it

  VoiceLog();
  ~VoiceLog();
  VoiceLog(const VoiceLog&) = delete;
  VoiceLog& operator=(const VoiceLog&) = delete;

  // The process-wide log the program opens at start-up.
  static VoiceLog& Default();

  // 0, or -1 when the folder is missing or today's files of a level are used up. A second
  // init while initialised changes nothing and returns 0.
  int init(const std::string& folder, const std::string& name);
  // A line "[hh:mm:ss]" + text into the level's file; nothing before init.
  void write(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void debugPrint(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void shutdown();

  // Tests: local time and the size limit.
  void SetClockForTesting(std::function<std::tm()> now);
  void SetMaxFileBytesForTesting(std::uint64_t bytes) { max_file_bytes_ = bytes; }

 private:
  struct LevelSlot {
    int sequence = 0;
    std::FILE* file = nullptr;  // none until the level's first write
    int year = 0;
    int yday = -1;  // the day the open file belongs to
  };

  std::string FileName(int level, const std::tm& day, int sequence) const;
  int StartingSequence(int level, const std::tm& today) const;
  bool OpenFile(int level, const std::tm& today);
  bool PrepareFile(int level, const std::tm& today, std::size_t line_bytes);
  void CloseFile(int level);

  std::recursive_mutex lock_;
  std::function<std::tm()> now_;
  std::string folder_;
  std::string name_;
  LevelSlot slots_[kLevels];
  std::uint64_t max_file_bytes_ = kMaxFileBytes;
  bool initialised_ = false;
};

}  // namespace sonavel

// "[file][line]" first, as every line of the voice client begins.
#define SONAVEL_LOG(level, format, ...) \
  ::sonavel::VoiceLog::Default().write(level, "[%s][%d]" format, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
