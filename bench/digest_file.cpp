// Prints the MD5 or SHA-1 of a file read through the project's file stream, the way the
// updater and the file transfer read what they check: fixed blocks, memory flat.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "talk_base/base/hex_encoding.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/stream/StdioFileStream.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: digest_file md5|sha-1 file\n");
    return 2;
  }
  std::unique_ptr<talk_base::MessageDigest> digest = talk_base::CreateDigest(argv[1]);
  talk_base::StdioFileStream file;
  int error = 0;
  if (!digest || !file.Open(argv[2], "rb", &error)) {
    std::fprintf(stderr, "cannot digest %s with %s: %s\n", argv[2], argv[1], std::strerror(error));
    return 1;
  }
  static char block[1 << 17];  // what md5sum reads at a time
  std::size_t got = 0;
  while (file.Read(block, sizeof(block), &got, &error) == talk_base::StreamResult::Success && got > 0) {
    digest->Update(block, got);
  }
  unsigned char sum[64];
  const std::size_t size = digest->Finish(sum, sizeof(sum));
  std::printf("%s  %s\n", talk_base::HexEncode(reinterpret_cast<const char*>(sum), size).c_str(), argv[2]);
  return 0;
}
