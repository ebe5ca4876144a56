/*
 * Tests for ZipReader, which opens an archive from a path, a descriptor or bytes in memory, lists
 * its items with GetItem and unpacks them with UnzipItem into a file below a base folder, onto a
 * descriptor, or into memory pieces. Each test builds its archive with ZipFixture and unpacks into
 * a fresh TempDir, so tests share only the constant text and the helpers. The cases cover finding
 * the end record, damaged entries, size limits, how names are read and kept below the base, and
 * the attributes and times the items and files carry.
 */
#include "app/appcenter/ZipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/app/appcenter/AppCenterTestKit.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipFixture.h"

namespace {

using test_support::TempDir;
using test_support::ZipFixture;
using test_support::ZipFixtureEntry;

// The span points into the string's own buffer, so the string must stay alive while the span is in
// use.
std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Limits default to ZipLimits{}, the reader's own defaults; rc receives the open result either
// way.
std::unique_ptr<ZipReader> OpenBytes(const std::string& bytes, const std::string& base, int* rc,
                                     ZipLimits limits = {}) {
  return ZipReader::Open(AsBytes(bytes), base, rc, limits);
}

// The whole entry into memory in small pieces: what came and the final result.
std::pair<std::string, int> ReadIntoMemory(ZipReader& zip, int index) {
  // A seven-byte buffer forces many calls: the 70-byte kText needs at least ten, so each test also
  // checks that the reader resumes mid-entry between calls.
  std::string got;
  std::uint8_t buffer[7];
  for (;;) {
    std::size_t n = 0;
    const int rc = zip.UnzipItem(index, std::span<std::uint8_t>(buffer), &n);
    // Bytes are appended before the result is checked, because the call that ends the entry may
    // still deliver bytes.
    got.append(reinterpret_cast<const char*>(buffer), n);
    if (rc != kZipResultMore) return {got, rc};
  }
}

// symlink_status makes a dangling link count as existing, which a plain exists would miss.
bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

using app_center_test::FilesBelow;

// The repeated words let deflate shrink it, which the check that compressed is smaller than
// uncompressed relies on.
const std::string kText = "the quick brown fox jumps over the lazy dog, again and again and again";

TEST(ZipReader, ListsAndUnpacksAnArchiveAfterOtherDataWithAComment) {
  TempDir dir;
  const std::string base = dir.Join("out");
  ASSERT_TRUE(platform::MakeFolder(base).ok());
  ZipFixtureEntry folder;
  folder.name = "empty/";
  // The Unix mode 040755 (a directory) sits in the high 16 bits; 0x10 is the DOS directory bit.
  folder.external_attributes = (040755u << 16) | 0x10;
  // The 5000-byte prefix means entry offsets cannot be taken from the start of the file.
  const std::string archive = ZipFixture()
                                  .Prefix(std::string(5000, 'x'))  // a self-extractor's program, say
                                  .File("a.txt", kText)
                                  .File("one/two/b.txt", kText + kText, true)
                                  .Add(folder)
                                  .Comment("made for the test")
                                  .WriteTo(dir.Join("t.zip"));
  const std::string before = platform::CurrentFolder().value();
  int rc = -1;
  std::unique_ptr<ZipReader> zip = ZipReader::Open(archive, base, &rc);
  ASSERT_NE(zip, nullptr) << rc;
  ZipItem item;
  // Index -1 asks for the count, returned in item.index: three entries, so only 0 to 2 are items.
  ASSERT_EQ(zip->GetItem(-1, &item), kZipResultOk);
  EXPECT_EQ(item.index, 3);
  EXPECT_EQ(zip->GetItem(3, &item), kZipResultBadArguments);
  EXPECT_EQ(zip->GetItem(-2, &item), kZipResultBadArguments);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(zip->GetItem(i, &item), kZipResultOk);
    // Unpacking by name creates the missing parent folders, here one and one/two.
    EXPECT_EQ(zip->UnzipItem(i, item.name), kZipResultOk) << item.name;
  }
  EXPECT_EQ(FilesBelow(base), (std::vector<std::string>{"a.txt", "empty", "one", "one/two", "one/two/b.txt"}));
  EXPECT_EQ(TempDir::ReadFile(base + "/a.txt"), kText);
  EXPECT_EQ(TempDir::ReadFile(base + "/one/two/b.txt"), kText + kText);
  EXPECT_TRUE(std::filesystem::is_directory(base + "/empty"));
  EXPECT_EQ(platform::CurrentFolder().value(), before);  // names resolve against the base, not the working folder

