// Two clients' file managers in one process, each on a UI thread of its own, logged in
// on the loopback transfer server and, for the LAN road, registered with the loopback
// rendezvous server: files and folders go over the LAN and through the relay, offline
// files and pictures through their servers, and what a peer may not do is refused.
#include "file/FileManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "client/OimLinkRoad.h"
#include "client/OimThread.h"
#include "file/file_packet.h"
#include "file/tarnbookDB.h"
#include "platform/files.h"
#include "platform/message_loop.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/crypto/digests.h"
#include "tests/file/TransferTestKit.h"
#include "tests/support/FakeFileServer.h"
#include "tests/support/FakeRendezvousServer.h"
#include "tests/support/FakeTransferServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Recorder.h"
#include "tests/support/SilentListener.h"
#include "tests/support/TcpTable.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_support::FakeFileServer;
using test_support::FileFrame;
using test_support::TempDir;

constexpr std::uint64_t kAliceId = 0x100000011ull;
constexpr std::uint64_t kBobId = 0x200000022ull;
constexpr std::uint32_t kLoopbackIp = 0x7F000001u;

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 4096) & 0xFF);
  return bytes;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsThere(const std::string& path) { return platform::LinkInfo(path).ok(); }

// The flag word of the guid's record in the manager's records; 0 when there is none.
std::uint32_t RecordFlag(FileManager& manager, const std::string& guid) {
  std::map<std::string, std::uint32_t> flags;
  manager.records().GetFileListFromDB(&flags);
  auto it = flags.find(guid);
  return it != flags.end() ? it->second : 0;
}

// What a client's UI heard, as "guid event code" lines.
class HeardEvents {
 public:
  void Add(const FileEvent& e) {
    recorder_.Change([&] {
      const std::string guid = e.transfer != nullptr ? e.transfer->guid() : e.come.guid;
      if (e.name == "progress") {
        last_progress_[guid] = (std::uint64_t{e.progress.offset_high} << 32) | e.progress.offset_low;
      } else {
        lines_.push_back(guid + " " + e.name + " " + std::to_string(e.code));
      }
    });
  }
  bool WaitFor(const std::string& line, std::chrono::milliseconds deadline = test_support::kWaitDeadline) {
    return recorder_.WaitFor([&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); }, deadline);
  }
  bool Heard(const std::string& line) {
    return recorder_.Read([&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  std::uint64_t LastProgress(const std::string& guid) {
    return recorder_.Read([&] { return last_progress_[guid]; });
  }

 private:
  test_support::Recorder recorder_;
  std::vector<std::string> lines_;
  std::map<std::string, std::uint64_t> last_progress_;
};

// One client: its link logged in on the transfer server, its file manager on a UI thread
// of its own, which accepts every offer into the inbox, and its own records under its
// folder, as on its own computer.
class FileClient : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  // first_address: the machine's-first-address look-up, with the session socket's
  // address left to it as shipped; none: the socket takes 127.0.0.1.
  FileClient(std::uint64_t user, test_support::FakeTransferServer& server,
             const file_test::LoopbackFileServers& servers,
             const test_support::FakeRendezvousServer& rendezvous, bool peer_to_peer, const TempDir& box,
             std::function<std::uint32_t()> first_address, std::shared_ptr<TransferClock> clock = nullptr)
      : inbox_(box.Join("in")), records_(box.path()), road_(link_) {
    records_.SetUserID(user);
    FileManagerConfig config;
    config.records = &records_;
    config.clock = std::move(clock);
    config.servers = servers.Endpoints();
    config.rendezvous = talk_base::SocketAddress(kLoopbackIp, rendezvous.port());
    config.local_ipv4 = first_address ? 0 : kLoopbackIp;
    config.first_local_ipv4 = std::move(first_address);
    config.link = &road_;
    config.user_id = user;
    config.folder_clear_delay_ms = 0;
    manager_ = std::make_unique<file_test::ManagerOnUiThread>(config, [this](FileManager& manager) {
      manager.SetTransferEventSink([this](const FileEvent& e) { heard.Add(e); });
      for (const char* name : {"onlineFileCome", "onlineOffItem", "onlineOffReady", "onlineOffStop", "offlineFileNote",
                               "OnTransferPeerOffline"}) {
        manager.AttachListener(name, [this, name](const FileEvent& e) {
          if (std::string(name) == "onlineFileCome" && accept_offers) file_test::AcceptInto(e, inbox_);
          heard.Add(e);
        });
      }
    });
    (*manager_)->ConnectLink(link_);
    file_test::LogInOn(link_, user, server);
    if (peer_to_peer) (*manager_)->CreateSessionManager(user);
  }
  ~FileClient() override {
    manager_->Stop();
    link_.Shutdown();
  }

  bool Ready(bool peer_to_peer) {
    return test_support::WaitUntil(
        [&] { return link_.GetLoginState() == 3 && (!peer_to_peer || (*manager_)->PeerSessionsReady()); },
        test_support::PollStep());
  }
  FileManager& manager() { return **manager_; }
  const std::string& inbox() const { return inbox_; }

  HeardEvents heard;
  std::atomic<bool> accept_offers{true};  // read by the manager's UI thread

 private:
  std::string inbox_;
  FileRecordLibrary records_;  // outlives the manager and its transfers
  OimThread link_;
  file_test::LinkRoadTo road_;
  std::unique_ptr<file_test::ManagerOnUiThread> manager_;
};

// Two clients on the loopback servers; with peer_to_peer they find each other's address.
struct TwoFileClients {
  explicit TwoFileClients(bool peer_to_peer, const std::function<std::uint32_t()>& first_address = nullptr,
                          std::shared_ptr<TransferClock> bob_clock = nullptr, std::uint16_t alice_relay = 0,
                          std::shared_ptr<TransferClock> alice_clock = nullptr) {
    server.RelayFileOffers();
    server.RelayCommand(700420, 28, false, false);
    servers.relay_elsewhere = alice_relay;  // hers alone
    alice = std::make_unique<FileClient>(kAliceId, server, servers, rendezvous, peer_to_peer, alice_box, first_address,
                                         std::move(alice_clock));
    servers.relay_elsewhere = 0;
    bob = std::make_unique<FileClient>(kBobId, server, servers, rendezvous, peer_to_peer, bob_box, first_address,
                                       std::move(bob_clock));
    ready = alice->Ready(peer_to_peer) && bob->Ready(peer_to_peer);
  }
  ~TwoFileClients() {
    alice.reset();
    bob.reset();
  }

  // Offers the path to Bob and waits until Alice hears the end; the notice code.
  std::shared_ptr<SendFileObj> Offer(const std::string& guid, const std::string& path) {
    const auto info = platform::PathInfo(path);
    auto send = alice->manager().MakeSendObj(kBobId, guid, path, info.ok() ? info->size : 0, false);
    EXPECT_NE(send, nullptr);
    if (send != nullptr) {
      EXPECT_EQ(send->SendOnlineFile(), 1);
    }
    return send;
  }

  TempDir alice_box, bob_box;
  test_support::FakeTransferServer server;
  test_support::FakeRendezvousServer rendezvous;
  file_test::LoopbackFileServers servers;
  std::unique_ptr<FileClient> alice, bob;
  bool ready = false;
};

// Over the LAN Alice's clock stands still: her wait for Bob's end of the connection never
// runs out, so her report comes from that end.
TEST(FileTransfer, AFileGoesOverTheLanOrThroughTheRelayAndTakesItsNameWhenComplete) {
  for (const bool lan : {true, false}) {
    SCOPED_TRACE(lan ? "LAN" : "relay");
    TwoFileClients two(lan, nullptr, nullptr, 0, lan ? std::make_shared<file_test::StillClock>() : nullptr);
    ASSERT_TRUE(two.ready);
    const std::string content = Pattern(3 * 4096 * 256 + 17, lan ? 1 : 2);  // across 1 MiB windows, a short last chunk
    const std::string path = two.alice_box.WriteFile("out/report.bin", content);
    // What Bob has under that name already stays.
    two.bob_box.WriteFile("in/report.bin", "older");
    const std::string guid = lan ? "11111111-0000-0000-0000-00000000000A" : "11111111-0000-0000-0000-00000000000B";
    ASSERT_NE(two.Offer(guid, path), nullptr);
    ASSERT_TRUE(two.alice->heard.WaitFor(guid + " complete 1", file_test::kBulkDeadline));
    ASSERT_TRUE(two.bob->heard.WaitFor(guid + " complete 0"));
    // Each keeps a record of its own: Bob's of a file received, Alice's of one sent.
    EXPECT_EQ(RecordFlag(two.bob->manager(), guid), static_cast<std::uint32_t>(kRecordReceivedOnline));
    EXPECT_TRUE(test_support::WaitUntil([&] { return RecordFlag(two.alice->manager(), guid) == kRecordSent; },
                                        test_support::PollStep()));
    EXPECT_EQ(ReadAll(two.bob_box.Join("in/report[1].bin")), content);
    EXPECT_EQ(ReadAll(two.bob_box.Join("in/report.bin")), "older");
    EXPECT_FALSE(IsThere(two.bob_box.Join("in/report[1].bin.ov!")));
    EXPECT_EQ(two.bob->heard.LastProgress(guid), content.size());
    EXPECT_EQ(two.servers.relay.ConnectionCount(), lan ? 0 : 2) << "the road follows the acceptance note";
    EXPECT_TRUE(test_support::WaitUntil([&] { return two.alice->manager().TransferCount() == 0 && two.bob->manager().TransferCount() == 0; },
                                        test_support::PollStep()))
        << "finished transfers are freed";
  }
}

// As shipped the session socket takes the machine's first address (here 127.0.0.2, which a
// connection to 0.0.0.0 does not reach): the acceptance note names the listener by that
// address, and the sender, which connects only where the note says, delivers the file.
TEST(FileTransfer, TheAcceptanceNoteNamesTheSessionSocketsAddress) {
  constexpr std::uint32_t kFirstAddress = 0x7F000002u;
  TwoFileClients two(true, [] { return kFirstAddress; });
  ASSERT_TRUE(two.ready);
  const std::string content = Pattern(300000, 9);
  const std::string guid = "11111111-0000-0000-0000-0000000000A2";
  auto send = two.Offer(guid, two.alice_box.WriteFile("out/lan.bin", content));
  ASSERT_NE(send, nullptr);
  ASSERT_TRUE(test_support::WaitUntil([&] { return !send->lan_address().IsEmpty() || send->status() == kStatusFailed; },
                                      test_support::PollStep()));
  EXPECT_EQ(send->lan_address().IPv4Number(), kFirstAddress) << "the note said " << send->lan_address().ToString();
  ASSERT_TRUE(two.bob->heard.WaitFor(guid + " complete 0"));
  ASSERT_TRUE(two.alice->heard.WaitFor(guid + " complete 1"));
  EXPECT_EQ(ReadAll(two.bob_box.Join("in/lan.bin")), content);
  EXPECT_EQ(two.servers.relay.ConnectionCount(), 0) << "it went over the LAN";
}

// An address this machine does not hold, never contacted: a socket cannot be bound to it.
constexpr std::uint32_t kUnheldAddress = 0xC0000201u;  // 192.0.2.1

// A receive whose listener cannot take the session socket's address names no listener in
// its acceptance note (on any other address the sender could not reach it) and asks the
// relay, which then carries the file.
TEST(FileTransfer, AReceiveWhoseAddressCannotBeBoundTakesTheRelay) {
  TwoFileClients two(true);
  ASSERT_TRUE(two.ready);
  two.bob->accept_offers = false;
  const std::string content = Pattern(70000, 4);
  const std::string guid = "11111111-0000-0000-0000-0000000000A3";
  auto send = two.Offer(guid, two.alice_box.WriteFile("out/unbound.bin", content));
  ASSERT_NE(send, nullptr);
  std::shared_ptr<RecvFileObj> recv;
  ASSERT_TRUE(test_support::WaitUntil([&] { return (recv = two.bob->manager().FindRunningRecv(guid)) != nullptr; },
                                      test_support::PollStep()));
  ASSERT_TRUE(recv->islan()) << "the offer came peer to peer: a LAN receive";
  recv->SetLanBindAddress(kUnheldAddress);
  std::string final_path;
  ASSERT_EQ(recv->StartRecvFile(two.bob->inbox() + "/", &final_path), 1);
  EXPECT_TRUE(recv->lan_address().IsEmpty()) << recv->lan_address().ToString();
  EXPECT_FALSE(recv->islan());
  const auto request = two.servers.relay.WaitForFrame(file_packet::kRelayReceive);
  ASSERT_TRUE(request.has_value()) << "the receive asks the relay";
  EXPECT_EQ(request->Guid(), guid);
  ASSERT_TRUE(two.alice->heard.WaitFor(guid + " complete 1"));
  ASSERT_TRUE(two.bob->heard.WaitFor(guid + " complete 0"));
  EXPECT_EQ(ReadAll(final_path), content);
  EXPECT_TRUE(send->lan_address().IsEmpty()) << "the note named " << send->lan_address().ToString();
  EXPECT_EQ(two.servers.relay.ConnectionCount(), 2);
}

// A send whose LAN connection cannot take the session socket's address connects from no
// other (the receiver would turn it away): the road ends as a failed connect does.
TEST(FileTransfer, ASendWhoseAddressCannotBeBoundFailsAsAFailedConnect) {
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    TwoFileClients two(true);
    ASSERT_TRUE(two.ready);
    const std::string path = two.alice_box.WriteFile(folder ? "out/tree/a.bin" : "out/a.bin", Pattern(5000, 5));
    const std::string guid = folder ? "11111111-0000-0000-0000-0000000000A5" : "11111111-0000-0000-0000-0000000000A4";
    const std::string offered = folder ? two.alice_box.Join("out/tree") : path;
    auto send = two.alice->manager().MakeSendObj(kBobId, guid, offered, folder ? 0 : 5000, false);
    ASSERT_NE(send, nullptr);
    send->SetLanBindAddress(kUnheldAddress);
    ASSERT_EQ(send->SendOnlineFile(), 1);
    ASSERT_TRUE(two.alice->heard.WaitFor(guid + " complete 10"));
    EXPECT_FALSE(send->lan_address().IsEmpty()) << "it was the LAN road";
    EXPECT_EQ(send->status(), kStatusFailed);
    EXPECT_TRUE(test_support::WaitUntil([&] { return two.alice->manager().TransferCount() == 0 && send.use_count() == 1; },
                                        test_support::PollStep()))
        << "the send is released";
    EXPECT_EQ(two.servers.relay.ConnectionCount(), 0);
  }
}

