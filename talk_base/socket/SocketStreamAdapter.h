// Presents a socket as a byte stream, so that the HTTP client and the socket pool read
// and write a connection with the stream operations and hear its events as stream events.
#pragma once

#include <memory>

#include "talk_base/net/AsyncSocket.h"
#include "talk_base/stream/ByteStream.h"

namespace talk_base {

// Lives on the thread whose socket server made the socket.
class SocketStreamAdapter : public ByteStream, public sigslot::has_slots<> {
 public:
  explicit SocketStreamAdapter(AsyncSocket* socket);  // takes ownership; null is allowed
  ~SocketStreamAdapter() override;

  // Deletes the socket held before and listens to the new one.
  void Attach(AsyncSocket* socket);
  AsyncSocket* GetSocket() const { return socket_.get(); }

  StreamState GetState() const override;
  StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) override;
  StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override;
  void Close() override;

 private:
  void OnConnectEvent(AsyncSocket* socket);
  void OnReadEvent(AsyncSocket* socket);
  void OnWriteEvent(AsyncSocket* socket);
  void OnCloseEvent(AsyncSocket* socket, int error);

  std::unique_ptr<AsyncSocket> socket_;
};

}  // namespace talk_base
