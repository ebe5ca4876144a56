// What the remote-assistance controller needs of the rest of the client: the own id, the
// road to the transfer link, the user service's answers, the customer-service check,
// the assistance server's address and the UI thread. The program's come from the main
// object (ShippedRemoteAssistHost); tests give their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace talk_base {
class Thread;
}

struct RemoteAssistHost {
  std::function<std::uint64_t()> own_user_id;
  // The transfer link's login state (3 logged in).
  std::function<int()> link_state;
  // Hand a request (2007010) or an answer (2007020) to the transfer link of the login in
  // force; false when there is none. They post and return at once.
  std::function<bool(std::uint64_t peer)> post_apply;
  std::function<bool(std::uint64_t peer, std::uint32_t code)> post_reply;
  std::function<bool(std::uint64_t peer)> is_blacklisted;
  // The friend's name for the viewer's command line; none for a user who is no friend.
  std::function<std::optional<std::string>(std::uint64_t peer)> friend_name;
  // Whether a user is a customer-service person (the chat factory knows); none: never.
  std::function<bool(std::uint64_t user)> is_customer_service;
  // "<host>::<port>" of the assistance server.
  std::function<std::string()> assist_server_address;
  // Whether the peer's own client runs on this computer (its main window is up).
  std::function<bool(std::uint64_t peer)> peer_logged_in_here;
  // Where UI events are delivered; null drops them.
  std::function<talk_base::Thread*()> ui_thread;

  std::string program_path;  // the assistance program's file
  int pipe_connect_delay_ms = 1000;   // after the start, before (each try of) the pipe's connect
  int connect_timeout_ms = 15000;     // from the start until the program must report its side connected
  int occupant_deadline_ms = 3000;    // for the answer of a program found running
};

// The program's: the main object's road and services, the server directory's entry 26,
// and the assistance program beside the client's own program file.
RemoteAssistHost ShippedRemoteAssistHost();

// The file name the client looks for beside its own program file.
inline constexpr const char* kAssistProgramName = "Palvero";
