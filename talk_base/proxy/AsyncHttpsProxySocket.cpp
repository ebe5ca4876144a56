/*
 * Builds a proxy tunnel as a state machine over the wrapped socket. Connect reaches the proxy;
 * OnConnectEvent either treats a port-80 destination as a plain HTTP tunnel or sends CONNECT.
 * ProcessInput splits the answer into lines for ProcessLine, which moves state_ through the
 * status, headers, challenge and any body. A 407 answered with credentials is retried by
 * EndResponse, on the same connection or a new one.
 */
#include "talk_base/proxy/AsyncHttpsProxySocket.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "talk_base/base/logging.h"
#include "talk_base/http/http_auth.h"

namespace talk_base {
namespace {

std::atomic<bool> g_incompatible_told{false};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The request as logged: the credentials of an authorization line stay out of the log.
std::string MaskedRequest(const std::string& request) {
  static const char kHeader[] = "Proxy-Authorization: ";
  const std::size_t at = request.find(kHeader);
  if (at == std::string::npos) return request;
  // sizeof counts the header's terminating zero, so one is taken off to point just past the space.
  const std::size_t value = at + sizeof(kHeader) - 1;
  const std::size_t end = request.find("\r\n", value);
  // When no line end follows the value, everything to the end of the request is masked.
  return request.substr(0, value) + "********" + request.substr(end == std::string::npos ? request.size() : end);
}

}  // namespace

AsyncHttpsProxySocket::AsyncHttpsProxySocket(AsyncSocket* socket, const std::string& user_agent,
                                             const SocketAddress& proxy, const std::string& username,
                                             const SecretText& password)
    : BufferedReadAdapter(socket), proxy_(proxy), agent_(user_agent), user_(username), pass_(password) {}

AsyncHttpsProxySocket::~AsyncHttpsProxySocket() { delete context_; }

int AsyncHttpsProxySocket::Connect(const SocketAddress& address) {
  LOG(LS_VERBOSE) << "AsyncHttpsProxySocket::Connect(" << proxy_.HostPortString() << ")";
  dest_ = address;
  state_ = PS_INIT;
  // Only a tunnel buffers input: a port-80 destination without force_connect_ uses the proxy as a
  // plain HTTP proxy and passes data straight through.
  if (force_connect_ || dest_.Port() != 80) BufferInput(true);
  // A connect to the proxy that is done at once still leaves the tunnel to build: the
  // user waits for our connect event either way.
  if (BufferedReadAdapter::Connect(proxy_) == 0) SetError(10035);
  // Always -1: success is reported only later, through SignalConnectEvent.
  return -1;
}

int AsyncHttpsProxySocket::Close() {
  headers_.clear();
  state_ = PS_ERROR;
  dest_ = SocketAddress();
  // The authentication state is freed so that a later Connect starts its challenges afresh.
  delete context_;
  context_ = nullptr;
  ClearBuffer();
  return BufferedReadAdapter::Close();
}

AsyncSocket::ConnState AsyncHttpsProxySocket::GetState() const {
  // Relies on the enum order: every state below PS_TUNNEL is connecting; PS_WAIT_CLOSE and
  // PS_ERROR count as closed.
  if (state_ < PS_TUNNEL) return CS_CONNECTING;
  return state_ == PS_TUNNEL ? CS_CONNECTED : CS_CLOSED;
}

void AsyncHttpsProxySocket::OnConnectEvent(AsyncSocket*) {
  LOG(LS_VERBOSE) << "AsyncHttpsProxySocket::OnConnectEvent";
  if (!force_connect_ && dest_.Port() == 80) {
    state_ = PS_TUNNEL;  // a plain HTTP proxy: the client sends absolute URIs through it
    SignalConnectEvent(this);
    return;
  }
  SendRequest();
}

void AsyncHttpsProxySocket::OnCloseEvent(AsyncSocket*, int error) {
  LOG(LS_VERBOSE) << "AsyncHttpsProxySocket::OnCloseEvent(" << error << ")";
  // Only a clean close while waiting for one is a retry; any other close goes to the user.
  if (state_ == PS_WAIT_CLOSE && error == 0) {
    state_ = PS_ERROR;
    Connect(dest_);  // the proxy closed after its 407: ask again on a new connection
    return;
  }
  SignalCloseEvent(this, error);
}

void AsyncHttpsProxySocket::SendRequest() {
  std::string request = "CONNECT " + dest_.ToString() + " HTTP/1.0\r\n";
  request += "User-Agent: " + agent_ + "\r\n";
  request += "Host: " + dest_.HostOrIPString() + "\r\n";
  request += "Content-Length: 0\r\n";
  request += "Proxy-Connection: Keep-Alive\r\n";
  request += headers_;
  request += "\r\n";
  socket()->Send(request.data(), request.size());
  state_ = PS_LEADER;
  // The proxy is assumed to close after its answer until a Keep-Alive header says otherwise;
  // headers_ serves this one request.
  expect_close_ = true;
  content_length_ = 0;
  headers_.clear();
  LOG(LS_VERBOSE) << "AsyncHttpsProxySocket >> " << MaskedRequest(request);
}

void AsyncHttpsProxySocket::ProcessInput(char* data, std::size_t* length) {
  std::size_t start = 0;
  while (state_ < PS_TUNNEL && start < *length) {
    if (state_ == PS_SKIP_BODY) {
      const std::size_t skip = std::min(content_length_, *length - start);
      start += skip;
      content_length_ -= skip;
      // Once the body is fully skipped, EndResponse either resends (PS_LEADER) or reconnects
      // (PS_INIT).
      if (content_length_ == 0) EndResponse();
      if (state_ == PS_INIT) {
        *length = 0;
        return;
      }
      continue;
    }
    const char* end_of_line = static_cast<const char*>(std::memchr(data + start, '\n', *length - start));
    if (end_of_line == nullptr) break;  // an incomplete line waits for more
    std::size_t line_end = static_cast<std::size_t>(end_of_line - data);
    std::size_t text_end = line_end;
    // Lines end in a line feed; a carriage return before it is trimmed, so both CRLF lines and
    // bare LF lines work.
    if (text_end > start && data[text_end - 1] == '\r') --text_end;
    const std::string line(data + start, text_end - start);
    start = line_end + 1;
    ProcessLine(line);
    if (state_ == PS_ERROR) return;  // failed and closed: the buffer is gone
    if (state_ == PS_INIT) {         // reconnecting: nothing of the old connection counts
      *length = 0;
      return;
    }
  }
  ConsumeFront(data, length, start);
  if (state_ == PS_TUNNEL) {
    BufferInput(false);
    SignalConnectEvent(this);
    if (*length > 0) SignalReadEvent(this);  // data that came with the proxy's answer
  }
}

void AsyncHttpsProxySocket::ProcessLine(const std::string& line) {
  LOG(LS_VERBOSE) << "AsyncHttpsProxySocket << " << line;
  // An empty line ends the headers; what follows depends on the state that the status line and
  // headers set.
  if (line.empty()) {
    switch (state_) {
      case PS_TUNNEL_HEADERS:
        state_ = PS_TUNNEL;
        return;
      case PS_ERROR_HEADERS:
        return Error(defer_error_);
      case PS_SKIP_HEADERS:
        if (content_length_ != 0) {
          state_ = PS_SKIP_BODY;
        } else {
          EndResponse();
        }
        return;
      default:
        // Reached by a blank line in PS_LEADER or PS_AUTHENTICATE, for example a 407 whose
        // challenges were all ignored.
        if (!unknown_mechanisms_.empty() && !g_incompatible_told.exchange(true)) {
          // Told once per process, without holding up the connection.
          LOG(LS_WARNING) << "Oops!: the proxy server is not compatible; it asked for: " << unknown_mechanisms_;
        }
        return Error(0);
    }
  }
  if (state_ == PS_LEADER) {
    unsigned code = 0;
    // Reads only the status code: "HTTP/1.1 407 Proxy Authentication Required" gives 407; a line
    // that does not match fails.
    if (std::sscanf(line.c_str(), "HTTP/%*u.%*u %u", &code) != 1) return Error(0);
    if (code == 200) {
      state_ = PS_TUNNEL_HEADERS;
    } else if (code == 407) {
      state_ = PS_AUTHENTICATE;
    } else {
      defer_error_ = 0;
      state_ = PS_ERROR_HEADERS;
    }
    return;
  }
  if (state_ == PS_AUTHENTICATE && StartsWithNoCase(line, "Proxy-Authenticate:")) {
    // 19 is the length of "Proxy-Authenticate:", so the text after the colon is kept.
    const std::string challenge = line.substr(19);
    std::string response, scheme;
    switch (RespondToAuthChallenge(challenge.data(), challenge.size(), proxy_.ToString(), "CONNECT", "/", user_,
                                   pass_, context_, response, scheme)) {
      case HAR_RESPONSE:
        // The answer is sent with the next CONNECT; PS_SKIP_HEADERS drains the rest of this 407
        // before EndResponse retries.
        headers_ = "Proxy-Authorization: " + response + "\r\n";
        state_ = PS_SKIP_HEADERS;
        unknown_mechanisms_.clear();
        break;
      case HAR_IGNORE:
        LOG(LS_VERBOSE) << "Ignoring Proxy-Authenticate: " << scheme;
        if (!unknown_mechanisms_.empty()) unknown_mechanisms_ += ", ";
        unknown_mechanisms_ += scheme;
        break;
      case HAR_CREDENTIALS:
        // A credentials problem is held in defer_error_ and reported only when the headers end.
        defer_error_ = 10013;
        state_ = PS_ERROR_HEADERS;
        unknown_mechanisms_.clear();
        break;
      case HAR_ERROR:
        defer_error_ = 0;
        state_ = PS_ERROR_HEADERS;
        unknown_mechanisms_.clear();
        break;
    }
    return;
  }
  if (StartsWithNoCase(line, "Content-Length:")) {
    // 15 is the length of "Content-Length:"; strtoul skips the spaces that follow.
    content_length_ = std::strtoul(line.c_str() + 15, nullptr, 10);
  } else if (StartsWithNoCase(line, "Proxy-Connection: Keep-Alive")) {
    expect_close_ = false;
  }
}

void AsyncHttpsProxySocket::EndResponse() {
  if (!expect_close_) {
    SendRequest();
    return;
  }
  // The state is set before the direct OnCloseEvent call, which takes PS_WAIT_CLOSE with error 0
  // as the cue to reconnect.
  state_ = PS_WAIT_CLOSE;
  socket()->Close();
  OnCloseEvent(this, 0);
}

void AsyncHttpsProxySocket::Error(int error) {
  BufferInput(false);
  Close();
  SetError(error);
  SignalCloseEvent(this, error);
}

}  // namespace talk_base
