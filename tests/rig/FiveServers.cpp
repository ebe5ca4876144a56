/*
 * Stands up the loopback fakes a login talks to and records the client's UI events. FiveServers
 * registers canned answers on the main, group, enterprise and discussion fakes and writes the
 * server directory that points the client at them. EventLog attaches Record to the main object's
 * or login manager's listener lists, stores each event as a line under its recorder, and quits the
 * UI loop when the armed stop line has arrived the wanted number of times. A thread started by the
 * first StopAt posts a quit to the UI thread instead when that run's deadline passes first.
 */
#include "tests/rig/FiveServers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "app/services/user_commands.h"
#include "tests/support/PacketBytes.h"

namespace test_rig {

using test_support::PacketBytes;

namespace {

// Each StopAt gives the run this long before the deadline thread ends the loop and logs
// "<deadline>".
constexpr auto kRunDeadline = std::chrono::seconds(30);

std::vector<std::uint8_t> LoginAnswer() {
  // A 40-byte text field, 400 zero bytes, then three 32-bit values.
  return PacketBytes().Text("KEY", 40).Zeros(400).U32(3).U32(4).U32(5).Take();
}

std::vector<std::uint8_t> Profile(std::uint64_t user_id) {
  // The user id fills bytes 0 to 7 and zeros run to offset 473, where a 32-bit 1 sits (bytes 473
  // to 476); zeros then pad the body to 1337 bytes in all (1337 - 477 = 860).
  return PacketBytes().U64(user_id).Zeros(473 - 8).U32(1).Zeros(1337 - 477).Take();
}

// A port that was free a moment ago: nothing listens there.
std::uint16_t UnusedPort() {
  // Binding to port 0 makes the system pick a free port, and closing the socket leaves it with no
  // listener.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Answers an organisation server's login; a re-login (type 2) with its own answer.
void AnswerLogin(FakeServiceServer& server, std::uint32_t login, std::uint32_t answer, std::vector<std::uint8_t> body,
                 std::uint32_t relogin_answer = 0, std::vector<std::uint8_t> relogin_body = {}) {
  // The answer and the bodies are captured by value, since the lambda outlives this call; the
  // server is captured by reference.
  server.Answer(login, [&server, answer, body, relogin_answer, relogin_body](const ServicePacket& p) {
    // The login type sits at byte 28 of the request; the re-login branch is taken only when a
    // re-login answer was given.
    if (relogin_answer != 0 && p.U32At(28) == 2) {
      return FakeServiceServer::Frames{server.Frame(relogin_answer, relogin_body, p.sequence)};
    }
    return FakeServiceServer::Frames{server.Frame(answer, body, p.sequence)};
  });
}

}  // namespace

FiveServers::FiveServers() : dead_port(UnusedPort()) {
  main.Answer(user_cmd::kLogin, [this](const ServicePacket& p) {
    const bool relogin = p.U32At(28) == 2;
    // A re-login gets a short body holding only a new 40-byte key text; both answers carry the
    // request's sequence.
    if (relogin) return FakeServiceServer::Frames{main.Frame(user_cmd::kReloginAnswer, PacketBytes().Text("KEY2", 40).Take(), p.sequence)};
    return FakeServiceServer::Frames{main.Frame(user_cmd::kLoginAnswer, LoginAnswer(), p.sequence)};
  });
  main.Answer(user_cmd::kUserInfo, [this](const ServicePacket& p) {
    // The profile echoes the user id read at byte 20 of the request.
    return FakeServiceServer::Frames{main.Frame(user_cmd::kUserInfoAnswer, Profile(p.U64At(20)))};
  });
  main.Answer(user_cmd::kFriendList, [this](const ServicePacket&) {
    return FakeServiceServer::Frames{main.Frame(user_cmd::kFriendListAnswer, PacketBytes().U32(0).Take())};
  });
  main.Answer(user_cmd::kTeamList, [this](const ServicePacket&) {
    PacketBytes teams;
    // A count of 1 followed by one entry: two numbers, a zero and a 45-byte name field.
    teams.U32(1).U32(1000000).U32(0).Text("Friends", 45);
    return FakeServiceServer::Frames{main.Frame(user_cmd::kTeamListAnswer, teams.Take())};
  });
  main.Answer(user_cmd::kExperienceInfo, [this](const ServicePacket& p) {
    return FakeServiceServer::Frames{
        main.Frame(user_cmd::kExperienceInfoAnswer, PacketBytes().U64(9001).Text("guesttext", 40).Take(), p.sequence)};
  });
  // The enterprise server answers two login commands, each with its own reply; only the discussion
  // server answers re-logins separately.
  AnswerLogin(group, 4001010, 4001020, PacketBytes().U32(0).Take());
  AnswerLogin(enterprise, 5001010, 5001040, PacketBytes().Zeros(20).Take());
  AnswerLogin(enterprise, 5001020, 5001030, PacketBytes().Zeros(20).Take());
  AnswerLogin(discuss, 8001010, 8001020, PacketBytes().U32(0).Take(), 8001040, PacketBytes().Zeros(8).Take());
  // Heart beats come back as they went, as the real servers answer them: a client that
  // watches for silence after one must not take these servers for frozen ones.
  for (const auto& beat : {std::pair{&main, user_cmd::kHeartBeat}, std::pair{&group, 40020010u},
                           std::pair{&enterprise, 5500000u}, std::pair{&discuss, 80020010u}}) {
    FakeServiceServer* server = beat.first;
    const std::uint32_t command = beat.second;
    // The reply has the same command, an empty body and the request's sequence.
    server->Answer(command, [server, command](const ServicePacket& p) {
      return FakeServiceServer::Frames{server->Frame(command, {}, p.sequence)};
    });
  }
}

std::string FiveServers::Directory(int dead_entry, const std::map<int, DirectoryEntry>& extra) const {
  std::map<int, DirectoryEntry> entries = {{1, {"127.0.0.1", main.port()}},       {2, {"127.0.0.1", transfer.port()}},
                                           {3, {"127.0.0.1", group.port()}},      {4, {"127.0.0.1", enterprise.port()}},
                                           {5, {"127.0.0.1", discuss.port()}}};
  // The directory is read one slot after another: every number up to the last one is
  // written, those the client has no fake for at the closed port.
  for (int no = 6; no <= 27; ++no) entries[no] = {"127.0.0.1", dead_port};
  // Entry 23 is written as an https address with port 0, so ServerDirectory writes no port
  // attribute for it.
  entries[23] = {"https://127.0.0.1:" + std::to_string(dead_port) + "/Center", 0};
  // Only numbers already present (1 to 27) are redirected, so the default 0, or any other absent
  // number, changes nothing.
  if (entries.count(dead_entry) != 0) entries[dead_entry] = {"127.0.0.1", dead_port};
  // Extra entries go last, so they override even dead_entry.
  for (const auto& [no, entry] : extra) entries[no] = entry;
  return ServerDirectory(entries);
}

ClientOptions FastOptions() {
  ClientOptions options;
  options.timings.reconnect_delay_ms = 20;
  options.timings.connect_timeout_ms = 20000;
  options.timings.network_retry_ms = 10;
  options.timings.network_retry_up_ms = 10;
  options.timings.keep_alive_ms = 60000;
  // The network check always reports the network as present.
  options.network_check = [] { return platform::NetworkPresence{true, true, false}; };
  return options;
}

void FiveServers::RelayRoomTexts() {
  for (auto [room_server, command] : {std::pair{&group, 4016010u}, std::pair{&discuss, 8016010u}}) {
    // clang 14 cannot capture a structured binding itself, only a copy made from it.
    room_server->Answer(command, [server = room_server](const ServicePacket& p) {
      // The raw bytes are forwarded unchanged to every connection but the sender's; the empty
      // Frames returned means the sender gets no reply.
      for (int connection = 0; connection < server->ConnectionCount(); ++connection) {
        if (connection != p.connection) server->Send(p.bytes, connection);
      }
      return FakeServiceServer::Frames{};
    });
  }
}

EventLog::EventLog(MainDll& main) : main_(main) {}

EventLog::~EventLog() {
  // done_ must be set under the recorder before the join: it wakes the deadline thread's wait and
  // makes its loop return, and the join would block otherwise.
  recorder_.Change([&] { done_ = true; });
  if (deadline_.joinable()) deadline_.join();
}

void EventLog::Watch(const char* name, bool login_list) {
  if (login_list) {
    OvLogin::instance().AttachListener(this, 1, Record, name);
  } else {
    main_.AttachListener(this, 0, Record, name);
  }
}

void EventLog::StopAt(std::string line, int count) {
  // The UI thread's id is taken here so the deadline thread can post its quit to that thread.
  const platform::MessageThreadId ui = platform::CurrentMessageThread();
  recorder_.Change([&] {
    stop_at_ = std::move(line);
    stop_count_ = count;
    ui_ = ui;
    deadline_at_ = std::chrono::steady_clock::now() + kRunDeadline;
  });
  // Only one deadline thread runs for the whole log; later calls just re-arm it through
  // deadline_at_.
  if (!deadline_.joinable()) deadline_ = std::thread([this] { Deadline(); });
}

void EventLog::Deadline() {
  for (;;) {
    std::chrono::steady_clock::time_point armed;
    if (recorder_.Read([&] {
          armed = deadline_at_;
          return done_;
        })) {
      return;
    }
    // An unarmed log waits up to an hour for a change; an armed one waits until its deadline.
    const auto left = armed == kUnarmed ? std::chrono::hours(1) : armed - std::chrono::steady_clock::now();
    // A run armed since moves the deadline on; the log's end ends the wait.
    if (left > left.zero() &&
        recorder_.WaitFor([&] { return done_ || deadline_at_ != armed; },
                          std::chrono::ceil<std::chrono::milliseconds>(left))) {
      // The wait ended because of a change, so the state is read again.
      continue;
    }
    recorder_.Change([&] {
      // These conditions are checked again under the recorder because the state may have changed
      // between the timed-out wait and this change.
      if (done_ || deadline_at_ != armed || armed == kUnarmed) return;  // ended or re-armed meanwhile
      lines_.push_back("<deadline>");
      // Disarming keeps one deadline from posting a second quit.
      deadline_at_ = kUnarmed;
      platform::PostQuitToThread(ui_, 0);
    });
  }
}

void EventLog::Record(void* context, int reference, const UiEvent* event) {
  auto* self = static_cast<EventLog*>(context);
  // Reference 1 is the value Watch passes for the login manager's list, hence the prefix.
  const std::string line = (reference == 1 ? "login:" : "") + event->name + "/" + event->sub_name;
  bool stop = false;
  self->recorder_.Change([&] {
    self->lines_.push_back(line);
    // rfind at position 0 is a prefix test. The count drops only on matching lines; later matches
    // push it below zero and do not quit again. An empty stop_at_ never matches.
    if (!self->stop_at_.empty() && line.rfind(self->stop_at_, 0) == 0 && --self->stop_count_ == 0) stop = true;
  });
  // The quit is posted after the recorder's change has ended.
  if (stop) platform::PostQuit(0);
}

std::vector<std::string> EventLog::Lines() {
  // Returns a copy taken under the recorder, so the caller does not hold the lock while reading.
  return recorder_.Read([&] { return lines_; });
}

bool EventLog::Saw(const std::string& line) {
  return recorder_.Read([&] {
    for (const std::string& seen : lines_) {
      if (seen == line) return true;
    }
    return false;
  });
}

}  // namespace test_rig
