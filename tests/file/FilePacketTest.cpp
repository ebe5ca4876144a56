/*
 * Checks the file_packet wire format against fixed byte strings. Goldens() pairs each message type
 * with a writer call, the exact hex it must produce and the reader that takes it back. The first
 * two tests run that table forward (write, compare, read back), then feed every shorter and
 * one-byte-longer copy to the reader. Later tests build frames by hand with Hex and PutLength to
 * probe string-field limits, list and data counts, buffer overflow, header peeking, frame-length
 * rules and the picture-type helpers. Readers and writers return 0 on success and nonzero on
 * refusal.
 */
#include "file/file_packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fp = file_packet;

namespace {

using Bytes = std::vector<std::uint8_t>;

// "00 a3 44 e0 ..." to bytes; spaces are ignored.
Bytes Hex(const std::string& text) {
  // Digits are gathered first so that the pairs can straddle a space, as in "0 0a3".
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  // Two digits make one byte; a trailing odd digit is dropped, so "0a1" gives the single byte
  // 0x0a. A non-hex pair makes std::stoi throw.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

template <class M, class W>
Bytes Written(const M& message, W writer) {
  // The writer gets a full kBufferSize buffer and reports how much it used through length.
  Bytes out(fp::kBufferSize);
  std::size_t length = 0;
  // A refused write yields an empty vector, which then fails the comparison with the golden hex.
  if (writer(message, std::span<std::uint8_t>(out), &length) != 0) return {};
  out.resize(length);
  return out;
}

// The shared sender, receiver and guid of most goldens; RoundTripsCarryEveryField reads these
// three fields back.
fp::FileInfo Info() { return {1, 0x0102030405060708ull, "g-1"}; }

// The bytes that every golden carrying Info() expects straight after its 8-byte id-and-length
// header.
const char* const kHead = "0000000000000001 0102030405060708 03 672d31";

struct Golden {
  // Named in SCOPED_TRACE so that a failure shows which message broke.
  const char* what;
  // Builds the message with the real writer each time it is called.
  std::function<Bytes()> write;
  // The exact frame, header included, in the spacing Hex accepts.
  std::string hex;
  std::function<int(std::span<const std::uint8_t>)> read;  // the reader that takes it back
};

// Built afresh for each test, so no test sees another's lambdas or state.
std::vector<Golden> Goldens() {
  using S = std::span<const std::uint8_t>;
  return {
      {"offline upload", [] { return Written(fp::OfflineUpload{Info(), "a.txt", 0x10}, fp::WriteOfflineUpload); },
       std::string("00a344e0 00000038 ") + kHead + " 0005 612e747874 0000000000000010 0000000000000000 00000000 00",
       [](S m) { fp::OfflineUpload r; return fp::ReadOfflineUpload(m, &r); }},
      {"offline list request", [] { return Written(fp::OfflineListRequest{1, 2}, fp::WriteOfflineListRequest); },
       "00a344e2 00000019 0000000000000001 00000002 00000032 00",
       [](S m) { fp::OfflineListRequest r; return fp::ReadOfflineListRequest(m, &r); }},
      {"offline download", [] { return Written(fp::OfflineDownload{Info(), "a.txt", fp::kDeleteOffline}, fp::WriteOfflineDownload); },
       std::string("00a344e4 0000002c ") + kHead + " 0005 612e747874 ffffffffffffffff 00",
       [](S m) { fp::OfflineDownload r; return fp::ReadOfflineDownload(m, &r); }},
      {"relay receive", [] { return Written(fp::RelayRequest{fp::kRelayReceive, Info(), "a.txt", 0x10}, fp::WriteRelayRequest); },
       std::string("00a344e6 00000030 ") + kHead + " 0005 612e747874 0000000000000010 00000001 00",
       [](S m) { fp::RelayRequest r; return fp::ReadRelayRequest(m, &r); }},
      {"control", [] { return Written(fp::Control{5, 0}, fp::WriteControl); }, "00a344e7 0000000d 05 00000000",
       [](S m) { fp::Control r; return fp::ReadControl(m, &r); }},
      {"data",
       [] {
         // WriteData takes the payload beside the Data fields, so this entry cannot go through
         // Written.
         const Bytes xyz = {'x', 'y', 'z'};
         Bytes out(fp::kBufferSize);
         std::size_t length = 0;
         if (fp::WriteData(fp::Data{1, 0}, xyz, out, &length) != 0) return Bytes{};
         out.resize(length);
         return out;
       },
       "00a344e8 00000014 01 00000000 00000003 78797a",
       [](S m) {
         fp::Data r;
         // One chunk of room: ReadData must not copy more than kDataChunk bytes.
         std::uint8_t bytes[fp::kDataChunk];
         std::size_t n = 0;
         return fp::ReadData(m, &r, bytes, &n);
       }},
      {"folder item", [] { return Written(fp::FolderItem{Info(), "d/a.txt", 2}, fp::WriteFolderItem); },
       std::string("00a344e9 0000003c ") + kHead + " 0000 0007 642f612e747874 0000000000000002 00000000 00000000 00000000 00",
       [](S m) { fp::FolderItem r; return fp::ReadFolderItem(m, &r); }},
      {"picture upload", [] { return Written(fp::PictureUpload{Info(), 0x100, 0x5f, 0x301}, fp::WritePictureUpload); },
       std::string("00b28720 0000002d ") + kHead + " 00000100 000000000000005f 00000301 00",
       [](S m) { fp::PictureUpload r; return fp::ReadPictureUpload(m, &r); }},
      {"picture download", [] { return Written(fp::PictureDownload{Info()}, fp::WritePictureDownload); },
       std::string("00b28724 00000021 ") + kHead + " 00000000 00",
       [](S m) { fp::PictureDownload r; return fp::ReadPictureDownload(m, &r); }},
      {"server answer", [] { return Written(fp::ServerAck{-111, 4096, 0x0102}, fp::WriteServerAck); },
       "00a344e1 00000018 ffffff91 00001000 0000000000000102",
       [](S m) { fp::ServerAck r; return fp::ReadServerAck(m, &r); }},
      {"offline list",
       [] {
         // One entry, whose fields line up one after another in the second hex line.
         fp::OfflineList list{7, 8, 9, {{1, 2, "g", "n", 3, 4}}};
         return Written(list, fp::WriteOfflineList);
       },
       "00a344e3 00000041 0000000000000007 00000008 00000009 00000001 "
       "0000000000000001 0000000000000002 01 67 0001 6e 0000000000000003 0000000000000004",
       [](S m) { fp::OfflineList r; return fp::ReadOfflineList(m, &r); }},
  };
}

// Overwrites bytes 4 to 7 with length, high byte first: 0x3c becomes 00 00 00 3c. A message
// shorter than 8 bytes is left as it is.
void PutLength(Bytes& message, std::size_t length) {
  if (message.size() < 8) return;
  // i=0 shifts by 24, so the top byte goes to message[4]; i=3 shifts by 0 into message[7].
  for (int i = 0; i < 4; ++i) message[4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
}

}  // namespace

TEST(FilePacket, WritersGiveTheFixedBytesAndReadersTakeThemBack) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.what);
    // Each golden is both written and read, so writer and reader are pinned to the same bytes.
    const Bytes written = g.write();
    EXPECT_EQ(written, Hex(g.hex));
    EXPECT_EQ(g.read(written), 0);
  }
}