// The transfer may end while its LAN connect still waits for a peer whose firewall drops
// it: the end shuts the socket being connected, and the send's threads end with it
// instead of minutes later at the kernel's time-out.
TEST(FileTransfer, TheEndOfALanSendEndsItsConnectThatWaits) {
  enum class End { kPeerFailed, kCancel, kLogOut };
  struct Case {
    const char* what;
    bool folder;
    End end;
  };
  const Case cases[] = {
      {"a file, the receiver's failure note", false, End::kPeerFailed},
      {"a file, a cancel", false, End::kCancel},
      {"a folder, log-out", true, End::kLogOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoFileClients two(false);
    ASSERT_TRUE(two.ready);
    two.bob->accept_offers = false;
    test_support::SilentListener silent;
    const std::string path = two.alice_box.WriteFile(c.folder ? "out/tree/a.bin" : "out/a.bin", Pattern(5000, 6));
    const std::string guid = c.folder ? "11111111-0000-0000-0000-0000000000A7" : "11111111-0000-0000-0000-0000000000A6";
    auto send = two.Offer(guid, c.folder ? two.alice_box.Join("out/tree") : path);
    ASSERT_NE(send, nullptr);
    // As an acceptance note that names the silent listener does.
    ASSERT_TRUE(test_support::WaitUntil([&] { return send->file_count() == (c.folder ? 1u : 0u); }, test_support::PollStep()));
    ASSERT_TRUE(send->MarkAccepted());
    send->set_lan_address(talk_base::SocketAddress(kLoopbackIp, silent.port()));
    send->set_islan(true);
    ASSERT_EQ(send->StartSend(), 1);
    ASSERT_TRUE(test_support::WaitForConnectsUnderWay(silent.port(), 1, test_support::kWaitDeadline));

    switch (c.end) {
      case End::kPeerFailed:
        two.alice->manager().OnTransferNote(TransferNote{kBobId, kAliceId, guid, kNoteReceiverFailed, {}}, std::nullopt);
        EXPECT_TRUE(two.alice->heard.WaitFor(guid + " complete 11"));
        break;
      case End::kCancel:
        EXPECT_EQ(send->CancelSend(true), 1);
        break;
      case End::kLogOut:
        two.alice->manager().EndSessionManager();
        break;
    }
    std::weak_ptr<SendFileObj> watched = send;
    send.reset();
    EXPECT_TRUE(test_support::WaitUntil([&] { return watched.expired(); }, test_support::PollStep()))
        << "a thread of the send is still waiting";
    EXPECT_EQ(test_support::LoopbackSocketsTo(silent.port(), test_support::TcpState::SynSent), 0);
  }
}

// Over the LAN Alice reports the folder complete once Bob, with every item stored, ends
// the connection: her clock stands still, so no wait of hers runs out instead.
TEST(FileTransfer, AFolderTreeArrivesWithoutItsEmptyFilesOrLinks) {
  for (const bool lan : {true, false}) {
    SCOPED_TRACE(lan ? "LAN" : "relay");
    TwoFileClients two(lan, nullptr, nullptr, 0, lan ? std::make_shared<file_test::StillClock>() : nullptr);
    ASSERT_TRUE(two.ready);
    const std::string a = Pattern(5000, 3), b = Pattern(70000, 4), c = Pattern(1, 5);
    two.alice_box.WriteFile("Docs/a.txt", a);
    two.alice_box.WriteFile("Docs/sub/b.bin", b);
    two.alice_box.WriteFile("Docs/sub/deeper/c", c);
    two.alice_box.WriteFile("Docs/empty.txt", "");
    const std::string secret = two.alice_box.WriteFile("secret.txt", "outside the folder");
    ASSERT_EQ(::symlink(secret.c_str(), two.alice_box.Join("Docs/link.txt").c_str()), 0);
    const std::string guid = lan ? "22222222-0000-0000-0000-00000000000A" : "22222222-0000-0000-0000-00000000000B";
    ASSERT_NE(two.Offer(guid, two.alice_box.Join("Docs")), nullptr);
    ASSERT_TRUE(two.bob->heard.WaitFor(guid + " complete 0"));
    ASSERT_TRUE(two.alice->heard.WaitFor(guid + " complete 1"));
    EXPECT_EQ(ReadAll(two.bob_box.Join("in/Docs/a.txt")), a);
    EXPECT_EQ(ReadAll(two.bob_box.Join("in/Docs/sub/b.bin")), b);
    EXPECT_EQ(ReadAll(two.bob_box.Join("in/Docs/sub/deeper/c")), c);
    EXPECT_FALSE(IsThere(two.bob_box.Join("in/Docs/empty.txt")));
    EXPECT_FALSE(IsThere(two.bob_box.Join("in/Docs/link.txt"))) << "the walk does not follow links";
  }
}

// Alice logs out while a folder item's relay connection is being made (her note thread
// starts it as Bob's acceptance of the item comes): the item ends whatever step its
// connection is at, a connect that the relay never answers included, and no relay
// connection of hers stays up.
TEST(FileTransfer, LogOutEndsAFolderItemsRelayStartAtAnyStep) {
  for (const bool silent_relay : {true, false}) {
    SCOPED_TRACE(silent_relay ? "the relay drops her connect" : "the relay answers");
    test_support::SilentListener silent;
    TwoFileClients two(false, nullptr, nullptr, silent_relay ? silent.port() : 0);
    ASSERT_TRUE(two.ready);
    two.alice_box.WriteFile("Docs/a.txt", Pattern(3000, 1));
    two.alice_box.WriteFile("Docs/b.txt", Pattern(3000, 2));
    test_support::LogCapture log;
    const std::string guid = silent_relay ? "24242424-0000-0000-0000-00000000000A" : "24242424-0000-0000-0000-00000000000B";
    ASSERT_NE(two.Offer(guid, two.alice_box.Join("Docs")), nullptr);
    const auto waiting = [&] { return test_support::LoopbackSocketsTo(silent.port(), test_support::TcpState::SynSent); };
    if (silent_relay) {
      ASSERT_TRUE(test_support::WaitForConnectsUnderWay(silent.port(), 1, test_support::kWaitDeadline));
    } else {
      ASSERT_TRUE(two.servers.relay.WaitForConnections(1));
    }
    two.alice->manager().EndSessionManager();
    if (silent_relay) {
      EXPECT_TRUE(test_support::WaitUntil([&] { return waiting() == 0; }, test_support::PollStep()));
      EXPECT_TRUE(test_support::WaitUntil([&] { return log.Contains("file: ConnectSever error"); }, test_support::PollStep()));
    } else {
      for (const auto& frame : two.servers.relay.Received()) {
        if (frame.id == file_packet::kRelaySend) {
          EXPECT_TRUE(two.servers.relay.WaitForClosed(frame.connection));
        }
      }
      // Bob's go with his log-out; one of hers that closed before it asked would be left.
      two.bob->manager().EndSessionManager();
      for (int i = 0; i < two.servers.relay.ConnectionCount(); ++i) {
        EXPECT_TRUE(two.servers.relay.WaitForClosed(i)) << "connection " << i;
      }
    }
  }
}

// A clock whose every pause lasts a while: the receiver's folder watcher looks late.
class SlowPauseClock : public TransferClock {
 public:
  std::uint32_t NowMs() override {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  }
  std::uint64_t NowSeconds() override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  }
  void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 300u))); }
};

