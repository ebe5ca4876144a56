// A transfer's offer and notes on their two roads: peer to peer between two session
// managers through the loopback rendezvous server, and through the IM engine (two links
// logged in on the loopback transfer server) when the peer has no address or stays silent.
#include "file/TFileMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/OimLinkRoad.h"
#include "client/OimThread.h"
#include "file/PeerDatagramReceiver.h"
#include "file/PeerRoad.h"
#include "file/tarnbookDB.h"
#include "p2p/SessionManager.h"
#include "talk_base/base/clock.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/socket/PhysicalSocketServer.h"
#include "talk_base/thread/MessageQueue.h"
#include "tests/support/FakeRendezvousServer.h"
#include "tests/support/FakeTransferServer.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/Recorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

// Transfer always makes Alice the sender and Bob the receiver.
constexpr std::uint32_t kLoopback = 0x7F000001u;
constexpr std::uint64_t kAlice = 0x100000001ull;
constexpr std::uint64_t kBob = 0x200000002ull;

// The session managers' queue, over a physical socket server, with a clock that moves
// only when told (so requests are repeated and time out in no time).
struct Loop {
  // The queue reads its time from now, which moves only in RepeatOut, so timed repeats and
  // timeouts fire only when the test steps the clock.
  Loop() { queue.SetClock([this] { return now; }); }
  // The deadline runs on the real clock, not now, so it holds though the queue's clock stands
  // still; each turn dispatches due messages, then waits up to 5 ms on the sockets.
  bool RunUntil(const std::function<bool()>& done,
                int deadline_ms = static_cast<int>(test_support::kWaitDeadline.count())) {
    const std::uint32_t start = talk_base::ClockMilliseconds();
    while (!done()) {
      if (talk_base::MillisecondsSince(start) > static_cast<std::uint32_t>(deadline_ms)) return false;
      RunDue();
      sockets.Wait(5, true);
    }
    return true;
  }
  // Takes messages with a zero wait, so it returns once nothing more is due.
  void RunDue() {
    talk_base::Message msg;
    while (queue.Get(&msg, 0)) queue.Dispatch(&msg);
  }
  // Moves the clock on until every UDP request has been repeated out.
  void RepeatOut() {
    // 400 steps of 50 ms move now 20000 ms on, from 5000 to 25000 on the first call, polling the
    // sockets between steps without blocking.
    for (int step = 0; step < 400; ++step) {
      now += 50;
      RunDue();
      sockets.Wait(0, true);
    }
  }
  std::uint32_t now = 5000;
  talk_base::PhysicalSocketServer sockets;
  // Declared after sockets because it takes &sockets when built, and members are built in
  // declaration order.
  talk_base::MessageQueue queue{&sockets};
};

// A road with a link state and, optionally, a real link.
class TestRoad : public OimLinkRoad {
 public:
  // state is reported only while there is no link.
  explicit TestRoad(int state, OimThread* link = nullptr) : state_(state), link_(link) {}
  // Returns false without calling use when there is no link, as in the tests where an open road
  // with no link leaves the transfer failed with code 10.
  bool WithTransferLink(const std::function<void(OimThread&)>& use) override {
    if (link_ == nullptr) return false;
    use(*link_);
    return true;
  }
  // With a link its real login state wins; 3 is the state these tests treat as logged in and open.
  int TransferLinkState() override { return link_ != nullptr ? link_->GetLoginState() : state_; }

 private:
  int state_;
  OimThread* link_;
};

// Each callback becomes one string, so tests compare whole sequences of events.
class RecordedEvents : public TransferEvents {
 public:
  void Connect(const std::shared_ptr<TFileMsg>&, std::uint32_t word) override { Add("connect " + std::to_string(word)); }
  void Progress(const std::shared_ptr<TFileMsg>&, const TransferProgress& p) override {
    // Records offset_low and the speed cut to an int, as in "progress 10 5".
    Add("progress " + std::to_string(p.offset_low) + " " + std::to_string(static_cast<int>(p.speed)));
  }
  void Complete(const std::shared_ptr<TFileMsg>& t, int code) override { Add(t->guid() + " complete " + std::to_string(code)); }
  void Release(const std::shared_ptr<TFileMsg>&, bool refused) override { Add(refused ? "release refused" : "release"); }
  // The vector's move leaves events_ empty, so the next call returns only later events.
  std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(events_);
  }

 private:
  void Add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Offers and notes share one senders list in arrival order, so senders[0] belongs to whichever
