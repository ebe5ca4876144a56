/*
 * Keeps a case-insensitive tree of keys with named string values in one tab-separated text file.
 * Reads load and parse the whole file on each call, without the lock. Each change goes through
 * Modify, which takes an exclusive flock on a side file, reloads, edits the in-memory maps and
 * puts a freshly written temporary in place by rename, so a reader sees either the old file or the
 * new one whole. Keys use backslash separators and are found by their ASCII-lowercased form, while
 * the first spelling written is kept for output.
 */
#include "platform/KeyValueStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "platform/error_numbers.h"

namespace platform {
namespace {

constexpr char kFileName[] = "registry.txt";
constexpr char kHeader[] = "# orvane key-value store 1";

struct Value {
  std::string name;  // as first written
  std::string text;
};
struct Key {
  std::string path;                    // as first written, separators made '\'
  std::map<std::string, Value> values;  // by folded name
};
using Keys = std::map<std::string, Key>;  // by folded path

// Only ASCII A to Z are lowered; every other byte, UTF-8 included, compares as written, so "Soft"
// and "SOFT" match.
std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// For example "/a//B/" becomes a\B: slashes turn into backslashes, and leading, doubled and
// trailing separators go. A key made only of separators becomes empty, which callers treat as the
// root.
std::string NormalKey(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;  // no empty segments
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// Escaping backslash, tab and line breaks keeps each record on one line, with tabs only between
// fields.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> SplitFields(const std::string& line) {
  // Starting with one empty field means an empty line yields one field and a line with one tab
  // yields two. An escaped character other than t, n or r stands for itself, and a backslash that
  // ends the line is kept.
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char n = line[++i];
      fields.back().push_back(n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n);
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

Key& EnsureKey(Keys& keys, const std::string& path) {
  Key& k = keys[Fold(path)];
  // The first spelling wins: "SOFT" written after "Soft" finds the same entry and keeps "Soft".
  if (k.path.empty()) k.path = path;
  return k;
}

// Lines we cannot read are skipped: a damaged line costs that value, not the store.
Keys Parse(std::istream& in) {
  Keys keys;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = SplitFields(line);
    // The header line has one field and is skipped like any line of the wrong shape. A V line
    // whose key had no K line still creates the key.
    if (f.size() == 2 && f[0] == "K" && !f[1].empty()) {
      EnsureKey(keys, f[1]);
    } else if (f.size() == 4 && f[0] == "V" && !f[1].empty()) {
      EnsureKey(keys, f[1]).values[Fold(f[2])] = Value{f[2], f[3]};
    }
  }
  return keys;
}

std::string Serialize(const Keys& keys) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& [folded, key] : keys) {
    out += "K\t" + Escape(key.path) + "\n";
    for (const auto& [name, value] : key.values) {
      out += "V\t" + Escape(key.path) + "\t" + Escape(value.name) + "\t" + Escape(value.text) + "\n";
    }
  }
  return out;
}

Keys Load(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing or unreadable file reads as an empty store, and readers get no error for it.
  return in ? Parse(in) : Keys();
}

Status ErrnoStatus(const std::string& what) {
  const int saved = errno;
  return Status::Error(SystemErrorFromErrno(saved), what + ": " + std::to_string(saved));
}

Status MakeFolders(const std::string& folder) {
  // The search starts at 1 so the leading slash of an absolute path makes no empty first part.
  // "/h/u/c" creates "/h", then "/h/u", then "/h/u/c" on the npos pass, and a folder that already
  // exists is fine.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoStatus("create folder " + part);
    if (slash == std::string::npos) return Status::OK();
  }
}

Status WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ErrnoStatus("write store");
    done += static_cast<std::size_t>(n);
  }
  return Status::OK();
}

// Locks the store, applies one change to what is on disk and replaces the file.
Status Modify(const std::string& folder, const std::function<Status(Keys&)>& change) {
  Status made = MakeFolders(folder);
  if (!made.ok()) return made;
  const std::string file = folder + "/" + kFileName;
  // The lock sits on its own file because the store is replaced by rename, and a lock on the old
  // store file would not cover the file that replaces it.
  const int lock = ::open((file + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0) return ErrnoStatus("open store lock");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }  // closing drops the lock as well
  } lock_closer{lock};
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) return ErrnoStatus("lock store");
  }
  // The file is loaded under the lock, so two concurrent changes run one after the other and
  // neither drops the other's edit.
  Keys keys = Load(file);
  Status changed = change(keys);
  if (!changed.ok()) return changed;
  std::string temp = folder + "/." + kFileName + ".XXXXXX";
  // The temporary sits in the store's folder so the rename stays within one file system; mkstemp
  // fills in the X's of temp in place.
  const int fd = ::mkstemp(temp.data());  // created 0600
  if (fd < 0) return ErrnoStatus("create temporary store");
  Status written = WriteAll(fd, Serialize(keys));
  // The data is flushed before the rename so the file put in place has all its bytes on disk.
  if (written.ok() && ::fsync(fd) != 0) written = ErrnoStatus("flush store");
  ::close(fd);
  if (written.ok() && ::rename(temp.c_str(), file.c_str()) != 0) written = ErrnoStatus("replace store");
  if (!written.ok()) ::unlink(temp.c_str());
  return written;
}