TEST(FilePacket, ReadersRefuseEveryOtherLength) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.what);
    const Bytes whole = Hex(g.hex);
    // Every prefix is tried, from empty to one byte short. Below 8 bytes PutLength changes
    // nothing, so both checks see the same bytes.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      Bytes shorter(whole.begin(), whole.begin() + cut);
      // The header still claims the whole length, so the reader sees a length mismatch.
      EXPECT_NE(g.read(shorter), 0) << cut << " bytes, header as it was";
      PutLength(shorter, cut);
      // The header now agrees with what arrived, so the reader has to refuse the short body
      // itself.
      EXPECT_NE(g.read(shorter), 0) << cut << " bytes, header saying so";
    }
    Bytes longer = whole;
    longer.push_back(0);
    // A frame with one trailing byte must be refused as well, whether or not the header counts it.
    EXPECT_NE(g.read(longer), 0) << "one byte over, header as it was";
    PutLength(longer, longer.size());
    EXPECT_NE(g.read(longer), 0) << "one byte over, header saying so";
  }
}

TEST(FilePacket, RoundTripsCarryEveryField) {
  Bytes out(fp::kBufferSize);
  std::size_t n = 0;

  fp::FolderItem item{Info(), "sub/dir/file.bin", 0x1122334455667788ull};
  ASSERT_EQ(fp::WriteFolderItem(item, out, &n), 0);
  fp::FolderItem item_back;
  ASSERT_EQ(fp::ReadFolderItem(std::span(out).first(n), &item_back), 0);
  EXPECT_EQ(item_back.info.sender_id, 1u);
  EXPECT_EQ(item_back.info.receiver_id, 0x0102030405060708ull);
  EXPECT_EQ(item_back.info.guid, "g-1");
  EXPECT_EQ(item_back.relative_path, "sub/dir/file.bin");
  EXPECT_EQ(item_back.size, 0x1122334455667788ull);

  fp::OfflineList list{0x55, 1, 2, {}};
  // Entry i gets send_time_s 40+i, so entry 2 reads back 42.
  for (int i = 0; i < 3; ++i) list.entries.push_back({10u + i, 20u + i, "guid-" + std::to_string(i), "name " + std::to_string(i), 30u + i, 40u + i});
  ASSERT_EQ(fp::WriteOfflineList(list, out, &n), 0);
  fp::OfflineList list_back;
  ASSERT_EQ(fp::ReadOfflineList(std::span(out).first(n), &list_back), 0);
  ASSERT_EQ(list_back.entries.size(), 3u);
  EXPECT_EQ(list_back.head_u64, 0x55u);
  EXPECT_EQ(list_back.entries[2].guid, "guid-2");
  EXPECT_EQ(list_back.entries[2].name, "name 2");
  EXPECT_EQ(list_back.entries[2].send_time_s, 42u);

  const Bytes chunk(fp::kDataChunk, 0xAB);
  ASSERT_EQ(fp::WriteData(fp::Data{0, 9}, chunk, out, &n), 0);
  // 8 header bytes, 9 bytes of flag, sequence and length, then the full chunk.
  EXPECT_EQ(n, 8 + 9 + fp::kDataChunk);
  fp::Data data;
  Bytes got(fp::kDataChunk);
  std::size_t count = 0;
  ASSERT_EQ(fp::ReadData(std::span(out).first(n), &data, got, &count), 0);
  EXPECT_EQ(count, fp::kDataChunk);
  EXPECT_EQ(data.sequence, 9u);
  EXPECT_EQ(got, chunk);
}