// came first.
struct Received : sigslot::has_slots<> {
  void OnOffer(const FILE_SEND_FILE_REQ& offer, const talk_base::SocketAddress& from) {
    offers.push_back(offer);
    senders.push_back(from);
  }
  void OnNote(const TransferNote& note, const talk_base::SocketAddress& from) {
    notes.push_back(note);
    senders.push_back(from);
  }
  std::vector<FILE_SEND_FILE_REQ> offers;
  std::vector<TransferNote> notes;
  std::vector<talk_base::SocketAddress> senders;
};

// Each manager runs on the loop's queue and finds the rendezvous server on loopback.
std::unique_ptr<p2p::SessionManager> Manager(Loop& loop, std::uint64_t user, const test_support::FakeRendezvousServer& server) {
  return std::make_unique<p2p::SessionManager>(user, talk_base::SocketAddress(kLoopback, server.port()),
                                               p2p::SessionManagerSeams{&loop.queue, nullptr, kLoopback});
}

// Every transfer has size 1234; clock and records may be left null.
std::shared_ptr<TFileMsg> Transfer(OimLinkRoad* link, std::shared_ptr<PeerRoad> peers, std::shared_ptr<TransferEvents> events,
                                   const std::string& guid, const std::string& path,
                                   std::shared_ptr<TransferClock> clock = nullptr, FileRecordLibrary* records = nullptr) {
  TransferContext context;
  context.link = link;
  context.peers = std::move(peers);
  context.events = std::move(events);
  context.clock = std::move(clock);
  context.records = records;
  auto transfer = std::make_shared<TFileMsg>(true, std::move(context));
  transfer->SetIdentity(kAlice, kBob, guid);
  transfer->set_path(path);
  transfer->set_size(1234);
  return transfer;
}

// Two peers: Alice's transfers send through her road; Bob's socket answers and records.
struct TwoPeers {
  // Waits until both managers have learned their public addresses from the rendezvous server
  // before any offer is sent.
  TwoPeers() {
    EXPECT_TRUE(loop.RunUntil([&] { return !alice->public_address().IsEmpty() && !bob->public_address().IsEmpty(); }));
    bob_receiver.SignalOffer.Connect(&bob_saw, &Received::OnOffer);
    bob_receiver.SignalNote.Connect(&bob_saw, &Received::OnNote);
  }
  // The destructor body runs before any member is destroyed, so the road is detached while alice
  // and the queue still exist.
  ~TwoPeers() { road->Detach(); }

  // Order matters: the managers use rendezvous and loop, and road uses alice and loop.queue, so
  // each is built after what it uses.
  test_support::FakeRendezvousServer rendezvous;
  Loop loop;
  std::unique_ptr<p2p::SessionManager> alice = Manager(loop, kAlice, rendezvous);
  std::unique_ptr<p2p::SessionManager> bob = Manager(loop, kBob, rendezvous);
  std::shared_ptr<PeerRoad> road = std::make_shared<PeerRoad>(alice.get(), &loop.queue);
  PeerDatagramReceiver bob_receiver{bob.get()};
  Received bob_saw;
};

// One client's transfer link, logged in on the fake transfer server.
struct Link : test_support::Recorder, sigslot::has_slots<sigslot::multi_threaded_local> {
  // The slots are connected before Start and Login, so signals sent from login on reach them.
  Link(const test_support::FakeTransferServer& server, std::uint64_t user) {
    thread.SignalFileOffer.Connect(this, &Link::OnOffer);
    thread.SignalPictureNote.Connect(this, &Link::OnNote);
    thread.SignalLoginValue.Connect(this, &Link::OnLoginValue);
    thread.SignalFileNotice.Connect(this, &Link::OnNotice);
    thread.Start();
    OimLoginSettings settings;
    settings.user_id = user;
    settings.auth_text = talk_base::Md5Hex("secret");
    settings.server = talk_base::SocketAddress("127.0.0.1", server.port());
    thread.Login(settings);
  }
  // Disconnects in the body, before the thread member is destroyed.
  ~Link() override { DisconnectAll(); }
  void OnOffer(std::span<const std::uint8_t> offer, int) {
    // Every slot changes state inside Change, so WaitFor on the test thread sees it; OnLoginValue
    // changes nothing but still wakes waiters.
    Change([&] { offers.emplace_back(offer.begin(), offer.end()); });
  }
  void OnLoginValue(int) { Change([] {}); }
  void OnNotice(std::span<const std::uint8_t> notice) {
    Change([&] { notices.emplace_back(notice.begin(), notice.end()); });
  }
  // Kept as "sender guid type", the form the fallback test compares.
  void OnNote(std::uint64_t sender, std::string guid, int type) {
    Change([&] { notes.push_back(std::to_string(sender) + " " + guid + " " + std::to_string(type)); });
  }
  bool WaitLoggedIn() {
    return WaitFor([&] { return thread.GetLoginState() == 3; });
  }

