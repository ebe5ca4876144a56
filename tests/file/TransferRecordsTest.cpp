/*
 * Checks the byte layouts of the file-transfer records: the fixed 841-byte file offer, the 57-byte
 * transfer note with an optional 6-byte listener, and the datagram that wraps either one behind a
 * 20-byte head. Each record test builds bytes field by field with PacketBytes, compares them with
 * the Build function's output, and parses them back with the Parse function. It then feeds wrong
 * lengths and bad fields, which must be refused. An MD5 test checks the digests on inputs of sizes
 * around the 64-byte block.
 */
#include "file/transfer_records.h"

#include <gtest/gtest.h>

#include "file/MD5.h"
#include "tests/support/PacketBytes.h"

using test_support::PacketBytes;

namespace {

// The name field as the peer writes it: UTF-16LE, NUL-padded to 520 bytes.
std::vector<std::uint8_t> WideField(const std::u16string& text) {
  // Each UTF-16 unit is written low byte first into bytes 2i and 2i+1. A name of 259 units or
  // fewer leaves at least one zero unit as its terminator.
  std::vector<std::uint8_t> out(520, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<std::uint8_t>(text[i]);
    out[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  return out;
}

// The name has non-ASCII characters, so both bytes of each unit are checked. The size needs five
// bytes, so byte order is checked past 32 bits.
FILE_SEND_FILE_REQ FolderOffer() {
  FILE_SEND_FILE_REQ offer;
  offer.sender_id = 0x1111222233334444ull;
  offer.receiver_id = 7;
  offer.kind = kOfferFolder;
  offer.name = u"Bilder \u00e9t\u00e9";
  offer.file_count = 12;
  offer.guid = "0a1b2c3d-0000-1111-2222-333344445555";
  offer.size = 0x0102030405ull;
  return offer;
}

}  // namespace

TEST(FileOffer, IsTheFixedLittleEndianRecord) {
  const FILE_SEND_FILE_REQ offer = FolderOffer();
  // Offsets: ids at 0 and 8, kind at 16, folder guid at 20 (37 bytes), name at 57, count at 577,
  // padding to 796, guid at 796, size at 833. That makes 841 bytes in all.
  const std::vector<std::uint8_t> want = PacketBytes()
                                             .U64(offer.sender_id)
                                             .U64(7)
                                             .U32(1)
                                             .Zeros(37)
                                             .Raw(WideField(offer.name))
                                             .U32(12)
                                             .Zeros(215)
                                             .Text(offer.guid, 37)
                                             .U64(0x0102030405ull)
                                             .Take();
  ASSERT_EQ(want.size(), kFileOfferSize);
  EXPECT_EQ(BuildFileOffer(offer), want);
  const auto back = ParseFileOffer(want);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sender_id, offer.sender_id);
  EXPECT_EQ(back->kind, kOfferFolder);
  EXPECT_EQ(back->name, offer.name);
  EXPECT_EQ(back->file_count, 12u);
  EXPECT_EQ(back->guid, offer.guid);
  EXPECT_EQ(back->size, offer.size);

  // A folder item carries its folder's guid in bytes 20..56. The offer's count of 12 is dropped on
  // the way through.
  FILE_SEND_FILE_REQ item = offer;
  item.kind = kOfferFolderItem;
  item.folder_guid = "folder-guid";
  item.name = u"sub/a.txt";
  const auto item_back = ParseFileOffer(BuildFileOffer(item));
  ASSERT_TRUE(item_back);
  EXPECT_EQ(item_back->folder_guid, "folder-guid");
  EXPECT_EQ(item_back->file_count, 0u);  // only a folder offer counts its files
}

TEST(FileOffer, RefusesWrongLengthsAndFieldsWithoutTerminator) {
  const std::vector<std::uint8_t> good = BuildFileOffer(FolderOffer());
  // Only exactly 841 bytes parse: 840, 842 and 861 are each one field off.
  for (std::size_t size : {0u, 1u, 840u, 842u, 861u}) {
    std::vector<std::uint8_t> bytes = good;
    bytes.resize(size);
    EXPECT_FALSE(ParseFileOffer(bytes)) << size;
  }
  std::vector<std::uint8_t> full_name = good;
  for (std::size_t i = 57; i < 577; ++i) full_name[i] = 'a';  // 260 characters, no NUL
  EXPECT_FALSE(ParseFileOffer(full_name));
  std::vector<std::uint8_t> full_guid = good;
  // All 37 bytes of the guid field are filled, leaving no terminator.
  for (std::size_t i = 796; i < 833; ++i) full_guid[i] = 'a';
  EXPECT_FALSE(ParseFileOffer(full_guid));
  std::vector<std::uint8_t> path_guid = good;
  path_guid[796] = '.';
  path_guid[797] = '.';
  path_guid[798] = '/';
  EXPECT_FALSE(ParseFileOffer(path_guid)) << "a guid names files: it is letters, digits and dashes";

  std::vector<std::uint8_t> stray_folder_guid = good;
  stray_folder_guid[20] = 3;  // a folder offer's folder-guid field means nothing
  const auto stray = ParseFileOffer(stray_folder_guid);
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->folder_guid, "");
  // The parse dropped the stray byte, so building again gives the original bytes.
  EXPECT_EQ(BuildFileOffer(*stray), good);