TEST(FilePacket, StringFieldsKeepRoomForTheirTerminator) {
  Bytes out(fp::kBufferSize);
  std::size_t n = 0;
  struct Case {
    const char* what;
    std::string guid;
    std::string name;
    int want;
  };
  const Case cases[] = {
      {"36-character guid", std::string(36, 'a'), "n", 0},
      {"37-character guid fills the field", std::string(37, 'a'), "n", -1},
      {"779-byte name", "g", std::string(779, 'n'), 0},
      {"780-byte name", "g", std::string(780, 'n'), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written by hand, so that the reader meets what a peer might send.
    Bytes m = Hex("00a344e9 00000000 0000000000000001 0000000000000002");
    m.push_back(static_cast<std::uint8_t>(c.guid.size()));
    m.insert(m.end(), c.guid.begin(), c.guid.end());
    m.push_back(0);
    m.push_back(0);
    // The name length goes high byte first, so 780 becomes 0x03 0x0c.
    m.push_back(static_cast<std::uint8_t>(c.name.size() >> 8));
    m.push_back(static_cast<std::uint8_t>(c.name.size()));
    m.insert(m.end(), c.name.begin(), c.name.end());
    const Bytes tail = Hex("0000000000000005 00000000 00000000 00000000 00");
    m.insert(m.end(), tail.begin(), tail.end());
    PutLength(m, m.size());
    fp::FolderItem item;
    EXPECT_EQ(fp::ReadFolderItem(m, &item), c.want);
    if (c.want == 0) {
      EXPECT_EQ(item.relative_path, c.name);
    }
    // Our own writer never sends what a reader would refuse.
    EXPECT_EQ(fp::WriteFolderItem(fp::FolderItem{{1, 2, c.guid}, c.name, 5}, out, &n), c.want);
  }
  // The trailing text: 63 bytes are read, 64 are not.
  for (std::size_t trail : {63u, 64u}) {
    // The single byte after this prefix counts the trailing text that follows it.
    Bytes m = Hex("00b28724 00000000 0000000000000001 0000000000000002 01 67 00000000");
    m.push_back(static_cast<std::uint8_t>(trail));
    m.insert(m.end(), trail, 't');
    PutLength(m, m.size());
    fp::PictureDownload d;
    EXPECT_EQ(fp::ReadPictureDownload(m, &d), trail == 63 ? 0 : -1) << trail;
  }
}

TEST(FilePacket, ListAndDataReadersSayWhatWentWrong) {
  Bytes out(fp::kBufferSize);
  std::size_t n = 0;
  fp::OfflineList list;
  // 51 copies, one over the reader's limit of 50; the writer still accepts them.
  list.entries.resize(51, fp::OfflineEntry{1, 2, "g", "n", 3, 4});
  // The writer puts down what it is given; the reader refuses a count over 50.
  ASSERT_EQ(fp::WriteOfflineList(list, out, &n), 0);
  fp::OfflineList back;
  EXPECT_EQ(fp::ReadOfflineList(std::span(out).first(n), &back), -2);
  // A refused list leaves no partial entries behind.
  EXPECT_TRUE(back.entries.empty());

  list.entries.resize(2);
  ASSERT_EQ(fp::WriteOfflineList(list, out, &n), 0);
  // The last entry ends with name length (2), name "n" (1) and two 8-byte fields. That puts its
  // low length byte at n-18 and the high byte at n-19, so 0xFF makes the length at least 0xFF00.
  out[n - 19] = 0xFF;  // the high byte of the second entry's name length: far past the end
  EXPECT_EQ(fp::ReadOfflineList(std::span(out).first(n), &back), -2);
  EXPECT_TRUE(back.entries.empty());

  // A length above what arrived is -2; above a chunk is -1.
  Bytes data = Hex("00a344e8 00000014 01 00000000 00000009 78797a");
  Bytes bytes(fp::kDataChunk);
  fp::Data d;
  std::size_t count = 0;
  EXPECT_EQ(fp::ReadData(data, &d, bytes, &count), -2);
  // 0x1001 is 4097, one more than the 4096 the frame-length cases take as a full chunk.
  data = Hex("00a344e8 00000014 01 00000000 00001001 78797a");
  EXPECT_EQ(fp::ReadData(data, &d, bytes, &count), -1);
  EXPECT_EQ(fp::WriteData(fp::Data{}, Bytes(fp::kDataChunk + 1), out, &n), -1);
}

TEST(FilePacket, AMessageOverTheBufferIsRefusedWithItsLengthLeftZero) {
  fp::OfflineList list;
  // 50 entries, each with a 779-byte name, cannot fit in kBufferSize.
  list.entries.resize(50, fp::OfflineEntry{1, 2, "g", std::string(779, 'n'), 3, 4});
  // 0xEE filler shows which bytes the refused write touched: the id and a zero length, nothing
  // more.
  Bytes out(fp::kBufferSize, 0xEE);
  // 99 shows that the refusal resets length to 0 rather than leaving it untouched.
  std::size_t n = 99;
  EXPECT_EQ(fp::WriteOfflineList(list, out, &n), -1);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Hex("00a344e3 00000000"));
  // A buffer too small for an otherwise good message.
  Bytes small(12);
  // The control golden is 13 bytes long, one more than this buffer.
  EXPECT_EQ(fp::WriteControl(fp::Control{1, 0}, small, &n), -1);
}