  // Backwards and again: the walk starts over; memory pieces give the same bytes.
  ASSERT_EQ(zip->GetItem(1, &item), kZipResultOk);
  EXPECT_EQ(item.name, "one/two/b.txt");
  EXPECT_EQ(item.uncompressed_size, 2 * kText.size());
  EXPECT_LT(item.compressed_size, item.uncompressed_size);
  // Two copies of kText, 140 bytes, read back through the seven-byte pieces.
  EXPECT_EQ(ReadIntoMemory(*zip, 1), std::make_pair(kText + kText, kZipResultOk));
  EXPECT_EQ(ReadIntoMemory(*zip, 0), std::make_pair(kText, kZipResultOk));
  EXPECT_EQ(zip->Close(), kZipResultOk);
}

TEST(ZipReader, OpensFromADescriptorWhereItStandsAndRefusesOneThatCannotSeek) {
  TempDir dir;
  const std::string prefix(300, 'p');
  const std::string path = dir.WriteFile("t.bin", prefix + ZipFixture().File("a.txt", kText, true).Bytes());
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The archive starts 300 bytes in; the descriptor is left standing there before Open.
  ASSERT_EQ(::lseek(fd, static_cast<off_t>(prefix.size()), SEEK_SET), static_cast<off_t>(prefix.size()));
  int rc = -1;
  std::unique_ptr<ZipReader> zip = ZipReader::Open(fd, dir.path(), &rc);
  ASSERT_NE(zip, nullptr) << rc;
  EXPECT_EQ(ReadIntoMemory(*zip, 0), std::make_pair(kText, kZipResultOk));
  zip.reset();
  // The reader is gone, yet lseek on the caller's descriptor still succeeds.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR) >= 0, true);  // the caller's descriptor is still open
  ::close(fd);

  // Unpacking to a descriptor appends to it.
  const std::string out_path = dir.Join("out.txt");
  // O_TRUNC starts the file empty, so reading back exactly kText shows the entry was written from
  // its start and nothing else.
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string archive = ZipFixture().File("a.txt", kText, true).Bytes();
  zip = OpenBytes(archive, dir.path(), &rc);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->UnzipItem(0, out), kZipResultOk);
  ::close(out);
  EXPECT_EQ(TempDir::ReadFile(out_path), kText);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // A pipe cannot seek, so the reader refuses it at once.
  EXPECT_EQ(ZipReader::Open(pipe_fds[0], dir.path(), &rc), nullptr);
  EXPECT_EQ(rc, kZipResultNotSeekable);
  // An invalid descriptor is reported as kZipResultDuplicateFailed rather than as not seekable.
  EXPECT_EQ(ZipReader::Open(-1, dir.path(), &rc), nullptr);
  EXPECT_EQ(rc, kZipResultDuplicateFailed);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(ZipReader, FindsTheEndRecordWithinTheLongestCommentOnly) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    int want;
  };
  // 0xFFFF is the largest comment the 16-bit length field can hold, so the end record sits as far
  // from the end as any valid archive allows.
  const std::string longest = ZipFixture().File("a", "x").Comment(std::string(0xFFFF, 'c')).Bytes();
  // One trailing byte past that pushes the record out of the search window; an archive with no
  // entries is only an end record and still opens.
  const Case cases[] = {
      {"longest comment", longest, kZipOk},
      {"one byte beyond the longest comment", longest + "j", kZipIoError},
      {"no end record", std::string(100, 'z'), kZipIoError},
      {"empty input", std::string(), kZipIoError},
      {"empty archive", ZipFixture().Bytes(), kZipOk},
      {"multi-disk", ZipFixture().File("a", "x").Disks(1, 1).Bytes(), kZipBadArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int rc = 1;
    std::unique_ptr<ZipReader> zip = OpenBytes(c.bytes, dir.path(), &rc);
    EXPECT_EQ(rc, c.want);
    // A reader is returned exactly when the result is kZipOk.
    EXPECT_EQ(zip != nullptr, c.want == kZipOk);
  }
}

