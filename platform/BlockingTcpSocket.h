// One blocking IPv4 TCP connection for the service links: connect with Nagle off, send
// everything, receive what is there, shut down from any thread. Errors are the Winsock
// numbers of error_numbers.h, never errno.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Connect and Close belong to the owner; Send, Receive and Shutdown may run on different
// threads at once (a shutdown wakes a thread blocked in Send or Receive, or in
// FinishConnect).
class BlockingTcpSocket {
 public:
  BlockingTcpSocket() = default;
  ~BlockingTcpSocket();  // closes
  BlockingTcpSocket(const BlockingTcpSocket&) = delete;
  BlockingTcpSocket& operator=(const BlockingTcpSocket&) = delete;

  // A new socket with TCP_NODELAY on; 0 or the error number. A socket already open is
  // closed first.
  int Create();
  // Blocking connect of the created socket; address in network order, port in host order.
  // 0 or the error number (10061 refused, 10060 timed out, ...).
  int Connect(std::uint32_t ipv4_network_order, std::uint16_t port);
  // The same connect in two steps, for an owner that lets another thread end it: the start
  // puts the socket into its handshake without waiting (0 when it is done already, 10035
  // while it goes on, else the error number); the finish waits for its end, 0 or the error
  // number. A Shutdown once the start returned ends that wait at once: with 10054 while the
  // handshake goes on; a handshake already done finishes with 0, on a socket whose reads
  // and sends then find it shut. One made before the start would not stop the handshake,
  // so the owner orders the two itself.
  int StartConnect(std::uint32_t ipv4_network_order, std::uint16_t port);
  int FinishConnect();

  // Binds the created socket (network-order address, host-order port 0: any free one).
  int Bind(std::uint32_t ipv4_network_order, std::uint16_t port);
  // Bound socket starts listening; 0 or the error number.
  int Listen(int backlog);
  // Waits for one connection into `out` (closed first), with the peer's network-order
  // address and host-order port; 0 or the error number. A Shutdown from another thread
  // wakes it with an error.
  int Accept(BlockingTcpSocket* out, std::uint32_t* peer_ipv4_network_order, std::uint16_t* peer_port);
  // The bound address: 0 or the error number.
  int LocalAddress(std::uint32_t* ipv4_network_order, std::uint16_t* port) const;

  // Sends all bytes, looping over partial sends; 0 or the error number.
  int SendAll(const void* data, std::size_t length);
  // One receive: the count (> 0), 0 when the peer closed, -1 with LastError() set.
  long Receive(void* buffer, std::size_t length);
  // From now on a Receive sleeps until `bytes` have come (or the length it was given is
  // full, or the peer closed, or a shutdown), but no longer than `wait_ms` once some have
  // come: a reader of a long stream then wakes once per large piece, not per segment, and
  // a short message still reaches it. 0 or the error number; the owner's reader thread.
  int SetReceiveLowWater(std::size_t bytes, std::uint32_t wait_ms);
  // Both directions; wakes a blocked Send or Receive. Harmless when not connected.
  void Shutdown();
  // Ends this side in order: the peer reads the end after every byte sent before it,
  // and this side still receives. 0 or the error number.
  int ShutdownSend();
  // Wakes a blocked Receive, which returns 0, and tells the peer nothing.
  void ShutdownReceive();
  // On: a close resets the connection, and so does the kernel's close of a process that
  // ends without one, so the peer never takes it for an orderly end. Off: a close ends it
  // in order. 0 or the error number.
  int SetResetOnClose(bool on);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  // Error number of the last failed call on this socket, kept per calling thread.
  static int LastError();

 private:
  int fd_ = -1;  // -1 while closed
  bool receive_wait_limited_ = false;  // a Receive that timed out with nothing waits again
};

}  // namespace platform