  FILE_SEND_FILE_REQ long_name = FolderOffer();
  // 260 units fill all 520 bytes and leave no room for the terminator, so the build gives nothing.
  long_name.name.assign(260, u'x');
  EXPECT_TRUE(BuildFileOffer(long_name).empty());
}

TEST(TransferNote, CarriesTheListenerInNetworkOrderOnlyPeerToPeer) {
  TransferNote note{5, 6, "guid-3", kNoteAccepted, talk_base::SocketAddress(0x7F000001u, 0x1234)};
  // 8 + 8 + 37 + 4 = 57 bytes; type 3 is kNoteAccepted.
  const std::vector<std::uint8_t> base = PacketBytes().U64(5).U64(6).Text("guid-3", 37).U32(3).Take();
  EXPECT_EQ(BuildTransferNote(note, false), base);
  std::vector<std::uint8_t> with = base;
  // The address goes out big-endian, then the port: 7F 00 00 01 12 34.
  for (std::uint8_t b : {0x7F, 0x00, 0x00, 0x01, 0x12, 0x34}) with.push_back(b);
  EXPECT_EQ(BuildTransferNote(note, true), with);

  const auto back = ParseTransferNote(with);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->listener, note.listener);
  EXPECT_EQ(back->type, 3u);
  EXPECT_EQ(back->guid, "guid-3");
  // A 57-byte note parses with an empty listener.
  EXPECT_TRUE(ParseTransferNote(base)->listener.IsEmpty());

  note.listener = {};
  // An empty listener adds no bytes even between peers.
  EXPECT_EQ(BuildTransferNote(note, true).size(), kTransferNoteSize);
  // Only 57 and 63 bytes parse: 56, 58, 62 and 64 are each one byte off.
  for (std::size_t size : {0u, 56u, 58u, 62u, 64u}) {
    std::vector<std::uint8_t> bytes = with;
    bytes.resize(size);
    EXPECT_FALSE(ParseTransferNote(bytes)) << size;
  }
}

TEST(PeerDatagram, IsTheHeadAndARecordOfItsExactLength) {
  const std::vector<std::uint8_t> note = BuildTransferNote({5, 6, "g", 2, {}}, false);
  const std::vector<std::uint8_t> datagram = WrapDatagram(kTransferNoteDatagram, note);
  // The head is an id, then the total length (20 + 57 = 77), then 12 zero bytes.
  EXPECT_EQ(datagram, PacketBytes().U32(700420).U32(77).Zeros(12).Raw(note).Take());
  EXPECT_EQ(DatagramRecord(datagram).size(), kTransferNoteSize);

  const std::vector<std::uint8_t> offer = BuildFileOffer(FolderOffer());
  EXPECT_EQ(DatagramRecord(WrapDatagram(kFileOfferDatagram, offer)).size(), kFileOfferSize);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> lying = datagram;
  lying[4] = 78;
  // The id fixes the record's length, so a 60-byte payload under the note's id is refused.
  std::vector<std::uint8_t> longer = WrapDatagram(kTransferNoteDatagram, std::vector<std::uint8_t>(60, 1));
  const Case refused[] = {
      {"shorter than its head", std::vector<std::uint8_t>(datagram.begin(), datagram.begin() + 19)},
      {"head's size is not its length", lying},
      {"a note of 60 bytes", longer},
      {"an offer under the note's id", WrapDatagram(kTransferNoteDatagram, offer)},
      {"another id", WrapDatagram(700430, note)},
  };
  for (const Case& c : refused) EXPECT_TRUE(DatagramRecord(c.bytes).empty()) << c.what;
  // The answer is a head alone: id, length 20, the 32-bit value, then a 64-bit value.
  EXPECT_EQ(BuildDatagramAnswer(0xAABBCCDD, 9), PacketBytes().U32(100400).U32(20).U32(0xAABBCCDD).U64(9).Take());
}

TEST(MD5Value, GivesTheStandardDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},  // padding spills into a second block
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
  };
  MD5 md5;
  // The same object is reused without a Reset, so each Digest call starts its hash afresh.
  for (const Case& c : cases) {
    md5.Digest(c.input.data(), c.input.size());
    EXPECT_EQ(md5.ToHexString(), c.hex) << c.input.size();
  }
  md5.Reset();
  // After Reset the hex string is all zeros.
  EXPECT_EQ(md5.ToHexString(), std::string(32, '0'));
}
