/*
 * Writes each severity level to its own file, folder/name.level.YYYYMMDD.NNN.log, opened on that
 * level's first write and appended to. init checks the folder and picks, for each level, today's
 * last existing sequence number. write stamps the line from the clock, then PrepareFile moves to
 * sequence 000 when the day changes and to the next number when the line would reach the size
 * limit. All of this runs under lock_, and nothing is written before init or after shutdown.
 */
#include "sonavel/VoiceLog.h"

#include <cstdarg>
#include <vector>

#include "platform/debug_output.h"
#include "platform/files.h"
#include "talk_base/base/bounded_text.h"

namespace sonavel {
namespace {

// Indexed by level in VoiceLogLevel order; the name is the middle part of each file name.
constexpr const char* kLevelNames[VoiceLog::kLevels] = {"emerg", "alert", "crit",   "error",
                                                         "warn",  "notice", "info", "debug"};
constexpr std::size_t kMaxFolderChars = 255;
// Caps on what init keeps of the folder and the name, and on one line's bytes including its
// newline.
constexpr std::size_t kMaxNameChars = 31;
constexpr std::size_t kLineBytes = 1023;

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// Cut to at most max bytes without splitting a UTF-8 character.
void CutUtf8(std::string* text, std::size_t max) {
  if (text->size() <= max) return;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>((*text)[n]) & 0xC0) == 0x80) --n;
  text->resize(n);
}

bool Exists(const std::string& path) { return platform::PathInfo(path).ok(); }

}  // namespace

VoiceLog::VoiceLog() : now_(LocalNow) {}

VoiceLog::~VoiceLog() { shutdown(); }

VoiceLog& VoiceLog::Default() {
  static VoiceLog* log = new VoiceLog();  // never destroyed: threads may log during exit
  return *log;
}

void VoiceLog::SetClockForTesting(std::function<std::tm()> now) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  now_ = std::move(now);
}

int VoiceLog::init(const std::string& folder, const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (initialised_) return 0;
  // The folder is cut to 255 characters, and one trailing slash is dropped, except from "/"
  // itself, so FileName's separator is not doubled.
  std::string dir = folder.substr(0, kMaxFolderChars);
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  platform::Result<platform::FileInfo> info = platform::PathInfo(dir);
  // Only an existing folder passes, and a failure here leaves folder_ and name_ unchanged.
  if (!info.ok() || info->kind != platform::FileKind::Folder) {
    debugPrint("log: the logdir do not exist or do not have wx. dir: %s", dir.c_str());
    return -1;
  }
  folder_ = dir;
  name_ = name.substr(0, kMaxNameChars);
  const std::tm today = now_();
  // Each level resumes at its own last file for today. If any level has all 1000 numbers used,
  // init returns -1 and stays uninitialised.
  for (int level = 0; level < kLevels; ++level) {
    const int sequence = StartingSequence(level, today);
    if (sequence < 0) return -1;
    slots_[level] = LevelSlot();
    slots_[level].sequence = sequence;
  }
  initialised_ = true;
  debugPrint("log: init log comp");
  return 0;
}

std::string VoiceLog::FileName(int level, const std::tm& day, int sequence) const {
  char name[512];
  // struct tm counts years from 1900 and months from 0, hence the +1900 and +1. The sequence
  // always takes three digits, for example dir/name.error.YYYYMMDD.002.log.
  std::snprintf(name, sizeof name, "%s/%s.%s.%04d%02d%02d.%03d.log", folder_.c_str(), name_.c_str(),
                kLevelNames[level], day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, sequence);
  return name;
}

// Today's last existing file goes on taking lines.
int VoiceLog::StartingSequence(int level, const std::tm& today) const {
  // For example, if .000 and .001 exist and .002 does not, this returns 1, so lines go on into
  // .001. With no file at all it returns 0.
  for (int i = 0; i <= kMaxSequence; ++i) {
    if (!Exists(FileName(level, today, i))) return i == 0 ? 0 : i - 1;
  }
  debugPrint("log: too many log files");
  return -1;
}

bool VoiceLog::OpenFile(int level, const std::tm& today) {
  LevelSlot& slot = slots_[level];
  // The file is opened for appending, and glibc's "e" flag sets close-on-exec.
  slot.file = std::fopen(FileName(level, today, slot.sequence).c_str(), "ae");
  if (slot.file == nullptr) return false;
  slot.year = today.tm_year;
  slot.yday = today.tm_yday;
  return true;
}

void VoiceLog::CloseFile(int level) {
  if (slots_[level].file != nullptr) std::fclose(slots_[level].file);
  slots_[level].file = nullptr;
}

bool VoiceLog::PrepareFile(int level, const std::tm& today, std::size_t line_bytes) {
  LevelSlot& slot = slots_[level];
  if (slot.file == nullptr && !OpenFile(level, today)) return false;
  // On a new day the old file is closed and the new day's .000 is opened without a scan, appending
  // if it already exists.
  if (slot.year != today.tm_year || slot.yday != today.tm_yday) {
    CloseFile(level);
    slot.sequence = 0;
    if (!OpenFile(level, today)) return false;
  }
  // The end position is taken as the size, so the check counts bytes already there, including
  // those from earlier runs.
  std::fseek(slot.file, 0, SEEK_END);
  const long position = std::ftell(slot.file);
  // A file rotates when the line would reach the limit: at the default 102400000, a file at
  // 102399990 bytes plus a 10-byte line moves to the next number. A failed ftell also rotates.
  if (position >= 0 && static_cast<std::uint64_t>(position) + line_bytes < max_file_bytes_) return true;
  CloseFile(level);
  if (slot.sequence >= kMaxSequence) {  // a fourth digit would break the file names: stop here
    debugPrint("log: too many log files");
    return false;
  }
  ++slot.sequence;
  return OpenFile(level, today);
}

void VoiceLog::write(int level, const char* format, ...) {
  // An out-of-range level is dropped before the lock, since it would index past slots_ and
  // kLevelNames.
  if (level < 0 || level >= kLevels) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!initialised_) return;
  // One clock reading gives both the stamp and the file's day, so a line just after midnight lands
  // in the new day's file with a matching time.
  const std::tm now = now_();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d]", now.tm_hour, now.tm_min, now.tm_sec);
  va_list args;
  va_start(args, format);
  std::string line = stamp + talk_base::FormatString(format, args);
  va_end(args);
  // Cutting to 1022 bytes leaves room for the newline, so a line is at most 1023 bytes.
  CutUtf8(&line, kLineBytes - 1);
  if (line.empty() || line.back() != '\n') line += '\n';  // one record per line
  // When no file can be prepared, the line still reaches stderr rather than being lost.
  if (!PrepareFile(level, now, line.size())) {
    std::fputs(line.c_str(), stderr);
    debugPrint("log: no log file");
    return;
  }
  std::fwrite(line.data(), 1, line.size(), slots_[level].file);
  // Flushing after each line keeps the file up to date with every line written.
  std::fflush(slots_[level].file);
}

void VoiceLog::debugPrint(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  std::string text = talk_base::FormatString(format, args);
  va_end(args);
  CutUtf8(&text, 8191);
  platform::DebugOutput(text);
}

void VoiceLog::shutdown() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // After shutdown, write drops lines and init may run again, rescanning the sequences. The
  // destructor calls this too.
  initialised_ = false;
  for (int level = 0; level < kLevels; ++level) CloseFile(level);
}

}  // namespace sonavel
