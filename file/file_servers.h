// Where the file transfers connect: the relay, the offline-file server and the picture
// server. The directory's entry 6 is the relay and entry 7 the offline-file server,
// whatever their names there say, so the code names them for what they are.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell/BuildConfig.h"

inline constexpr int kFileRelayServerEntry = kOfflineFileServer;   // entry 6 ("offlineFile")
inline constexpr int kOfflineFileServerEntry = kFileServer;         // entry 7 ("fileServer")
inline constexpr int kChatPictureServerEntry = kPictureServer;      // entry 8 ("picture")

struct FileServerEndpoint {
  std::string host;
  std::uint16_t port = 0;  // host order
};

struct FileServerEndpoints {
  FileServerEndpoint relay;
  FileServerEndpoint offline;
  FileServerEndpoint picture;

  static FileServerEndpoints FromDirectory(const BuildConfig& directory);
};