  // Written by the link's thread inside Change and read by the test after WaitFor.
  std::vector<std::vector<std::uint8_t>> offers, notices;
  std::vector<std::string> notes;
  OimThread thread;
};

}  // namespace

TEST(TFileMsg, OfferAndNotesGoPeerToPeerWhenThePeerAnswers) {
  TwoPeers peers;
  TestRoad engine(3);  // open, but no link: a packet that took the engine's road would fail the transfer
  auto events = std::make_shared<RecordedEvents>();
  auto transfer = Transfer(&engine, peers.road, events, "guid-p2p", "/home/a/Docs/report final.pdf");

  // The wait also needs Alice to have no outstanding request, so the datagram's exchange has
  // finished.
  ASSERT_EQ(transfer->SendFileInfo(kOfferFile), 1);
  ASSERT_TRUE(peers.loop.RunUntil([&] { return peers.bob_saw.offers.size() == 1 && peers.alice->outstanding_requests() == 0; }));
  const FILE_SEND_FILE_REQ& offer = peers.bob_saw.offers[0];
  EXPECT_EQ(offer.sender_id, kAlice);
  EXPECT_EQ(offer.receiver_id, kBob);
  // Only the file's name, without its directory, in UTF-16.
  EXPECT_EQ(offer.name, u"report final.pdf");
  EXPECT_EQ(offer.guid, "guid-p2p");
  EXPECT_EQ(offer.size, 1234u);
  EXPECT_EQ(peers.bob_saw.senders[0], peers.alice->local_address());
  ASSERT_NE(peers.bob->FindClient(kAlice), nullptr) << "the LAN road needs the offer's address";
  // One address query found Bob; the notes below reuse it.
  EXPECT_EQ(peers.rendezvous.CountOf(p2p::kPeerAddressQueryId), 1);

  // Alice now knows Bob: a note goes straight to him, the type-3 note with its listener.
  transfer->set_lan_address(talk_base::SocketAddress(kLoopback, 4321));
  // The accepted note is expected to carry the LAN address set above, and the cancelled one an
  // empty listener.
  ASSERT_EQ(transfer->SendNote(kAlice, kBob, "guid-p2p", kNoteAccepted), 1);
  ASSERT_EQ(transfer->SendNote(kAlice, kBob, "guid-p2p", kNoteCancelledFromUi), 1);
  ASSERT_TRUE(peers.loop.RunUntil([&] { return peers.bob_saw.notes.size() == 2 && peers.alice->outstanding_requests() == 0; }));
  EXPECT_EQ(peers.bob_saw.notes[0].type, kNoteAccepted);
  EXPECT_EQ(peers.bob_saw.notes[0].listener, talk_base::SocketAddress(kLoopback, 4321));
  EXPECT_EQ(peers.bob_saw.notes[1].type, kNoteCancelledFromUi);
  EXPECT_TRUE(peers.bob_saw.notes[1].listener.IsEmpty());
  EXPECT_EQ(peers.rendezvous.CountOf(p2p::kPeerAddressQueryId), 1) << "no second query";

  // A folder item names its path inside the folder, as peers write it, and its folder.
  auto folder = Transfer(&engine, peers.road, events, "guid-folder", "/home/a/Docs/");
  // With root "/home/a/Docs/", the item "/home/a/Docs/sub/x.txt" is offered as "sub\x.txt": the
  // root is cut off and the slash written as a backslash.
  folder->set_folder_root("/home/a/Docs/");
  auto item = Transfer(&engine, peers.road, events, "guid-item", "/home/a/Docs/sub/x.txt");
  item->SetParent(folder);
  ASSERT_EQ(item->SendFileInfo(kOfferFolderItem), 1);
  ASSERT_TRUE(peers.loop.RunUntil([&] { return peers.bob_saw.offers.size() == 2 && peers.alice->outstanding_requests() == 0; }));
  EXPECT_EQ(peers.bob_saw.offers[1].name, u"sub\\x.txt");
  EXPECT_EQ(peers.bob_saw.offers[1].folder_guid, "guid-folder");
  EXPECT_EQ(peers.bob_saw.offers[1].kind, kOfferFolderItem);

  EXPECT_TRUE(events->Taken().empty()) << "nothing failed";
  EXPECT_TRUE(transfer->trylan());
  // A note that came through the engine is accepted; by datagram, only one from Bob's local
  // address is, and another port on loopback is refused.
  EXPECT_TRUE(transfer->NoteSourceAcceptable(std::nullopt)) << "through the engine: the server vouched";
  EXPECT_TRUE(transfer->NoteSourceAcceptable(peers.bob->local_address()));
  EXPECT_FALSE(transfer->NoteSourceAcceptable(talk_base::SocketAddress(kLoopback, 1)));
  // A count of 1 means only the test still holds the transfer.
  EXPECT_EQ(transfer.use_count(), 1) << "no datagram under way holds it any more";
}

