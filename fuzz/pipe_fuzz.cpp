// What another program writes into one of our pipes, read with the pipe data streams: a
// run of commands, each a byte naming what to read next (a number, a counted string, or
// so many raw bytes), delivered in pieces of a size the input picks. A refused string
// ends the stream as it ends a pipe's reader. Every text read back as wide text is written
// again, and what the writer writes (anything it does not refuse) reads back the same.
//
// Input: one byte giving the piece size less one, then the pipe's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/IOException.h"
#include "talk_base/pipe/StringStorage.h"

namespace {

using talk_base::IOException;

class PieceInput : public talk_base::InputStream {
 public:
  PieceInput(const std::uint8_t* data, std::size_t size, std::size_t piece) : data_(data), size_(size), piece_(piece) {}
  std::size_t read(void* buffer, std::size_t length) override {
    if (at_ == size_) throw IOException(u"end of input");
    const std::size_t n = std::min({length, piece_, size_ - at_});
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

class Collect : public talk_base::OutputStream {
 public:
  std::size_t write(const void* buffer, std::size_t length) override {
    const auto* at = static_cast<const std::uint8_t*>(buffer);
    bytes.insert(bytes.end(), at, at + length);
    return length;
  }
  std::vector<std::uint8_t> bytes;
};

void WriteAndReadBack(const std::u16string& text) {
  Collect sink;
  talk_base::DataOutputStream out(&sink);
  try {
    out.writeUtf8String(text.c_str());
  } catch (const talk_base::Exception&) {  // no UTF-8 for it, or more than a reader takes
    if (!sink.bytes.empty()) std::abort();  // refused, yet something went out
    return;
  }
  PieceInput again(sink.bytes.data(), sink.bytes.size(), sink.bytes.size());
  talk_base::DataInputStream in(&again);
  talk_base::StringStorage back;
  in.readUTF8(&back);  // a throw here is a finding: we wrote what we cannot read
  if (std::u16string(back.getString()) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  PieceInput pipe(data + 1, size - 1, static_cast<std::size_t>(data[0]) + 1);
  talk_base::DataInputStream in(&pipe);
  try {
    for (;;) {
      const std::uint8_t op = in.readUint8();
      switch (op % 8) {
        case 0: in.readUint8(); break;
        case 1: in.readUint32BE(); break;
        case 2: in.readUint64BE(); break;
        case 3: in.readUtf8String(); break;
        case 4: {
          talk_base::StringStorage text;
          in.readUTF8(&text);
          WriteAndReadBack(text.getString());
          break;
        }
        default: {
          std::uint8_t raw[32];
          in.readExactly(raw, op % 32 + 1);
          break;
        }
      }
    }
  } catch (const talk_base::Exception&) {
    // the end of the input, or a refused string: either ends a pipe's reader
  }
  return 0;
}