TEST(FilePacket, HeaderIsPeekedAndJudgedBeforeTheBody) {
  // Seven bytes are less than a full header, so PeekId gives -1.
  EXPECT_EQ(fp::PeekId(Hex("00a344e7 000000")), -1);
  EXPECT_EQ(fp::PeekId(Hex("00a344e7 0000000d")), 10700007);
  EXPECT_EQ(fp::PeekLength(Hex("00a344e7 0000000d")), 13);
  // All ones comes back as 0xFFFFFFFF with no sign trouble, so the caller can still compare it
  // with limits.
  EXPECT_EQ(fp::PeekLength(Hex("ffffffff ffffffff")), 0xFFFFFFFFll);
  struct Case {
    const char* what;
    std::uint32_t id, length;
    bool want;
  };
  const Case cases[] = {
      {"shorter than its header", fp::kFolderItem, 7, false},
      {"header alone", fp::kFolderItem, 8, true},
      {"the whole buffer", fp::kFolderItem, 20480, true},
      {"over the buffer", fp::kFolderItem, 20481, false},
      {"all ones", fp::kOfflineList, 0xFFFFFFFF, false},
      {"control, exact", fp::kControl, 13, true},
      {"control, one over", fp::kControl, 14, false},
      {"answer, exact", fp::kServerAck, 24, true},
      {"answer, short", fp::kServerAck, 23, false},
      {"data, full chunk", fp::kData, 8 + 9 + 4096, true},
      {"data, over a chunk", fp::kData, 8 + 9 + 4097, false},
      {"data, no length word", fp::kData, 16, false},
  };
  // The length is judged from the id alone, before any body arrives. Control must be exactly 13
  // and ServerAck exactly 24, data must cover 17 header bytes and at most one chunk, and other
  // frames must lie between 8 and 20480.
  for (const Case& c : cases) EXPECT_EQ(fp::FrameLengthAcceptable(c.id, c.length), c.want) << c.what;
}

TEST(FilePacket, PictureTypesFollowTheExtension) {
  struct Case {
    const char* path;
    std::uint32_t type;
  };
  const Case cases[] = {{"a.JPG", 1}, {"a.jpeg", 1}, {"x/b.Gif", 2}, {"c.png", 3}, {"d.TIFF", 5},
                        {"e.bmp", 4}, {"f", 4},      {"dir.png/f", 4}, {"g.webp", 4}};
  for (const Case& c : cases) EXPECT_EQ(fp::PictureTypeOf(c.path), c.type) << c.path;
  EXPECT_EQ(fp::PictureFlags(1, "a.png"), 0x301u);
  EXPECT_EQ(fp::PictureFlags(2, "a.gif"), 0x200u);
  EXPECT_EQ(fp::PictureExtensionOf(4), ".bmp");
  // 0 and 6 lie outside the types 1 to 5 and give an empty extension.
  EXPECT_EQ(fp::PictureExtensionOf(0), "");
  EXPECT_EQ(fp::PictureExtensionOf(6), "");
}