TEST(TFileMsg, FallsBackToTheEngineWhenThePeerIsSilentOrHasNoAddress) {
  test_support::FakeTransferServer server;
  server.RelayFileOffers();
  server.RelayCommand(700420, 28, false, false);
  Link alice(server, kAlice), bob(server, kBob);
  ASSERT_TRUE(alice.WaitLoggedIn());
  ASSERT_TRUE(bob.WaitLoggedIn());
  // Alice's real link is given, so the 0 is never read.
  TestRoad engine(0, &alice.thread);

  test_support::FakeRendezvousServer rendezvous;
  Loop loop;
  auto alice_sessions = Manager(loop, kAlice, rendezvous);
  auto bob_sessions = Manager(loop, kBob, rendezvous);  // its datagrams go unanswered: no receiver
  ASSERT_TRUE(loop.RunUntil([&] { return !bob_sessions->public_address().IsEmpty() && !alice_sessions->public_address().IsEmpty(); }));
  auto road = std::make_shared<PeerRoad>(alice_sessions.get(), &loop.queue);
  auto events = std::make_shared<RecordedEvents>();

  // Bob's address is known and he stays silent: the offer is repeated out, then goes by the server.
  alice_sessions->AddClient(kBob, bob_sessions->local_address());
  auto silent = Transfer(&engine, road, events, "guid-silent", "/tmp/a.txt");
  ASSERT_EQ(silent->SendFileInfo(kOfferFile), 1);
  // RunDue sends the offer datagram; RepeatOut then steps the clock 20 seconds so its repeats run
  // out and the offer falls back to the server.
  loop.RunDue();
  loop.RepeatOut();
  ASSERT_TRUE(bob.WaitFor([&] { return bob.offers.size() == 1; }));
  auto offer = ParseFileOffer(bob.offers[0]);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->guid, "guid-silent");
  EXPECT_EQ(offer->name, u"a.txt");
  EXPECT_EQ(alice_sessions->FindClient(kBob), nullptr) << "forgotten, so the next offer asks again";
  EXPECT_FALSE(silent->trylan());

  // From now on this transfer's notes go by the server, 57 bytes without the address.
  silent->set_lan_address(talk_base::SocketAddress(kLoopback, 4321));
  // Sent after the fallback, so this note takes the server even with a LAN address set.
  ASSERT_EQ(silent->SendNote(kAlice, kBob, "guid-silent", kNoteAccepted), 1);
  ASSERT_TRUE(bob.WaitFor([&] { return bob.notes.size() == 1; }));
  EXPECT_EQ(bob.notes[0], std::to_string(kAlice) + " guid-silent 3");
  // The note as the server received it, found by its packet id.
  const auto note = server.server().WaitForPacket(700420);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->body().size(), kTransferNoteSize);

  // No one knows an address for Bob: the query goes unanswered and the offer takes the server.
  rendezvous.DropNext(100);
  auto unknown = Transfer(&engine, road, events, "guid-unknown", "/tmp/b.txt");
  ASSERT_EQ(unknown->SendFileInfo(kOfferFile), 1);
  loop.RunDue();
  loop.RepeatOut();
  ASSERT_TRUE(bob.WaitFor([&] { return bob.offers.size() == 2; }));
  EXPECT_EQ(ParseFileOffer(bob.offers[1])->guid, "guid-unknown");
  // 700410 is the offer's id on the server, seen once for each of the two offers.
  EXPECT_EQ(server.server().CountOf(700410), 2) << "each offer went by the server once";
  EXPECT_TRUE(events->Taken().empty());
  // Once detached, no pending datagram holds either transfer.
  road->Detach();
  EXPECT_EQ(silent.use_count(), 1);
  EXPECT_EQ(unknown.use_count(), 1);
}