// The sender ends the LAN connection once its last item is out, which can be before the
// receiver's folder watcher has counted that item: the end of the connection after every
// item arrived is the folder's normal end, and no item it finished is taken back.
TEST(FileTransfer, ALanFolderWhoseSenderHangsUpAfterTheLastItemIsKeptWhole) {
  TwoFileClients two(true, nullptr, std::make_shared<SlowPauseClock>());
  ASSERT_TRUE(two.ready);
  const std::string a = Pattern(5000, 6), b = Pattern(9000, 7);
  two.alice_box.WriteFile("Pair/a.txt", a);
  two.alice_box.WriteFile("Pair/b.txt", b);
  const std::string guid = "22222222-0000-0000-0000-00000000000C";
  ASSERT_NE(two.Offer(guid, two.alice_box.Join("Pair")), nullptr);
  ASSERT_TRUE(two.alice->heard.WaitFor(guid + " complete 1"));
  ASSERT_TRUE(two.bob->heard.WaitFor(guid + " complete 0"));
  EXPECT_EQ(ReadAll(two.bob_box.Join("in/Pair/a.txt")), a);
  EXPECT_EQ(ReadAll(two.bob_box.Join("in/Pair/b.txt")), b);
  EXPECT_FALSE(two.bob->heard.Heard(guid + " complete 10")) << "no network failure besides the completion";
}

TEST(FileTransfer, AnEmptyFileIsRefusedWithTheSendersCancelNote) {
  for (const bool lan : {true, false}) {
    SCOPED_TRACE(lan ? "LAN" : "relay");
    TwoFileClients two(lan);
    ASSERT_TRUE(two.ready);
    const std::string guid = lan ? "33333333-0000-0000-0000-00000000000A" : "33333333-0000-0000-0000-00000000000B";
    ASSERT_NE(two.Offer(guid, two.alice_box.WriteFile("out/empty.txt", "")), nullptr);
    EXPECT_TRUE(two.alice->heard.WaitFor(guid + " complete 9"));
    EXPECT_TRUE(two.bob->heard.WaitFor(guid + " complete 4")) << "Bob's UI hears the sender gave up";
    EXPECT_FALSE(IsThere(two.bob_box.Join("in/empty.txt.ov!")));
    EXPECT_FALSE(IsThere(two.bob_box.Join("in/empty.txt")));
  }
}

TEST(FileTransfer, AFileIsBeingSentOnlyUnderItsExactPath) {
  TwoFileClients two(false);
  ASSERT_TRUE(two.ready);
  const std::string path = two.alice_box.WriteFile("out/Report.txt", "abc");
  ASSERT_NE(two.alice->manager().MakeSendObj(kBobId, "33333333-0000-0000-0000-0000000000C0", path, 3, false), nullptr);
  EXPECT_EQ(two.alice->manager().IsFileBeingSent(path, kBobId), 1);
  EXPECT_EQ(two.alice->manager().IsFileBeingSent(two.alice_box.Join("out/report.txt"), kBobId), 0) << "case matters";
  EXPECT_EQ(two.alice->manager().IsFileBeingSent(path, kAliceId), 0) << "to someone else";
}