// A damaged entry is an error whichever way it is unpacked, and leaves no file behind.
TEST(ZipReader, DamagedEntriesFailAndLeaveNothing) {
  // 1 << 20 is 1 MiB, twice each 512 KiB limit below.
  const std::string big(1 << 20, 'z');  // inflates from about a kilobyte
  struct Case {
    const char* what;
    ZipFixtureEntry entry;
    ZipLimits limits;
  };
  auto entry = [](std::string data, bool deflate) {
    ZipFixtureEntry e;
    e.name = "f.txt";
    e.data = std::move(data);
    e.deflate = deflate;
    return e;
  };
  // Every case must fail both ways: unpacking to a file with kZipResultWriteError, and reading
  // into memory with kZipResultInflateFailed, stored entries included.
  std::vector<Case> cases;
  cases.push_back({"bad CRC, stored", entry(kText, false), {}});
  cases.back().entry.bad_crc = true;
  cases.push_back({"bad CRC, deflated", entry(kText, true), {}});
  cases.back().entry.bad_crc = true;
  cases.push_back({"deflated data cut short", entry(kText + kText + kText, true), {}});
  cases.back().entry.cut_data_to = 10;
  cases.push_back({"stored data cut short", entry(kText, false), {}});
  cases.back().entry.cut_data_to = 10;
  cases.push_back({"declares more than deflate can make", entry(kText, true), {}});
  // 0xF0000000 is far beyond what about 70 bytes of deflated input can inflate to.
  cases.back().entry.declared_size = 0xF0000000u;
  cases.push_back({"declares less than it holds", entry(kText, true), {}});
  cases.back().entry.declared_size = 5;
  cases.push_back({"entry over the entry limit", entry(big, true), {.max_entry_bytes = 1 << 19}});
  cases.push_back({"entry over the archive limit", entry(big, true), {.max_total_bytes = 1 << 19}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string archive = ZipFixture().Add(c.entry).Bytes();
    int rc = -1;
    std::unique_ptr<ZipReader> zip = OpenBytes(archive, dir.path(), &rc, c.limits);
    ASSERT_NE(zip, nullptr) << rc;
    EXPECT_EQ(zip->UnzipItem(0, "f.txt"), kZipResultWriteError);
    // An empty listing shows the partly written f.txt was removed.
    EXPECT_EQ(FilesBelow(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(ReadIntoMemory(*zip, 0).second, kZipResultInflateFailed);
  }
}

TEST(ZipReader, AnArchiveThatUnpacksToTooMuchStopsAtTheLimit) {
  TempDir dir;
  // 600 KiB is 614400 bytes: a alone fits the 1048576-byte limit, a and b together (1228800) do
  // not.
  const std::string piece(600 << 10, 'q');
  const std::string archive = ZipFixture().File("a", piece, true).File("b", piece, true).Bytes();
  int rc = -1;
  std::unique_ptr<ZipReader> zip = OpenBytes(archive, dir.path(), &rc, {.max_total_bytes = 1 << 20});
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->UnzipItem(0, "a"), kZipResultOk);
  // The limit counts bytes across every item unpacked by this reader, so b fails and leaves no
  // file.
  EXPECT_EQ(zip->UnzipItem(1, "b"), kZipResultWriteError);
  EXPECT_FALSE(Exists(dir.Join("b")));
}

TEST(ZipReader, NamesAreTextBelowTheBaseFolderOrRefused) {
  struct Case {
    const char* what;
    std::string name;
    bool utf8_flag;
    int want_item;    // GetItem
    int want_unzip;   // UnzipItem by the item's name
    const char* file;  // what appears below the base, UTF-8
  };
  // One byte over the longest name allowed.
  const std::string long_name(kZipMaxNameLength + 1, 'n');
  // Without the UTF-8 flag a name is read as GBK and converted to UTF-8; with the flag it must
  // already be valid UTF-8; a name that fails its reading is corrupt.
  const Case cases[] = {
      {"plain", "dir/a.txt", false, kZipResultOk, kZipResultOk, "dir/a.txt"},
      {"backslashes", "dir\\b.txt", false, kZipResultOk, kZipResultOk, "dir/b.txt"},
      {"gbk without the flag", "\xD6\xD0\xCE\xC4.txt", false, kZipResultOk, kZipResultOk,
       "\xE4\xB8\xAD\xE6\x96\x87.txt"},
      {"utf-8 with the flag", "\xE4\xB8\xAD.txt", true, kZipResultOk, kZipResultOk, "\xE4\xB8\xAD.txt"},
      {"not gbk without the flag", "a\xFF.txt", false, kZipResultCorrupt, kZipResultCorrupt, nullptr},
      {"not utf-8 with the flag", "\xD6\xD0.txt", true, kZipResultCorrupt, kZipResultCorrupt, nullptr},
      {"longer than a name may be", long_name, false, kZipResultCorrupt, kZipResultCorrupt, nullptr},
      {"parent", "../evil.txt", false, kZipResultOk, kZipResultCannotCreate, nullptr},
      {"parent inside", "dir/../../evil.txt", false, kZipResultOk, kZipResultCannotCreate, nullptr},
      {"parent with backslashes", "..\\evil.txt", false, kZipResultOk, kZipResultCannotCreate, nullptr},
      {"absolute", "/tmp/evil.txt", false, kZipResultOk, kZipResultCannotCreate, nullptr},
      {"drive letter", "c:/evil.txt", false, kZipResultOk, kZipResultCannotCreate, nullptr},
      {"through a link", "link/evil.txt", false, kZipResultOk, kZipResultCannotCreate, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string base = dir.Join("base");
    ASSERT_TRUE(platform::MakeFolder(base).ok());
    ASSERT_TRUE(platform::MakeFolder(dir.Join("elsewhere")).ok());
    // base/link leads to elsewhere, so a name through it would write outside the base.
    std::filesystem::create_directory_symlink(dir.Join("elsewhere"), base + "/link");
    ZipFixtureEntry e;
    e.name = c.name;
    e.data = kText;
    e.utf8_flag = c.utf8_flag;
    const std::string archive = ZipFixture().Add(e).Bytes();
    int rc = -1;
    std::unique_ptr<ZipReader> zip = OpenBytes(archive, base, &rc);
    ASSERT_NE(zip, nullptr);
    ZipItem item;
    EXPECT_EQ(zip->GetItem(0, &item), c.want_item);
    // When GetItem refuses the entry, item.name is not filled, so the raw name from the case is
    // passed.
    EXPECT_EQ(zip->UnzipItem(0, c.want_item == kZipResultOk ? item.name : c.name), c.want_unzip);
    if (c.file != nullptr) {
      EXPECT_EQ(TempDir::ReadFile(base + "/" + c.file), kText);
    }
    // Nothing anywhere but the base's own entries.
    EXPECT_EQ(FilesBelow(dir.Join("elsewhere")), std::vector<std::string>{});
    // A parent step out of base would land at dir/evil.txt.
    EXPECT_FALSE(Exists(dir.Join("evil.txt")));
    EXPECT_FALSE(Exists("/tmp/evil.txt"));
  }
}

TEST(ZipReader, ItemsCarryAttributesAndTimesAndFilesGetThem) {
  TempDir dir;
  ZipFixtureEntry without_mode;
  without_mode.name = "ro.txt";
  without_mode.data = kText;
  without_mode.external_attributes = 0x20;  // a DOS archive bit, no Unix mode bits
  // Extended-time extra field: last write 1700000000, last access 1700000100, no creation time.
  without_mode.local_extra = ZipFixture::ExtendedTime(1700000000u, 1700000100u, std::nullopt);
  ZipFixtureEntry with_mode;
  with_mode.name = "rw.txt";
  with_mode.data = kText;
  // DOS packing: year 2020-1980=40 from bit 25, month 6 from bit 21, day 15 from bit 16, hour 12
  // from bit 11, minute 30 from bit 5, and 10 two-second units, so 20 seconds.
  with_mode.dos_date_time = ((2020u - 1980) << 25 | 6u << 21 | 15u << 16) | (12u << 11 | 30u << 5 | 10u);
  const std::string archive = ZipFixture().Add(without_mode).Add(with_mode).Bytes();
  int rc = -1;
  std::unique_ptr<ZipReader> zip = OpenBytes(archive, dir.path(), &rc);
  ASSERT_NE(zip, nullptr);

  ZipItem item;
  ASSERT_EQ(zip->GetItem(0, &item), kZipResultOk);
  EXPECT_EQ(item.attributes, kZipAttributeNormal | kZipAttributeArchive | kZipAttributeReadOnly);
  EXPECT_EQ(item.times.last_write_s, 1700000000);
  EXPECT_EQ(item.times.last_access_s, 1700000100);
  ASSERT_EQ(zip->UnzipItem(0, item.name), kZipResultOk);
  struct stat st {};
  ASSERT_EQ(::stat(dir.Join("ro.txt").c_str(), &st), 0);
  // The read-only item becomes a file with mode 0444.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(st.st_mtime, 1700000000);

  ASSERT_EQ(zip->GetItem(1, &item), kZipResultOk);
  EXPECT_EQ(item.attributes, kZipAttributeNormal);
  std::tm local{};
  // tm_year counts from 1900 (120 is 2020) and tm_mon from zero (5 is June); tm_isdst -1 lets
  // mktime decide daylight saving.
  local.tm_year = 120;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 12;
  local.tm_min = 30;
  local.tm_sec = 20;
  local.tm_isdst = -1;
  EXPECT_EQ(item.times.last_write_s, std::mktime(&local));  // the maker's local time
  ASSERT_EQ(zip->UnzipItem(1, item.name), kZipResultOk);
  ASSERT_EQ(::stat(dir.Join("rw.txt").c_str(), &st), 0);
  // An entry without read-only comes out 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A second run replaces what the first left, read-only or not, whole.
  const std::string changed = ZipFixture().File("ro.txt", "new text").Bytes();
  // The same folder again: the read-only ro.txt from the first run must be replaced, not refused.
  zip = OpenBytes(changed, dir.path(), &rc);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->UnzipItem(0, "ro.txt"), kZipResultOk);
  EXPECT_EQ(TempDir::ReadFile(dir.Join("ro.txt")), "new text");
  EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"ro.txt", "rw.txt"}));
}

}  // namespace
