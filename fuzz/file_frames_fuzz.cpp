// What the relay, offline-file and picture servers and LAN peers send a file transfer:
// a stream of big-endian frames. The stream is cut into frames as the blocking
// connection does (the header judged before any of the body is taken), and each frame
// goes to every reader, which must refuse what does not fit without reading past it.
//
// Input: the stream.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "file/file_packet.h"
#include "talk_base/base/logging.h"

namespace fp = file_packet;

namespace {

void ReadWithEveryReader(std::span<const std::uint8_t> message) {
  fp::ServerAck ack;
  fp::ReadServerAck(message, &ack);
  fp::OfflineList list;
  fp::ReadOfflineList(message, &list);
  fp::Control control;
  fp::ReadControl(message, &control);
  fp::Data data;
  std::vector<std::uint8_t> bytes(fp::kDataChunk);
  std::size_t count = 0;
  fp::ReadData(message, &data, bytes, &count);
  fp::FolderItem item;
  fp::ReadFolderItem(message, &item);
  fp::OfflineUpload upload;
  fp::ReadOfflineUpload(message, &upload);
  fp::OfflineListRequest list_request;
  fp::ReadOfflineListRequest(message, &list_request);
  fp::OfflineDownload download;
  fp::ReadOfflineDownload(message, &download);
  fp::RelayRequest relay;
  fp::ReadRelayRequest(message, &relay);
  fp::PictureUpload picture;
  fp::ReadPictureUpload(message, &picture);
  fp::PictureDownload picture_download;
  fp::ReadPictureDownload(message, &picture_download);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  std::size_t at = 0;
  while (stream.size() - at >= fp::kHeaderSize) {
    const auto header = stream.subspan(at, fp::kHeaderSize);
    const auto id = static_cast<std::uint32_t>(fp::PeekId(header));
    const auto length = static_cast<std::uint32_t>(fp::PeekLength(header));
    if (!fp::FrameLengthAcceptable(id, length) || stream.size() - at < length) break;
    // A copy of exactly the frame, so a reader that strays past it is caught.
    const std::vector<std::uint8_t> message(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                            stream.begin() + static_cast<std::ptrdiff_t>(at + length));
    ReadWithEveryReader(message);
    at += length;
  }
  return 0;
}