TEST(TFileMsg, AnOfferToSomeoneOfflineComesBackAsTheServersNotice) {
  test_support::FakeTransferServer server;
  server.RelayFileOffers();
  Link alice(server, kAlice);
  ASSERT_TRUE(alice.WaitLoggedIn());
  TestRoad engine(0, &alice.thread);
  // No peer road and no events: the offer goes straight to the engine.
  auto transfer = Transfer(&engine, nullptr, nullptr, "guid-offline", "/tmp/a.txt");
  ASSERT_EQ(transfer->SendFileInfo(kOfferFile), 1);
  ASSERT_TRUE(alice.WaitFor([&] { return alice.notices.size() == 1; }));
  // The notice is compared byte for byte, led by the offer's id 700410 and holding Bob's id.
  EXPECT_EQ(alice.notices[0], test_support::PacketBytes().U32(700410).U32(2).U64(kBob).U32(0).Take());
  EXPECT_EQ(server.server().CountOf(700410), 1);
}

TEST(TFileMsg, WithoutALinkTheTransferFailsCleanly) {
  auto events = std::make_shared<RecordedEvents>();
  // State 2 is not open, so nothing is sent and the transfer stays new with no event.
  TestRoad closed(2);
  auto transfer = Transfer(&closed, nullptr, events, "guid-closed", "/tmp/a.txt");
  EXPECT_EQ(transfer->SendFileInfo(kOfferFile), 0) << "the engine is not open";
  EXPECT_EQ(transfer->SendNote(kAlice, kBob, "guid-closed", kNoteSenderCancelled), 0);
  EXPECT_EQ(transfer->status(), kStatusNew);
  EXPECT_TRUE(events->Taken().empty());

  // Open, but the link is gone by the time the packet is handed over.
  TestRoad vanished(3);
  auto folder = Transfer(&vanished, nullptr, events, "guid-folder", "/tmp/dir");
  folder->set_is_folder(true);
  auto item = Transfer(&vanished, nullptr, events, "guid-item", "/tmp/dir/a.txt");
  item->SetParent(folder);
  item->set_folder_member(true);
  item->set_islan(true);
  // SendFileInfo still returns 1; the failure shows in the statuses and events, parent's
  // completion first, both with code 10.
  ASSERT_EQ(item->SendFileInfo(kOfferFolderItem), 1);
  EXPECT_EQ(item->status(), kStatusFailed);
  EXPECT_EQ(folder->status(), kStatusFailed);
  EXPECT_EQ(events->Taken(), (std::vector<std::string>{"guid-folder complete 10", "guid-item complete 10"}));

  // A second failure posts nothing more.
  ASSERT_EQ(item->SendFileInfo(kOfferFolderItem), 1);
  EXPECT_TRUE(events->Taken().empty());
}