TEST(FileTransfer, OffersAPeerMayNotMakeAreRefusedWithNoteTwo) {
  TwoFileClients two(false);
  ASSERT_TRUE(two.ready);
  two.bob->accept_offers = false;
  // A folder Bob is receiving from Alice.
  FILE_SEND_FILE_REQ folder;
  folder.sender_id = kAliceId;
  folder.receiver_id = kBobId;
  folder.kind = kOfferFolder;
  folder.name = u"Docs";
  folder.guid = "44444444-0000-0000-0000-000000000000";
  folder.size = 10;
  folder.file_count = 1;
  two.bob->manager().OnOfferFromServer(folder, std::nullopt);
  auto recv = two.bob->manager().FindRunningRecv(folder.guid);
  ASSERT_NE(recv, nullptr);
  ASSERT_EQ(recv->StartRecvFile(two.bob_box.Join("in") + "/", nullptr), 1);
  // The refusal note of an offer, among the notes the server carried.
  auto refusal_of = [&two](const std::string& guid) -> std::optional<TransferNote> {
    std::optional<TransferNote> found;
    test_support::WaitUntil([&] {
      for (int i = 0; i < two.server.server().CountOf(700420); ++i) {
        const auto packet = two.server.server().WaitForPacket(700420, i);
        const auto note = packet ? ParseTransferNote(packet->body()) : std::nullopt;
        if (note && note->guid == guid) found = note;
      }
      return found.has_value();
    }, test_support::PollStep());
    return found;
  };

  struct Case {
    const char* what;
    std::uint64_t sender;
    std::uint32_t kind;
    std::u16string name;
    const char* folder_guid;
  };
  const Case cases[] = {
      {"a name that climbs out", kAliceId, kOfferFile, u"..", ""},
      {"a name with a folder in it", kAliceId, kOfferFile, u"..\\..\\evil.sh", ""},
      {"an item that climbs out of the folder", kAliceId, kOfferFolderItem, u"..\\evil.sh", folder.guid.c_str()},
      {"an absolute item", kAliceId, kOfferFolderItem, u"/etc/evil", folder.guid.c_str()},
      {"an item from someone else", 0x300000033ull, kOfferFolderItem, u"a.txt", folder.guid.c_str()},
      {"an item of an unknown folder", kAliceId, kOfferFolderItem, u"a.txt", "44444444-0000-0000-0000-000000000099"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FILE_SEND_FILE_REQ offer;
    offer.sender_id = c.sender;
    offer.receiver_id = kBobId;
    offer.kind = c.kind;
    offer.name = c.name;
    offer.folder_guid = c.folder_guid;
    offer.guid = "44444444-0000-0000-0000-00000000010" + std::to_string(n++);
    offer.size = 10;
    two.bob->manager().OnOfferFromServer(offer, std::nullopt);
    EXPECT_EQ(two.bob->manager().FindRecv(offer.guid), nullptr);
    const auto refusal = refusal_of(offer.guid);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->type, kNoteReceiverRefused);
    EXPECT_EQ(refusal->sender_id, kBobId);
  }
  EXPECT_FALSE(IsThere(two.bob_box.Join("evil.sh")));
  EXPECT_FALSE(IsThere(two.bob_box.Join("in/evil.sh")));
}

// How the other side of a connection ended it, read once it has: in order, or reset.
enum class ConnectionEnd { kInOrder, kReset, kOther };

ConnectionEnd ReadEnd(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  if (::poll(&waiting, 1, static_cast<int>(test_support::kWaitDeadline.count())) != 1) return ConnectionEnd::kOther;
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, 0);
  if (n == 0) return ConnectionEnd::kInOrder;
  return n < 0 && errno == ECONNRESET ? ConnectionEnd::kReset : ConnectionEnd::kOther;
}

