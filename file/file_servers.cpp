/*
 * Reads the relay, offline-file and picture endpoints from their directory entries, in that field
 * order.
 */
#include "file/file_servers.h"

FileServerEndpoints FileServerEndpoints::FromDirectory(const BuildConfig& directory) {
  auto entry = [&directory](int number) {
    return FileServerEndpoint{directory.Address(number), directory.Port(number)};
  };
  return {entry(kFileRelayServerEntry), entry(kOfflineFileServerEntry), entry(kChatPictureServerEntry)};
}