TEST(TFileMsg, DetachingTheRoadSendsWhatWaitsThroughTheEngine) {
  test_support::FakeRendezvousServer rendezvous;
  Loop loop;
  auto sessions = Manager(loop, kAlice, rendezvous);
  ASSERT_TRUE(loop.RunUntil([&] { return !sessions->public_address().IsEmpty(); }));
  auto road = std::make_shared<PeerRoad>(sessions.get(), &loop.queue);
  TestRoad engine(3);
  auto events = std::make_shared<RecordedEvents>();
  // The address query goes unanswered, so the first offer waits for it.
  rendezvous.DropNext(100);
  auto waiting = Transfer(&engine, road, events, "guid-waiting", "/tmp/a.txt");
  ASSERT_EQ(waiting->SendFileInfo(kOfferFile), 1);
  loop.RunDue();  // the address query is out; the offer waits for its answer
  auto queued = Transfer(&engine, road, events, "guid-queued", "/tmp/b.txt");
  ASSERT_EQ(queued->SendFileInfo(kOfferFile), 1);  // still in the queue
  // Detaching hands both waiting offers to the engine, which has no link, so each fails with code
  // 10 in order.
  road->Detach();
  loop.RunDue();
  sessions.reset();
  EXPECT_EQ(events->Taken(), (std::vector<std::string>{"guid-waiting complete 10", "guid-queued complete 10"}))
      << "both went to the engine, which had no link";
  road.reset();
  EXPECT_EQ(waiting.use_count(), 1);
  EXPECT_EQ(queued.use_count(), 1);
}