// A hand-made LAN peer: connects to a listener from the given loopback address and
// writes frames.
class LanPeer {
 public:
  LanPeer(std::uint32_t from_ip, const talk_base::SocketAddress& to) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from_ip);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(to.IPv4Number());
    remote.sin_port = htons(to.Port());
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
  }
  ~LanPeer() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool Write(const std::vector<std::uint8_t>& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // True once the other side has closed the connection.
  bool ClosedByPeer() {
    char byte;
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }
  ConnectionEnd End() { return ReadEnd(fd_); }
  void Close() { ::shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::vector<std::uint8_t> DataFrame(const std::string& bytes, bool last) {
  return FileFrame(file_packet::kData)
      .U8(last ? 1 : 0)
      .U32(0)
      .U32(static_cast<std::uint32_t>(bytes.size()))
      .Raw(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
      .Take();
}

class RecordedTransferEvents : public TransferEvents {
 public:
  void Connect(const std::shared_ptr<TFileMsg>&, std::uint32_t) override {}
  void Progress(const std::shared_ptr<TFileMsg>&, const TransferProgress&) override {}
  void Complete(const std::shared_ptr<TFileMsg>&, int code) override {
    const std::size_t records = RecordCount();
    std::lock_guard<std::mutex> lock(mutex);
    codes.push_back(code);
    records_at_notice.push_back(records);
  }
  void Release(const std::shared_ptr<TFileMsg>&, bool) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++releases;
  }
  std::vector<int> Codes() {
    std::lock_guard<std::mutex> lock(mutex);
    return codes;
  }
  int Releases() {
    std::lock_guard<std::mutex> lock(mutex);
    return releases;
  }
  std::vector<std::size_t> RecordsAtNotice() {
    std::lock_guard<std::mutex> lock(mutex);
    return records_at_notice;
  }
  // The transfer records of the current user's library.
  static std::size_t RecordCount() {
    std::vector<FileRecord> records;
    return tarnbookDB::GetFileListFromDB(0, 0, false, &records) == 1 ? records.size() : 0;
  }
  std::mutex mutex;
  std::vector<int> codes;
  std::vector<std::size_t> records_at_notice;  // what was stored as each notice went
  int releases = 0;
};

// The transfers' record library, kept for one user in the folder, while it lives.
class RecordsIn {
 public:
  RecordsIn(const std::string& folder, std::uint64_t user) : library_(folder) {
    EXPECT_EQ(library_.SetUserID(user), 1);
    tarnbookDB::SetLibraryForTesting(&library_);
  }
  ~RecordsIn() { tarnbookDB::SetLibraryForTesting(nullptr); }
  RecordsIn(const RecordsIn&) = delete;
  RecordsIn& operator=(const RecordsIn&) = delete;

 private:
  FileRecordLibrary library_;
};

// A receive of Alice's 10-byte "x.txt" over the LAN from loopback, ready to start.
std::shared_ptr<RecvFileObj> LanReceive(const TransferContext& context, const FileServerEndpoints& servers,
                                        const std::string& guid, std::uint64_t size = 10) {
  auto recv = std::make_shared<RecvFileObj>(context, servers);
  recv->SetIdentity(kAliceId, kBobId, guid);
  recv->SetOfferedName("x.txt");
  recv->set_size(size);
  recv->set_status(kStatusTransferring);
  recv->set_islan(true);
  recv->SetLanPeer(kLoopbackIp);
  recv->SetLanBindAddress(kLoopbackIp);
  return recv;
}

// Its threads let go of it first, so the test frees it and joins them: freed by the last
// of them instead, it may still be joining the others when the process exits.
void EndReceive(const std::shared_ptr<RecvFileObj>& recv) {
  recv->Shutdown();
  ASSERT_TRUE(test_support::WaitUntil([&] { return recv.use_count() == 1; }, test_support::PollStep()));
}

// The receive ends its side of the connection in order only once the file is in place
// and recorded: that end is what tells the sender the file was taken. Ended any other way
// (a failure, a stop, a log-out), the receive resets the connection when it lets it go,
// as its file manager has it do at its release.
TEST(FileTransfer, TheLanListenerTakesOnlyItsPeerAndOnlyWhatWasOffered) {
  // The last chunk's flag; the peer goes; it says stop; the receiver logs out once it has
  // read everything.
  enum class End { kLast, kCut, kStop, kLogOut };
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    End end;
    int code;             // the notice, -1 for none
    const char* content;  // the file afterwards, null when it must be gone
    std::uint64_t offered = 10;
  };
  const Case cases[] = {
      {"the whole offer", {"0123456789"}, End::kLast, kNoticeReceived, "0123456789"},
      {"a byte past the offer", {"01234", "567890"}, End::kLast, kNoticeWriteError, nullptr},
      {"a connection lost half-way", {"01234"}, End::kCut, kNoticeNetworkError, nullptr},
      // The receive waits for large pieces of a large offer; a stop is far shorter than
      // one and must still be taken at once, with the connection left open.
      {"a stop half-way through a large offer", {"01234"}, End::kStop, kNoticeSenderStopped, nullptr, 1 << 20},
      {"a log-out with all that came read", {"01234"}, End::kLogOut, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir box;
    RecordsIn records(box.path(), kBobId);
    auto events = std::make_shared<RecordedTransferEvents>();
    TransferContext context;
    context.events = events;
    context.clock = std::make_shared<file_test::StillClock>();  // its watchdog never fires
    auto recv = LanReceive(context, FileServerEndpoints{}, "55555555-0000-0000-0000-000000000000", c.offered);
    std::string final_path;
    ASSERT_EQ(recv->StartRecvFile(box.path() + "/", &final_path), 1);
    EXPECT_EQ(final_path, box.Join("x.txt"));
    const talk_base::SocketAddress listener = recv->lan_address();
    ASSERT_FALSE(listener.IsEmpty());

    LanPeer stranger(kLoopbackIp + 1, listener);  // 127.0.0.2
    ASSERT_TRUE(stranger.connected());
    EXPECT_TRUE(stranger.ClosedByPeer()) << "a stranger is turned away";

    LanPeer peer(kLoopbackIp, listener);
    ASSERT_TRUE(peer.connected());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      ASSERT_TRUE(peer.Write(DataFrame(c.chunks[i], c.end == End::kLast && i + 1 == c.chunks.size())));
    }
    if (c.end == End::kCut) peer.Close();
    if (c.end == End::kStop) {
      ASSERT_TRUE(peer.Write(FileFrame(file_packet::kControl).U8(file_packet::kControlSenderStopped).U32(0).Take()));
    }
    if (c.end == End::kLogOut) {
      ASSERT_TRUE(test_support::WaitUntil([&] { return recv->offset() == 5; }, test_support::PollStep()));
      recv->Fail();  // as the file manager's log-out does
      recv->Shutdown();
    }
    if (c.content != nullptr) {
      EXPECT_EQ(peer.End(), ConnectionEnd::kInOrder);
      EXPECT_EQ(ReadAll(box.Join("x.txt")), c.content) << "in place before the end was told";
      EXPECT_EQ(RecordedTransferEvents::RecordCount(), 1u) << "recorded before the end was told";
    }
    if (c.code >= 0) {
      ASSERT_TRUE(test_support::WaitUntil([&] { return !events->Codes().empty(); }, test_support::PollStep()));
      EXPECT_EQ(events->Codes(), std::vector<int>{c.code});
      EXPECT_FALSE(IsThere(box.Join("x.txt.ov!")));
      if (c.content == nullptr) {
        EXPECT_FALSE(IsThere(box.Join("x.txt")));
      }
    }
    if (c.content == nullptr && c.end != End::kCut) {
      recv->Shutdown();  // its release
      EXPECT_EQ(peer.End(), ConnectionEnd::kReset);
    }
    EndReceive(recv);
  }
}

// The sender may connect, and the listener close, while the receive is still sending its
// accept note; that is still a LAN transfer, with no relay session opened beside it.
TEST(FileTransfer, APeerThatConnectsWhileTheAcceptNoteGoesLeavesTheRelayAlone) {
  // Stands in for the engine: the accept note is where the peer connects and is taken.
  class PeerConnectsDuringTheNote : public OimLinkRoad {
   public:
    std::function<void()> on_note;
    bool WithTransferLink(const std::function<void(OimThread&)>&) override {
      if (on_note) std::exchange(on_note, nullptr)();
      return true;
    }
    int TransferLinkState() override { return 3; }  // logged in
  };
  file_test::LoopbackFileServers servers;
  TempDir box;
  std::unique_ptr<LanPeer> peer;
  PeerConnectsDuringTheNote road;
  auto events = std::make_shared<RecordedTransferEvents>();
  TransferContext context;
  context.link = &road;
  context.events = events;
  auto recv = LanReceive(context, servers.Endpoints(), "55555555-0000-0000-0000-00000000000F");
  road.on_note = [&] {
    const talk_base::SocketAddress listener = recv->lan_address();
    peer = std::make_unique<LanPeer>(kLoopbackIp, listener);
    ASSERT_TRUE(peer->connected());
    // Strangers are turned away while it listens; refused once it has taken the peer.
    EXPECT_TRUE(test_support::WaitUntil([&] { return !LanPeer(kLoopbackIp + 1, listener).connected(); },
                                        test_support::PollStep()));
  };
  std::string final_path;
  ASSERT_EQ(recv->StartRecvFile(box.path() + "/", &final_path), 1);
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(peer->Write(DataFrame("0123456789", true)));
  ASSERT_TRUE(test_support::WaitUntil([&] { return !events->Codes().empty(); }, test_support::PollStep()));
  EXPECT_EQ(events->Codes(), std::vector<int>{kNoticeReceived});
  EXPECT_EQ(ReadAll(box.Join("x.txt")), "0123456789");
  EXPECT_EQ(servers.relay.ConnectionCount(), 0);
  EndReceive(recv);
}

TEST(FileTransfer, OfflineFilesAreUploadedListedDownloadedAndDeleted) {
  TwoFileClients two(false);
  ASSERT_TRUE(two.ready);
  const std::string content = Pattern(20000, 6);
  const std::string guid = "66666666-0000-0000-0000-00000000000A";
  auto send = two.alice->manager().MakeSendObj(kBobId, guid, two.alice_box.WriteFile("out/notes.txt", content),
                                              content.size(), true);
  ASSERT_NE(send, nullptr);
  ASSERT_EQ(send->SendOfflineFile(), 1);
  ASSERT_TRUE(two.alice->heard.WaitFor(guid + " complete 2"));
  ASSERT_TRUE(test_support::WaitUntil([&] {
    auto stored = two.servers.offline.StoredFile(guid);
    return stored && stored->size() == content.size();
  }, test_support::PollStep()));
  const auto stored = two.servers.offline.StoredFile(guid);
  EXPECT_EQ(std::string(stored->begin(), stored->end()), content);
  // The server's confirmation tells Bob, through the IM engine, that the file waits for him.
  ASSERT_TRUE(two.bob->heard.WaitFor(guid + " onlineOffItem 0"));
  ASSERT_TRUE(two.bob->heard.WaitFor(guid + " onlineOffReady 0"));

  // The list names it; Bob downloads it, then deletes it from the server.
  two.servers.offline.SetOfflineList(0, {{kAliceId, kBobId, guid, "notes.txt", content.size(), static_cast<std::uint64_t>(std::time(nullptr))}});
  ASSERT_EQ(two.bob->manager().RequestOfflineList(0), 1);
  ASSERT_TRUE(two.bob->heard.WaitFor(" offlineFileNote 1")) << "a file waits that Bob has not fetched";
  auto recv = two.bob->manager().FindRunningRecv(guid);
  ASSERT_NE(recv, nullptr);
  std::string final_path;
  ASSERT_EQ(recv->DownloadOffline(two.bob_box.Join("in") + "/", true, &final_path), 1);
  EXPECT_EQ(final_path, two.bob_box.Join("in/notes.txt"));
  ASSERT_TRUE(two.bob->heard.WaitFor(guid + " complete 0"));
  EXPECT_EQ(ReadAll(final_path), content);
  ASSERT_TRUE(two.servers.offline.WaitForFrame(file_packet::kControl)) << "Bob confirms the download";

  ASSERT_TRUE(test_support::WaitUntil([&] { return two.bob->manager().FindRecv(guid) == nullptr; }, test_support::PollStep()));
  auto again = two.bob->manager().MakeRecvObj(guid, "notes.txt", content.size(), kAliceId, kModeOffline, false);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->DeleteOfflineFile(), 1);
  ASSERT_TRUE(test_support::WaitUntil([&] { return !two.servers.offline.StoredFile(guid); }, test_support::PollStep()));
}

