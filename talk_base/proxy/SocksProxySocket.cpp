/*
 * Builds a SOCKS 5 tunnel over a buffered socket. Connect checks field lengths, saves the
 * destination and connects to the proxy with buffering on. The socket's connect event sends the
 * greeting, and ProcessInput answers each reply with the authentication or connect request. When
 * the proxy reports the connection made, buffering stops and the user's connect event fires. Any
 * bad reply goes through Error, which closes the socket.
 */
#include "talk_base/proxy/SocksProxySocket.h"

#include <cstdint>
#include <string>
#include <vector>

#include "talk_base/base/logging.h"

namespace talk_base {
namespace {

constexpr std::size_t kMaxField = 255;  // one length byte

void PutPort(std::string& out, std::uint16_t port) {
  // The high byte goes first: port 443 is written as 0x01, then 0xBB.
  out += static_cast<char>(port >> 8);
  out += static_cast<char>(port & 0xFF);
}

std::uint16_t PortAt(const char* p) {
  // Reads a port written that way back: the bytes 0x01 and 0xBB give 443.
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(p[0]) << 8) | static_cast<std::uint8_t>(p[1]));
}

}  // namespace

SocksProxySocket::SocksProxySocket(AsyncSocket* socket, const SocketAddress& proxy, const std::string& username,
                                   const SecretText& password)
    : BufferedReadAdapter(socket), proxy_(proxy), user_(username), pass_(password) {}

int SocksProxySocket::Connect(const SocketAddress& address) {
  // Fields that do not fit their length byte would garble the exchange: refuse them here.
  if (user_.size() > kMaxField || pass_.GetLength() > kMaxField ||
      (address.IP().family == kFamilyNone && address.hostname().size() > kMaxField)) {
    LOG(LS_WARNING) << "SocksProxySocket::Connect: user name, password or host name over 255 bytes";
    SetError(10022);
    return -1;
  }
  dest_ = address;
  state_ = SS_INIT;
  BufferInput(true);
  // A connect to the proxy that is done at once still leaves the tunnel to build: the
  // user waits for our connect event either way.
  if (BufferedReadAdapter::Connect(proxy_) == 0) SetError(10035);
  return -1;
}

int SocksProxySocket::Close() {
  state_ = SS_ERROR;
  dest_ = SocketAddress();
  ClearBuffer();
  return BufferedReadAdapter::Close();
}

AsyncSocket::ConnState SocksProxySocket::GetState() const {
  // SS_INIT through SS_CONNECT report connecting. A fresh object starts at SS_ERROR and, like a
  // closed or failed one, reports closed.
  if (state_ < SS_TUNNEL) return CS_CONNECTING;
  return state_ == SS_TUNNEL ? CS_CONNECTED : CS_CLOSED;
}

void SocksProxySocket::OnConnectEvent(AsyncSocket*) { SendHello(); }

void SocksProxySocket::SendHello() {
  // With no user name, only the no-authentication method is offered; otherwise user-name and
  // password authentication is offered too.
  const std::string hello = user_.empty() ? std::string("\x05\x01\x00", 3) : std::string("\x05\x02\x00\x02", 4);
  socket()->Send(hello.data(), hello.size());
  state_ = SS_HELLO;
}

void SocksProxySocket::SendAuth() {
  std::vector<char> message;
  // Version byte 1, then the user name and the password, each after its one length byte.
  message.reserve(3 + user_.size() + pass_.GetLength());
  message.push_back(0x01);
  message.push_back(static_cast<char>(user_.size()));
  message.insert(message.end(), user_.begin(), user_.end());
  message.push_back(static_cast<char>(pass_.GetLength()));
  const std::size_t at = message.size();
  message.resize(at + pass_.GetLength());
  pass_.CopyTo(message.data() + at, false);
  socket()->Send(message.data(), message.size());
  volatile char* wipe = message.data();  // the password's copy does not outlive the send
  for (std::size_t i = 0; i < message.size(); ++i) wipe[i] = 0;
  state_ = SS_AUTH;
}

void SocksProxySocket::SendConnect() {
  std::string request("\x05\x01\x00", 3);
  const IpAddressValue& ip = dest_.IP();
  if (ip.family == kFamilyIPv4) {
    request += '\x01';
    request.append(reinterpret_cast<const char*>(ip.address.data()), 4);
  } else if (ip.family == kFamilyIPv6) {
    request += '\x04';
    request.append(reinterpret_cast<const char*>(ip.address.data()), 16);
  } else {
    // Neither address family: the host name goes after its length byte, which Connect has already
    // held to 255.
    request += '\x03';
    request += static_cast<char>(dest_.hostname().size());
    request += dest_.hostname();
  }
  PutPort(request, dest_.Port());
  socket()->Send(request.data(), request.size());
  state_ = SS_CONNECT;
}

void SocksProxySocket::ProcessInput(char* data, std::size_t* length) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  std::size_t consumed = 0;
  if (state_ == SS_HELLO) {
    // Too few bytes for a reply: this waits for the next read, which appends to the buffer.
    if (*length < 2) return;
    consumed = 2;
    if (bytes[0] != 5) return Error(0);
    // The proxy's chosen method: 0 leads straight to the connect request, 2 to authentication.
    if (bytes[1] == 0) {
      SendConnect();
    } else if (bytes[1] == 2) {
      SendAuth();
    } else {
      return Error(0);
    }
  } else if (state_ == SS_AUTH) {
    if (*length < 2) return;
    consumed = 2;
    if (bytes[0] != 1 || bytes[1] != 0) return Error(10013);
    SendConnect();
  } else if (state_ == SS_CONNECT) {
    // Five bytes are needed before the address type and the first byte after it can be read.
    if (*length < 5) return;
    if (bytes[0] != 5 || bytes[1] != 0) return Error(0);
    switch (bytes[3]) {
      case 1:
        if (*length < 10) return;
        LOG(LS_VERBOSE) << "Bound on "
                        << ((std::uint32_t{bytes[4]} << 24) | (std::uint32_t{bytes[5]} << 16) |
                            (std::uint32_t{bytes[6]} << 8) | bytes[7])
                        << ":" << PortAt(data + 8);
        consumed = 10;
        break;
      case 3:
        // The fixed part plus the name and the port: a 9-byte name needs 16 bytes.
        if (*length < 7u + bytes[4]) return;
        LOG(LS_VERBOSE) << "Bound on " << std::string(data + 5, bytes[4]) << ":" << PortAt(data + 5 + bytes[4]);
        consumed = 7u + bytes[4];
        break;
      case 4:
        if (*length < 22) return;
        LOG(LS_VERBOSE) << "Bound on <IPV6>:" << PortAt(data + 20);
        consumed = 22;
        break;
      default:
        return Error(0);
    }
    state_ = SS_TUNNEL;
  }
  ConsumeFront(data, length, consumed);
  if (state_ == SS_TUNNEL) {
    BufferInput(false);
    SignalConnectEvent(this);
    // Bytes that followed the reply stay in the buffer and are the first bytes a Recv returns.
    if (*length > 0) SignalReadEvent(this);
  }
}

void SocksProxySocket::Error(int error) {
  state_ = SS_ERROR;
  BufferInput(false);
  Close();
  // Set after Close, so 10013 is the socket's error; the close event carries error, which is 0 for
  // a malformed reply.
  SetError(10013);
  SignalCloseEvent(this, error);
}

}  // namespace talk_base