TEST(TFileMsg, ReportsFollowTheFolderRules) {
  auto events = std::make_shared<RecordedEvents>();
  TestRoad engine(3);
  auto folder = Transfer(&engine, nullptr, events, "guid-folder", "/tmp/dir");
  auto item = Transfer(&engine, nullptr, events, "guid-item", "/tmp/dir/a.txt");
  item->SetParent(folder);
  item->set_folder_member(true);
  // A relay folder member reports nothing itself: connect, progress and notice are all silent.
  item->PostConnect(0);
  item->PostProgress(10, 5, 0);
  item->PostNotice(kNoticeSentOnline);
  EXPECT_TRUE(events->Taken().empty()) << "a relay folder item reports through its parent";
  item->set_islan(true);
  item->PostConnect(0);
  item->PostProgress(10, 5, 0);
  // As a LAN item, connect stays silent but progress is recorded as offset_low 10, speed 5.
  EXPECT_EQ(events->Taken(), std::vector<std::string>{"progress 10 5"}) << "a LAN item reports progress, never connect";

  // Fails the folder without an event; the second NotifyParent adds nothing, as the parent is
  // already failed.
  item->NotifyParent(kNoticeParentOnly);
  EXPECT_EQ(folder->status(), kStatusFailed);
  EXPECT_TRUE(events->Taken().empty()) << "99 fails the parent without a notice";
  item->NotifyParent(kNoticeNetworkError);
  EXPECT_TRUE(events->Taken().empty()) << "a parent fails once";

  struct Case {
    std::uint32_t now, earlier;
    std::uint64_t bytes;
    double speed;
  };
  // Zero elapsed expects 5000 for 5 bytes, as if one millisecond had passed; 4096 bytes over 1000
  // ms gives 4096; now 5 after 0xFFFFFFFB wraps to 10 ms, so 10 bytes give 1000.
  const Case cases[] = {{1000, 1000, 5, 5000}, {2000, 1000, 4096, 4096}, {5, 0xFFFFFFFBu, 10, 1000}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(TFileMsg::ComputeSpeed(c.now, c.earlier, c.bytes), c.speed) << c.now;

  int called = 0;
  // Of two listeners for "complete" only the first runs, so called is 1; a name with none makes
  // FireEvent return false.
  folder->AddListener("complete", [&](const std::string& name) { called += name == "complete" ? 1 : 100; });
  folder->AddListener("complete", [&](const std::string&) { called += 1000; });
  EXPECT_TRUE(folder->FireEvent("complete"));
  EXPECT_FALSE(folder->FireEvent("progress"));
  EXPECT_EQ(called, 1) << "the first listener of the name";
}

namespace {

// Time that passes only when the watcher sleeps.
class ManualClock : public TransferClock {
 public:
  std::uint32_t NowMs() override { return now_ms_.load(); }
  // Fixed seconds; only the millisecond clock moves.
  std::uint64_t NowSeconds() override { return 1700000000; }
  // Each sleep moves the clock by ms at once, so the watcher's waits pass instantly; yield gives
  // other threads a turn.
  void SleepMs(std::uint32_t ms) override {
    now_ms_.fetch_add(ms);
    std::this_thread::yield();
  }

 private:
  // Atomic, as the watcher's thread moves it while others may read it.
  std::atomic<std::uint32_t> now_ms_{50000};
};

// Also reads the records as a completion is told, as a listener of it may.
class CompletionReadsRecords : public RecordedEvents {
 public:
  // Counts the kept records when a completion is told; stored atomically because Complete may run
  // on the watcher's thread.
  explicit CompletionReadsRecords(FileRecordLibrary& records) : records_(records) {}
  void Complete(const std::shared_ptr<TFileMsg>& t, int code) override {
    std::vector<FileRecord> kept;
    records_.GetFileListFromDB(0, 0, false, &kept);
    kept_at_complete_.store(kept.size());
    RecordedEvents::Complete(t, code);
  }
  std::size_t kept_at_complete() const { return kept_at_complete_.load(); }

 private:
  FileRecordLibrary& records_;
  std::atomic<std::size_t> kept_at_complete_{0};
};

}  // namespace

TEST(TFileMsg, FolderWatcherReportsProgressThenCompletionOnce) {
  test_support::TempDir dir;
  FileRecordLibrary library(dir.path());
  ASSERT_EQ(library.SetUserID(kAlice), 1);
  TestRoad engine(3);
  auto events = std::make_shared<CompletionReadsRecords>(library);
  auto folder = Transfer(&engine, nullptr, events, "guid-folder", "/tmp/dir/", std::make_shared<ManualClock>(), &library);
  folder->set_folder_root("/tmp/dir/");
  folder->set_is_folder(true);
  folder->set_islan(true);
  // 10 bytes in two files, 4 of them counted before the watcher starts.
  folder->set_folder_total_size(10);
  folder->set_file_count(2);
  folder->AddLanFolderBytes(4);
  ASSERT_TRUE(folder->StartFolderWatcher());
  ASSERT_FALSE(folder->StartFolderWatcher()) << "one watcher";

  std::vector<std::string> seen;
  // Drains Taken into seen on each poll, keeping earlier events, since Taken empties the list.
  auto saw = [&](const std::string& event) {
    for (auto& e : events->Taken()) seen.push_back(std::move(e));
    return std::find(seen.begin(), seen.end(), event) != seen.end();
  };
  ASSERT_TRUE(test_support::WaitUntil([&] { return saw("progress 4 4"); }, test_support::PollStep()))
      << "a second of its clock after the start: 4 bytes in one second";
  folder->AddFileDone();
  folder->AddFileDone();
  // Two files done and 4 + 6 = 10 bytes reach the total, so the watcher completes the folder.
  folder->AddLanFolderBytes(6);
  ASSERT_TRUE(test_support::WaitUntil([&] { return saw("release"); }, test_support::PollStep()));
  ASSERT_GE(seen.size(), 3u);
  // Completion is told once with code 1, just before the release.
  EXPECT_EQ(seen[seen.size() - 2], "guid-folder complete 1");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "guid-folder complete 1"), 1);
  EXPECT_EQ(folder->status(), kStatusComplete);
  EXPECT_EQ(events->kept_at_complete(), 1u) << "the folder is kept before its completion is told";
  std::vector<FileRecord> records;
  ASSERT_EQ(library.GetFileListFromDB(0, 0, false, &records), 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].full_path, "/tmp/dir/");
  EXPECT_EQ(records[0].peer_id, kBob);
  EXPECT_EQ(records[0].flag, static_cast<std::uint32_t>(kRecordSent));
}

TEST(TFileMsg, FolderWatcherOfAFailedLanSendReleasesItWithoutANotice) {
  TestRoad engine(3);
  auto events = std::make_shared<RecordedEvents>();
  auto folder = Transfer(&engine, nullptr, events, "guid-folder", "/tmp/dir/", std::make_shared<ManualClock>());
  folder->set_islan(true);
  folder->set_folder_total_size(10);
  ASSERT_TRUE(folder->StartFolderWatcher());
  // The folder fails after its watcher has started; the watcher must release it without a
  // completion event.
  folder->Fail();
  std::vector<std::string> seen;
  ASSERT_TRUE(test_support::WaitUntil([&] {
    for (auto& e : events->Taken()) seen.push_back(std::move(e));
    return !seen.empty() && seen.back() == "release";
  }, test_support::PollStep()));
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& e) { return e.find("complete") != std::string::npos; }), 0);
  // The last owner lets go while the watcher may still be between turns: it ends by itself.
  folder.reset();
}