TEST(FileTransfer, AnUploadResumesWhereTheServerSaysEvenPastFourGigabytes) {
  TwoFileClients two(false);
  ASSERT_TRUE(two.ready);
  struct Case {
    const char* what;
    std::uint64_t size;
    std::uint64_t answer;  // the offset the server answers
    std::uint64_t from;    // where the data must start
  };
  const std::uint64_t big = (std::uint64_t{1} << 32) + 3 * 4096 + 100;
  const Case cases[] = {
      {"after a cut, the server holds the first part", 3 * 4096 + 10, 2 * 4096, 2 * 4096},
      {"beyond 4 GiB in a sparse file", big, (std::uint64_t{1} << 32) + 4096, (std::uint64_t{1} << 32) + 4096},
      {"an offset off the chunk grid starts again", 3 * 4096 + 10, 100, 0},
      {"an offset past the end starts again", 3 * 4096 + 10, 8 * 4096, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string guid = "77777777-0000-0000-0000-00000000000" + std::to_string(n++);
    // The file's last bytes carry a pattern; before them it is a hole.
    const std::string tail = Pattern(static_cast<std::size_t>(std::min<std::uint64_t>(c.size, 3 * 4096 + 100)), n);
    const std::string path = two.alice_box.Join("out/" + guid);
    ASSERT_TRUE(platform::MakeFolder(two.alice_box.Join("out")).ok() || IsThere(two.alice_box.Join("out")));
    {
      std::ofstream out(path, std::ios::binary);
      out.seekp(static_cast<std::streamoff>(c.size - tail.size()));
      out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    ASSERT_EQ(platform::PathInfo(path)->size, c.size);
    const bool resumes = c.from != 0;
    if (resumes && c.answer <= FakeFileServer::kMaxKeptOffset) {
      two.servers.offline.PutFile(guid, std::vector<std::uint8_t>(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(c.answer)));
    }
    two.servers.offline.SetAnswer(0, c.answer);
    const int before = two.servers.offline.ConnectionCount();
    auto send = two.alice->manager().MakeSendObj(kBobId, guid, path, c.size, true);
    ASSERT_NE(send, nullptr);
    ASSERT_EQ(send->SendOfflineFile(), 1);
    ASSERT_TRUE(two.alice->heard.WaitFor(guid + " complete 2"));
    EXPECT_EQ(two.alice->heard.LastProgress(guid), c.size);
    auto data_bytes = [&] {
      std::uint64_t bytes = 0;
      for (const auto& f : two.servers.offline.Received()) {
        if (f.connection == before && f.id == file_packet::kData) bytes += test_support::LoadBigU32(f.bytes, 13);
      }
      return bytes;
    };
    test_support::WaitUntil([&] { return data_bytes() >= c.size - c.from; }, test_support::PollStep());
    EXPECT_EQ(data_bytes(), c.size - c.from) << "only what the server lacks goes";
    if (!resumes) continue;
    const auto stored = two.servers.offline.StoredFile(guid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(two.servers.offline.StoredBase(guid) + stored->size(), c.size);
    const std::size_t compared = std::min(stored->size(), tail.size());
    EXPECT_EQ(std::string(stored->end() - static_cast<std::ptrdiff_t>(compared), stored->end()),
              tail.substr(tail.size() - compared));
  }
}

TEST(FileTransfer, PicturesGoUpAndComeDownIntoTheUsersImages) {
  TwoFileClients two(false);
  ASSERT_TRUE(two.ready);
  const std::string picture = Pattern(9000, 8);
  const std::string guid = "88888888-0000-0000-0000-00000000000A";
  std::promise<int> sent;
  ASSERT_EQ(two.alice->manager().SendPicture(guid, two.alice_box.WriteFile("shot.PNG", picture), kBobId, 1,
                                             [&sent](const std::string&, int, std::uint64_t, int result) { sent.set_value(result); }),
            1);
  auto sent_result = sent.get_future();
  EXPECT_EQ(test_support::GetWithin(sent_result), 1);
  const auto upload = two.servers.pictures.WaitForFrame(file_packet::kPictureUpload);
  ASSERT_TRUE(upload);
  ASSERT_TRUE(test_support::WaitUntil([&] { return two.servers.pictures.StoredFile(guid).has_value(); }, test_support::PollStep()));
  const auto stored = two.servers.pictures.StoredFile(guid);
  EXPECT_EQ(std::string(stored->begin(), stored->end()), picture);

  // Bob's copy lands in his Images folder under the guid, typed by the server.
  two.servers.pictures.PutFile(guid, std::vector<std::uint8_t>(picture.begin(), picture.end()), 3);
  std::promise<std::string> got;
  ASSERT_EQ(two.bob->manager().DownloadPicture(guid, kAliceId, [&got](const std::string&, const std::string& path) { got.set_value(path); }), 1);
  auto got_path = got.get_future();
  const std::string path = test_support::GetWithin(got_path);
  EXPECT_EQ(path, two.bob_box.Join("Users/" + std::to_string(kBobId) + "/Images/" + guid + ".png"));
  EXPECT_EQ(ReadAll(path), picture);
  std::string known;
  EXPECT_NE(two.bob->manager().QueryImagePath(guid, &known), 0);
  EXPECT_EQ(known, path);

  // A picture the server does not have is reported as failed.
  std::promise<std::string> missing;
  ASSERT_EQ(two.bob->manager().DownloadPicture("88888888-0000-0000-0000-00000000000B", kAliceId,
                                               [&missing](const std::string&, const std::string& p) { missing.set_value(p); }),
            1);
  auto missing_path = missing.get_future();
  EXPECT_EQ(test_support::GetWithin(missing_path), "");
}

TEST(FileTransfer, AnOfferToSomeoneOfflineIsToldToTheUi) {
  TwoFileClients two(false);
  ASSERT_TRUE(two.ready);
  constexpr std::uint64_t kCarolId = 0x300000033ull;  // never logged in
  auto send = two.alice->manager().MakeSendObj(kCarolId, "99999999-0000-0000-0000-00000000000A",
                                              two.alice_box.WriteFile("out/a.txt", "abc"), 3, false);
  ASSERT_NE(send, nullptr);
  ASSERT_EQ(send->SendOnlineFile(), 1);
  EXPECT_TRUE(two.alice->heard.WaitFor(" OnTransferPeerOffline 2"));
}

// An offer from Alice to Bob.
FILE_SEND_FILE_REQ AliceOffers(std::uint32_t kind, const std::string& guid, std::u16string name, std::uint64_t size) {
  FILE_SEND_FILE_REQ offer;
  offer.sender_id = kAliceId;
  offer.receiver_id = kBobId;
  offer.kind = kind;
  offer.name = std::move(name);
  offer.guid = guid;
  offer.size = size;
  return offer;
}

// Alice turns her offer into an offline upload after Bob has asked the relay for it: the
// same receive downloads it from the offline-file server on a connection of its own, and
// the relay connection it leaves, which goes, fails nothing.
TEST(FileTransfer, AReceiveTurnedOfflineDownloadsOnANewConnection) {
  TwoFileClients two(false);
  ASSERT_TRUE(two.ready);
  two.bob->accept_offers = false;
  FileManager& bob = two.bob->manager();
  const std::string content = Pattern(20000, 7);
  const std::string guid = "67676767-0000-0000-0000-00000000000A";
  bob.OnOfferFromServer(AliceOffers(kOfferFile, guid, u"turned.txt", content.size()), std::nullopt);
  auto recv = bob.FindRunningRecv(guid);
  ASSERT_NE(recv, nullptr);
  ASSERT_EQ(recv->StartRecvFile(two.bob_box.Join("in") + "/", nullptr), 1);
  ASSERT_TRUE(two.servers.relay.WaitForFrame(file_packet::kRelayReceive));

  bob.OnTransferNote(TransferNote{kAliceId, kBobId, guid, kNoteTurnedOffline, {}}, std::nullopt);
  two.servers.offline.PutFile(guid, std::vector<std::uint8_t>(content.begin(), content.end()));
  two.servers.offline.SetOfflineList(0, {{kAliceId, kBobId, guid, "turned.txt", content.size(),
                                          static_cast<std::uint64_t>(std::time(nullptr))}});
  ASSERT_EQ(bob.RequestOfflineList(0), 1);
  ASSERT_TRUE(two.bob->heard.WaitFor(" offlineFileNote 1"));
  ASSERT_EQ(bob.FindRunningRecv(guid), recv) << "the paused receive takes the offline file on";
  std::string final_path;
  ASSERT_EQ(recv->DownloadOffline(two.bob_box.Join("in") + "/", true, &final_path), 1);
  ASSERT_TRUE(two.bob->heard.WaitFor(guid + " complete 0"));
  EXPECT_EQ(ReadAll(final_path), content);
  EXPECT_TRUE(two.servers.relay.WaitForClosed(0)) << "the relay connection went with its conversation";
  EXPECT_FALSE(two.bob->heard.Heard(guid + " complete 10")) << "its loss was no network error of the download";
}

// An offline file the server stored reaches Bob through the transfer link as an offer of
// kind 58; a name that would climb out of the folder he downloads into is refused like
// an online offer's, so there is nothing to download and nothing lands beside the folder.
TEST(FileTransfer, AStoredOfflineOfferWhoseNameClimbsOutIsRefused) {
  TwoFileClients two(false);
  ASSERT_TRUE(two.ready);
  const std::string guid = "66666666-0000-0000-0000-0000000000E1";
  two.servers.offline.PutFile(guid, std::vector<std::uint8_t>(100, 'p'));
  const FILE_SEND_FILE_REQ offer = AliceOffers(kOfferOfflineStored, guid, u"../../../planted.txt", 100);
  ASSERT_TRUE(two.server.server().SendFrame(700410, BuildFileOffer(offer), 0, two.server.ConnectionOf(kBobId)));
  auto refused = [&] {
    for (int i = 0; i < two.server.server().CountOf(700420); ++i) {
      const auto packet = two.server.server().WaitForPacket(700420, i);
      const auto note = packet ? ParseTransferNote(packet->body()) : std::nullopt;
      if (note && note->guid == guid && note->type == kNoteReceiverRefused && note->sender_id == kBobId) return true;
    }
    return false;
  };
  ASSERT_TRUE(test_support::WaitUntil([&] { return refused() || two.bob->manager().FindRecv(guid) != nullptr; },
                                      test_support::PollStep()));
  // What a download into a folder three levels down would do, had a receive been made.
  const std::string chosen = two.bob_box.Join("one/two/three");
  ASSERT_TRUE(platform::MakeFolder(two.bob_box.Join("one")).ok() && platform::MakeFolder(two.bob_box.Join("one/two")).ok() &&
              platform::MakeFolder(chosen).ok());
  if (auto recv = two.bob->manager().FindRunningRecv(guid)) {
    std::string final_path;
    if (recv->DownloadOffline(chosen + "/", true, &final_path) == 1) two.bob->heard.WaitFor(guid + " complete 0");
  }
  EXPECT_TRUE(refused()) << "the sender hears the refusal";
  EXPECT_EQ(two.bob->manager().FindRecv(guid), nullptr);
  EXPECT_FALSE(IsThere(two.bob_box.Join("planted.txt")));
  EXPECT_FALSE(IsThere(two.bob_box.Join("planted.txt.ov!")));
  EXPECT_FALSE(two.bob->heard.Heard(guid + " onlineOffItem 0")) << "the UI is not offered it";
  EXPECT_EQ(two.servers.offline.ConnectionCount(), 0);
}

// The offline list may name a file by a name that climbs out of any folder: that entry is
// left out (no receive, no record), the refusal logged with its guid and sender, and the
// rest of the list is taken.
TEST(FileTransfer, AnOfflineListEntryWhoseNameClimbsOutIsLeftOutAndLogged) {
  TwoFileClients two(false);
  ASSERT_TRUE(two.ready);
  const std::string bad = "66666666-0000-0000-0000-0000000000E2";
  const std::string good = "66666666-0000-0000-0000-0000000000E3";
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  two.servers.offline.SetOfflineList(0, {{kAliceId, kBobId, bad, "..\\..\\planted.txt", 100, now},
                                         {kAliceId, kBobId, good, "notes.txt", 100, now}});
  test_support::LogCapture log(talk_base::LS_WARNING);
  ASSERT_EQ(two.bob->manager().RequestOfflineList(0), 1);
  ASSERT_TRUE(two.bob->heard.WaitFor(" offlineFileNote 1"));
  EXPECT_NE(two.bob->manager().FindRecv(good), nullptr);
  EXPECT_EQ(two.bob->manager().FindRecv(bad), nullptr);
  std::map<std::string, std::uint32_t> stored;
  two.bob->manager().records().GetFileListFromDB(&stored);
  EXPECT_EQ(stored.count(good), 1u);
  EXPECT_EQ(stored.count(bad), 0u);
  EXPECT_TRUE(log.Contains("file: offered name refused, guid " + bad + ", sender " + std::to_string(kAliceId))) << log.Text();
}

// Items of one folder are offered on one thread while other folders' receives end on
// another, and each end clears its own items from the same receive map. Bob's clock
// stands still: the kept folder, which no data reaches, stays however long this takes.
// Every offer starts threads of its own, which cost the thread sanitizer most of this
// test's time: sixty items against twenty ends keep the two threads crossing.
TEST(FileTransfer, FolderItemsArriveWhileOtherFoldersEnd) {
  TwoFileClients two(false, nullptr, std::make_shared<file_test::StillClock>());
  ASSERT_TRUE(two.ready);
  two.bob->accept_offers = false;
  FileManager& bob = two.bob->manager();
  auto start_folder = [&](const std::string& guid) -> std::shared_ptr<RecvFileObj> {
    FILE_SEND_FILE_REQ folder = AliceOffers(kOfferFolder, guid, u"Docs", 1000);
    folder.file_count = 100;
    bob.OnOfferFromServer(folder, std::nullopt);
    auto recv = bob.FindRunningRecv(guid);
    if (recv == nullptr || recv->StartRecvFile(two.bob_box.Join("in/" + guid) + "/", nullptr) != 1) return nullptr;
    return recv;
  };
  const std::string kept = "45454545-0000-0000-0000-000000000000";
  ASSERT_NE(start_folder(kept), nullptr);
  constexpr int kItems = 60;
  constexpr int kEnded = 20;
  std::thread items([&] {
    for (int i = 0; i < kItems; ++i) {
      char guid[40];
      std::snprintf(guid, sizeof(guid), "45454545-0000-0000-0001-%012d", i);
      FILE_SEND_FILE_REQ item = AliceOffers(kOfferFolderItem, guid, u"sub\\f" + talk_base::Utf8ToUtf16(std::to_string(i)), 10);
      item.folder_guid = kept;
      bob.OnOfferFromServer(item, std::nullopt);
    }
  });
  std::thread ends([&] {
    for (int i = 0; i < kEnded; ++i) {
      char guid[40];
      std::snprintf(guid, sizeof(guid), "45454545-0000-0000-0002-%012d", i);
      if (auto folder = start_folder(guid)) folder->StopRecv();
    }
  });
  items.join();
  ends.join();
  int members = 0;
  for (int i = 0; i < kItems; ++i) {
    char guid[40];
    std::snprintf(guid, sizeof(guid), "45454545-0000-0000-0001-%012d", i);
    auto item = bob.FindRecv(guid);
    if (item == nullptr) continue;
    EXPECT_TRUE(item->folder_member());
    EXPECT_NE(item->parent(), nullptr);
    ++members;
  }
  EXPECT_GT(members, 0);
}

// A log-out may come while a LAN receive starts, before or just after its listener opens:
// the listener is shut all the same, and no accept thread is left waiting with the receive.
TEST(FileTransfer, AShutdownWhileALanReceiveStartsLeavesNoAcceptWaiting) {
  for (const bool listener_open : {false, true}) {
    SCOPED_TRACE(listener_open ? "the listener open" : "before the start");
    TempDir box;
    TransferContext context;
    context.events = std::make_shared<RecordedTransferEvents>();
    auto recv = LanReceive(context, FileServerEndpoints{}, "55555555-0000-0000-0000-0000000000A0");
    talk_base::SocketAddress listener;
    if (listener_open) {
      recv->SetListenerOpenedHook([&listener, target = recv.get()] {
        listener = target->lan_address();
        target->Shutdown();
      });
    } else {
      recv->Shutdown();
    }
    EXPECT_EQ(recv->StartRecvFile(box.path() + "/", nullptr), 0);
    if (listener_open) {
      ASSERT_FALSE(listener.IsEmpty());
      EXPECT_FALSE(LanPeer(kLoopbackIp, listener).connected()) << "the listener is shut";
    }
    std::weak_ptr<RecvFileObj> watched = recv;
    recv.reset();
    EXPECT_TRUE(test_support::WaitUntil([&] { return watched.expired(); }, test_support::PollStep()))
        << "a thread of the receive still waits";
  }
}

// TCP sockets of this process whose own address is the given one (host order).
int SocketsBoundTo(std::uint32_t ipv4) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    const int fd = std::stoi(entry.path().filename().string());
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
        ntohl(address.sin_addr.s_addr) == ipv4) {
      ++count;
    }
  }
  return count;
}