Status NotFound(const std::string& what) { return Status::Error(kErrorFileNotFound, what + " not found"); }

}  // namespace

KeyValueStore::KeyValueStore(std::string folder) : folder_(std::move(folder)) {}

std::string KeyValueStore::DefaultFolder() {
  // A non-empty ORVANE_REGISTRY_DIR wins, and XDG_CONFIG_HOME counts only as an absolute path;
  // otherwise HOME=/home/u gives "/home/u/.config/orvane".
  if (const char* dir = std::getenv("ORVANE_REGISTRY_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::string(config) + "/orvane";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/orvane";
}

std::string KeyValueStore::FilePath() const { return folder_ + "/" + kFileName; }

bool KeyValueStore::HasKey(std::string_view key) const {
  const std::string folded = Fold(NormalKey(key));
  if (folded.empty()) return true;  // the root itself
  const Keys keys = Load(FilePath());
  auto it = keys.lower_bound(folded);
  // Keys starting with this text sort together; the key itself or one below it counts,
  // "a b" does not stand for "a".
  for (; it != keys.end() && it->first.compare(0, folded.size(), folded) == 0; ++it) {
    // With a\c stored but no key "a", asking for "a" still returns true; "a b" sorts between them
    // and is passed over.
    if (it->first.size() == folded.size() || it->first[folded.size()] == '\\') return true;
  }
  return false;
}

Result<std::string> KeyValueStore::GetValue(std::string_view key, std::string_view name) const {
  const Keys keys = Load(FilePath());
  // Only an exact key holds values: a key that exists only as the parent of deeper keys gives key
  // not found here.
  auto k = keys.find(Fold(NormalKey(key)));
  if (k == keys.end()) return NotFound("key");
  auto v = k->second.values.find(Fold(name));
  if (v == k->second.values.end()) return NotFound("value");
  return v->second.text;
}

Status KeyValueStore::CreateKey(std::string_view key) {
  const std::string path = NormalKey(key);
  if (path.empty()) return Status::Error(kErrorInvalidParameter, "empty key");
  return Modify(folder_, [&](Keys& keys) {
    EnsureKey(keys, path);
    return Status::OK();
  });
}

Status KeyValueStore::SetValue(std::string_view key, std::string_view name, std::string_view value) {
  const std::string path = NormalKey(key);
  if (path.empty()) return Status::Error(kErrorInvalidParameter, "empty key");
  return Modify(folder_, [&](Keys& keys) {
    // Writing a name again in other letter case replaces the kept spelling along with the text.
    EnsureKey(keys, path).values[Fold(name)] = Value{std::string(name), std::string(value)};
    return Status::OK();
  });
}

Status KeyValueStore::DeleteValue(std::string_view key, std::string_view name) {
  const std::string folded = Fold(NormalKey(key));
  return Modify(folder_, [&](Keys& keys) {
    auto k = keys.find(folded);
    if (k == keys.end() || k->second.values.erase(Fold(name)) == 0) return NotFound("value");
    return Status::OK();
  });
}

Status KeyValueStore::DeleteKey(std::string_view key) {
  const std::string folded = Fold(NormalKey(key));
  if (folded.empty()) return Status::Error(kErrorInvalidParameter, "empty key");
  return Modify(folder_, [&](Keys& keys) {
    std::size_t removed = 0;
    // Removes the key and every key below it: of a, a\b, a\b\c and ab, asking for "a" removes the
    // first three and keeps ab.
    for (auto it = keys.lower_bound(folded); it != keys.end() && it->first.compare(0, folded.size(), folded) == 0;) {
      const bool below = it->first.size() == folded.size() || it->first[folded.size()] == '\\';
      if (below) {
        it = keys.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    return removed > 0 ? Status::OK() : NotFound("key");
  });
}

}  // namespace platform
