/*
 * Builds ZIP archives in memory from a list of entries, so tests can feed readers both well-formed
 * archives and chosen faults. The setters only store values and return the fixture, so calls
 * chain, and Bytes() can be called any number of times. Bytes() writes each entry's local header,
 * name, extra field and data in order. It gathers the matching central records in a second buffer,
 * then appends that directory and the end record. Deflate and ExtendedTime are static helpers that
 * build entry contents.
 */
#include "tests/support/ZipFixture.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace test_support {
namespace {

// Little-endian, as every ZIP field is: 0x0102 comes out as bytes 02 01, and bits above the low 16
// are dropped.
void U16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, so a signature such as 0x04034b50 is written as the bytes 50 4b 03 04.
void U32(std::string& out, std::uint32_t v) {
  U16(out, v & 0xFFFF);
  U16(out, v >> 16);
}

// zlib's crc32 seeded with 0 is the standard CRC-32 that ZIP headers hold; callers pass the
// uncompressed data.
std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

// Entries keep their order of adding, which is the order Bytes() writes them; duplicate names are
// kept as given.
ZipFixture& ZipFixture::Add(ZipFixtureEntry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

ZipFixture& ZipFixture::File(const std::string& name, const std::string& data, bool deflate) {
  ZipFixtureEntry e;
  e.name = name;
  e.data = data;
  e.deflate = deflate;
  return Add(std::move(e));
}

// Replaces any earlier prefix rather than adding to it; the same holds for Comment.
ZipFixture& ZipFixture::Prefix(const std::string& bytes) {
  prefix_ = bytes;
  return *this;
}

ZipFixture& ZipFixture::Comment(const std::string& text) {
  comment_ = text;
  return *this;
}

// Only the end record takes these numbers; each central record still gives disk 0.
ZipFixture& ZipFixture::Disks(std::uint16_t disk, std::uint16_t directory_disk) {
  disk_ = disk;
  directory_disk_ = directory_disk;
  return *this;
}

std::string ZipFixture::Deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits select raw deflate, with no zlib header and no Adler-32 trailer, which is
  // the form a ZIP entry stores.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound sizes the buffer so one Z_FINISH call can take all the input; a result other than
  // Z_STREAM_END is thrown below.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // total_out trims the buffer to the bytes written, read before deflateEnd releases the stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// Flag bits 0, 1 and 2 stand for modified, accessed and created, and the given times follow in
// that order, 4 bytes each: modified and created alone give flags 0x05 and a 9-byte body.
std::string ZipFixture::ExtendedTime(std::optional<std::uint32_t> modified, std::optional<std::uint32_t> accessed,
                                     std::optional<std::uint32_t> created) {
  std::string body(1, '\0');
  for (int bit = 0; bit < 3; ++bit) {
    const std::optional<std::uint32_t>& t = bit == 0 ? modified : bit == 1 ? accessed : created;
    if (!t) continue;
    body[0] = static_cast<char>(body[0] | (1 << bit));
    U32(body, *t);
  }
  // Header id, then the body's length without these 4 bytes; the 9-byte example becomes a 13-byte
  // block.
  std::string block = "UT";
  U16(block, static_cast<std::uint32_t>(body.size()));
  return block + body;
}

std::string ZipFixture::Bytes() const {
  std::string out = prefix_;
  std::string directory;
  const std::size_t archive_start = prefix_.size();  // offsets count from the archive's own start
  for (const ZipFixtureEntry& e : entries_) {
    // Both size fields and any cut go by these stored bytes; the CRC below still goes by the
    // uncompressed data.
    std::string stored = e.deflate ? Deflate(e.data) : e.data;
    if (e.cut_data_to && *e.cut_data_to < stored.size()) stored.resize(*e.cut_data_to);
    const std::uint32_t crc = Crc(e.data) + (e.bad_crc ? 1 : 0);
    // Only the uncompressed size is replaced; the compressed size always comes from the stored
    // bytes.
    const std::uint32_t size = e.declared_size ? *e.declared_size : static_cast<std::uint32_t>(e.data.size());
    const std::uint16_t flags = e.utf8_flag ? 1u << 11 : 0;
    const std::uint16_t method = e.deflate ? 8 : 0;
    // Taken before the header is written, so the central record points at this entry's signature.
    const std::uint32_t local_offset = static_cast<std::uint32_t>(out.size() - archive_start);

    // Local file header: version 2.0 needed, flags, method 8 for deflate or 0 for stored, DOS
    // time, CRC, compressed then uncompressed size, then the name and extra lengths.
    U32(out, 0x04034b50);
    U16(out, 20);
    U16(out, flags);
    U16(out, method);
    U32(out, e.dos_date_time);
    U32(out, crc);
    U32(out, static_cast<std::uint32_t>(stored.size()));
    U32(out, size);
    U16(out, static_cast<std::uint32_t>(e.name.size()));
    U16(out, static_cast<std::uint32_t>(e.local_extra.size()));
    out += e.name + e.local_extra + stored;

    U32(directory, 0x02014b50);
    // The central extra length is 0, so local_extra appears only in the local header.
    U16(directory, 3u << 8 | 20);  // made on Unix
    U16(directory, 20);
    U16(directory, flags);
    U16(directory, method);
    U32(directory, e.dos_date_time);
    U32(directory, crc);
    U32(directory, static_cast<std::uint32_t>(stored.size()));
    U32(directory, size);
    U16(directory, static_cast<std::uint32_t>(e.name.size()));
    U16(directory, 0);  // extra
    U16(directory, 0);  // comment
    U16(directory, 0);  // disk
    U16(directory, 0);  // internal attributes
    U32(directory, e.external_attributes);
    U32(directory, local_offset);
    directory += e.name;
  }
  // The directory starts right after the last entry's data, counted from the archive's start as
  // local offsets are.
  const std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size() - archive_start);
  out += directory;
  U32(out, 0x06054b50);
  U16(out, disk_);
  U16(out, directory_disk_);
  // The entry count appears twice: the entries on this disk and the total.
  U16(out, static_cast<std::uint32_t>(entries_.size()));
  U16(out, static_cast<std::uint32_t>(entries_.size()));
  U32(out, static_cast<std::uint32_t>(directory.size()));
  U32(out, directory_offset);
  U16(out, static_cast<std::uint32_t>(comment_.size()));
  out += comment_;
  return out;
}

// Truncates an existing file. A failure to open or to write shows in the stream state, which is
// checked once after writing.
std::string ZipFixture::WriteTo(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = Bytes();
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace test_support