// A LAN connect the peer refused lets go of its socket there and then, while the send
// that made it still lives.
TEST(FileTransfer, AFailedLanConnectClosesItsSocketAtOnce) {
  constexpr std::uint32_t kSendersAddress = 0x7F000009u;  // 127.0.0.9: this send's socket alone
  std::uint16_t refusing_port = 0;
  {
    FakeFileServer gone(FakeFileServer::Role::Relay);
    refusing_port = gone.port();
  }
  TempDir box;
  const std::string path = box.WriteFile("a.bin", Pattern(5000, 9));
  auto events = std::make_shared<RecordedTransferEvents>();
  TransferContext context;
  context.events = events;
  auto send = std::make_shared<SendFileObj>(context, FileServerEndpoints{});
  send->SetIdentity(kAliceId, kBobId, "11111111-0000-0000-0000-0000000000A9");
  send->set_path(path);
  send->set_size(5000);
  send->set_status(kStatusTransferring);
  send->SetLanBindAddress(kSendersAddress);
  send->set_lan_address(talk_base::SocketAddress(kLoopbackIp, refusing_port));
  ASSERT_EQ(send->StartSend(), 1);
  ASSERT_TRUE(test_support::WaitUntil([&] { return !events->Codes().empty(); }, test_support::PollStep()));
  EXPECT_EQ(events->Codes(), std::vector<int>{kNoticeNetworkError});
  EXPECT_EQ(SocketsBoundTo(kSendersAddress), 0);
  ASSERT_TRUE(test_support::WaitUntil([&] { return send.use_count() == 1; }, test_support::PollStep()));
}

