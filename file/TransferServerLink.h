// The one server connection of a transfer (relay, offline-file or picture server): made
// once, reached from any of the transfer's threads, and let go safely even when the
// transfer is freed from inside the connection's own callback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "file/OvServer2.h"
#include "file/file_packet.h"
#include "file/file_servers.h"
#include "talk_base/base/logging.h"

class TFileMsg;

class TransferServerLink {
 public:
  TransferServerLink() = default;
  ~TransferServerLink();
  TransferServerLink(const TransferServerLink&) = delete;
  TransferServerLink& operator=(const TransferServerLink&) = delete;

  // Makes the connection with its callbacks and connects it, with a receive thread;
  // false when one was made already or it cannot connect.
  bool Open(const FileServerEndpoint& where, OvServer2::PacketCallback on_packet, OvServer2::ErrorCallback on_error);
  // Open for a transfer of type T: its messages and the connection's loss reach those
  // members only while the transfer lives (the connection may outlast it by a moment).
  template <class T>
  bool OpenFor(const FileServerEndpoint& where, std::weak_ptr<TFileMsg> owner,
               void (T::*on_packet)(std::uint32_t, std::span<const std::uint8_t>), void (T::*on_lost)(),
               const char* gone_text) {
    return Open(
        where,
        [owner, on_packet, gone_text](OvServer2&, std::uint32_t id, std::uint32_t,
                                      std::span<const std::uint8_t> message) {
          if (auto self = std::static_pointer_cast<T>(owner.lock())) {
            ((*self).*on_packet)(id, message);
          } else {
            LOG(LS_WARNING) << gone_text;
          }
        },
        [owner, on_lost](int) {
          if (auto self = std::static_pointer_cast<T>(owner.lock())) ((*self).*on_lost)();
        });
  }
  // Writes a request with `write` and sends it whole: false when it cannot be written
  // (logged) or the connection fails (logged with `send_failed`, when given, and the
  // transfer's guid).
  template <class Request>
  bool SendRequest(const Request& request, int (*write)(const Request&, std::span<std::uint8_t>, std::size_t*),
                   const char* send_failed, const std::string& guid) {
    std::array<std::uint8_t, file_packet::kBufferSize> out{};
    std::size_t length = 0;
    if (const int rc = write(request, out, &length); rc != 0) {
      LOG(LS_ERROR) << "file: package fail, ret = " << rc;
      return false;
    }
    OvServer2* server = get();
    if (server == nullptr || server->SendAll(std::span(out.data(), length)) != 1) {
      if (send_failed != nullptr) {
        LOG(LS_ERROR) << send_failed << guid;
      }
      return false;
    }
    return true;
  }
  // Null until Open made it; it then lives as long as this object.
  OvServer2* get();
  // Ends the conversation: a blocked read or send wakes up.
  void Close();

 private:
  std::mutex mutex_;  // guards the making of server_
  std::unique_ptr<OvServer2> server_;
};