// A hand-made LAN receiver: listens on 127.0.0.1 and takes the sender's connection.
class LanReceiver {
 public:
  LanReceiver() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(kLoopbackIp);
    socklen_t length = sizeof(local);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~LanReceiver() {
    Close();
    ::close(listener_);
  }
  talk_base::SocketAddress address() const { return talk_base::SocketAddress(kLoopbackIp, port_); }
  bool Accept() {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(test_support::kWaitDeadline.count())) != 1) return false;
    connection_ = ::accept(listener_, nullptr, nullptr);
    return connection_ >= 0;
  }
  // Reads until the sender's end: the bytes read, or none when it did not end in order.
  std::size_t ReadToEnd() {
    std::vector<char> buffer(65536);
    std::size_t total = 0;
    for (;;) {
      pollfd waiting{connection_, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(test_support::kWaitDeadline.count())) != 1) return 0;
      const ssize_t n = ::recv(connection_, buffer.data(), buffer.size(), 0);
      if (n == 0) return total;
      if (n < 0) return 0;
      total += static_cast<std::size_t>(n);
    }
  }
  // True once the sender's end has come in behind all it sent, none of which was read.
  bool SenderEnded() const {
    tcp_info info{};
    socklen_t length = sizeof(info);
    return ::getsockopt(connection_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE_WAIT;
  }
  void EndInOrder() { ::shutdown(connection_, SHUT_WR); }
  void Close() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }

 private:
  int listener_ = -1;
  int connection_ = -1;
  std::uint16_t port_ = 0;
};

// Time that moves only when the test moves it; its pauses are real, and counted.
class HandClock : public TransferClock {
 public:
  std::uint32_t NowMs() override { return now_ms_.load(); }
  std::uint64_t NowSeconds() override { return 1700000000; }
  void SleepMs(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    sleeps_.fetch_add(1);
  }
  void Move(std::uint32_t ms) { now_ms_.fetch_add(ms); }
  int Sleeps() const { return sleeps_.load(); }

 private:
  std::atomic<std::uint32_t> now_ms_{50000};
  std::atomic<int> sleeps_{0};
};

// Once its last byte is in the socket a LAN send ends its side in order and waits: it is
// sent when the receiver ends its side in order too, and failed when the receiver resets
// the connection (here it ends with the data unread, as a receiving client that logs out
// or is ended does). A receiver that keeps its side open past the wait still has a good
// send reported; a stop or log-out during the wait ends it without a report. A folder,
// all of whose items go on one connection, waits once, after its last item.
TEST(FileTransfer, ALanSendIsReportedAsTheReceiverEndsTheConnection) {
  enum class Receiver { kEndsInOrder, kEndsUnread, kKeepsOpen, kSenderStops, kSenderLogsOut };
  struct Case {
    const char* what;
    Receiver receiver;
    std::vector<int> codes;
    bool recorded;  // the "sent" record
    bool folder = false;
  };
  const Case cases[] = {
      {"ends in order once it has read everything", Receiver::kEndsInOrder, {kNoticeSentOnline}, true},
      {"ends with the data unread", Receiver::kEndsUnread, {kNoticeNetworkError}, false},
      {"keeps its side open past the wait", Receiver::kKeepsOpen, {kNoticeSentOnline}, true},
      {"the sender stops while it waits", Receiver::kSenderStops, {}, false},
      {"the sender logs out while it waits", Receiver::kSenderLogsOut, {}, false},
      {"a folder's, ends in order", Receiver::kEndsInOrder, {kNoticeSentOnline}, true, true},
      {"a folder's, ends with the data unread", Receiver::kEndsUnread, {kNoticeNetworkError}, false, true},
  };
  // Small enough to lie whole in the two sockets' buffers with nothing read.
  const std::string content = Pattern(50000, 8);
  const std::size_t chunks = (content.size() + file_packet::kDataChunk - 1) / file_packet::kDataChunk;
  const std::size_t wire = content.size() + chunks * file_packet::kDataHeadSize;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir box;
    RecordsIn records(box.path(), kAliceId);
    auto events = std::make_shared<RecordedTransferEvents>();
    auto clock = std::make_shared<HandClock>();
    TransferContext context;
    context.events = events;
    context.clock = clock;
    LanReceiver receiver;
    auto send = std::make_shared<SendFileObj>(context, FileServerEndpoints{});
    send->SetIdentity(kAliceId, kBobId, "11111111-0000-0000-0000-0000000000B0");
    const std::string file = box.WriteFile(c.folder ? "Docs/a.bin" : "a.bin", content);
    if (c.folder) {
      send->set_path(box.Join("Docs"));
      ASSERT_EQ(send->SendOnlineFile(), 1);  // its walk; the offer goes nowhere
      ASSERT_TRUE(test_support::WaitUntil([&] { return send->file_count() == 1; }, test_support::PollStep()));
    } else {
      send->set_path(file);
      send->set_size(content.size());
      send->set_status(kStatusTransferring);
    }
    send->set_lan_address(receiver.address());
    ASSERT_EQ(send->StartSend(), 1);
    ASSERT_TRUE(receiver.Accept());

    if (c.receiver == Receiver::kEndsUnread) {
      ASSERT_TRUE(test_support::WaitUntil([&] { return receiver.SenderEnded(); }, test_support::PollStep()));
    } else {
      ASSERT_GE(receiver.ReadToEnd(), wire) << "all of it, then the sender's end";
    }
    if (c.folder) {
      // The folder's watcher, the one thread of the send that pauses on its clock, has
      // counted every item by now; it goes round on, and reports nothing.
      const int pauses = clock->Sleeps();
      EXPECT_TRUE(test_support::WaitUntil([&] { return clock->Sleeps() >= pauses + 3; }, test_support::PollStep()));
    }
    EXPECT_TRUE(events->Codes().empty()) << "nothing is reported before the receiver ends";
    switch (c.receiver) {
      case Receiver::kEndsInOrder:
        receiver.EndInOrder();
        break;
      case Receiver::kEndsUnread:
        receiver.Close();  // with data unread the kernel resets the connection
        break;
      case Receiver::kKeepsOpen:
        clock->Move(20000);  // the whole of the sender's wait
        break;
      case Receiver::kSenderStops:
        EXPECT_EQ(send->StopSend(), 1);
        break;
      case Receiver::kSenderLogsOut:
        send->Fail();  // as the file manager's log-out does
        send->Shutdown();
        break;
    }
    if (c.receiver != Receiver::kSenderLogsOut) {
      ASSERT_TRUE(test_support::WaitUntil([&] { return events->Releases() > 0; }, test_support::PollStep()));
      send->Shutdown();  // its release
    }
    ASSERT_TRUE(test_support::WaitUntil([&] { return send.use_count() == 1; }, test_support::PollStep()))
        << "a thread of the send is still waiting";
    EXPECT_EQ(events->Codes(), c.codes);
    EXPECT_EQ(RecordedTransferEvents::RecordCount(), c.recorded ? 1u : 0u);
    if (c.recorded) {
      EXPECT_EQ(events->RecordsAtNotice(), std::vector<std::size_t>{1}) << "recorded before it was announced";
    }
  }
}

}  // namespace
