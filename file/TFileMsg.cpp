/*
 * The shared base of one transfer, sending or receiving: it keeps the identity, paths and
 * addresses, builds file offers and notes, and sends them either along the peer road or through
 * the engine link. Results leave as events to the context's sink: connect, progress, completion
 * notice and release. For folders, a watcher thread polls the byte count about every 100 ms and
 * reports progress once a second. It finishes the folder when all bytes and files are in and the
 * peer has the folder. The watcher holds only a weak pointer between turns, which is why the
 * destructor may run on the watcher's own thread.
 */
#include "file/TFileMsg.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include "client/OimLinkRoad.h"
#include "client/OimThread.h"
#include "file/PeerRoad.h"
#include "file/tarnbookDB.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"

namespace {

// The link state EngineOpen requires before any offer or note goes out.
constexpr int kLinkLoggedIn = 3;
// OfferName cuts names to this many UTF-16 units, one fewer than kOfferNameChars.
constexpr std::size_t kOfferNameMax = kOfferNameChars - 1;

// Strips every trailing '/' or '\\' but never the first character: "a/b//" gives "a/b", and "/"
// stays "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// The part after the last separator of either kind: "dir/sub/" gives "sub", and a name without
// separators comes back whole.
std::string FilePart(const std::string& path) {
  const std::string trimmed = WithoutTrailingSlash(path);
  const std::size_t cut = trimmed.find_last_of("/\\");
  return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

// The watcher sleeps this long each turn and reports at most once per interval, unless the folder
// is complete.
constexpr std::uint32_t kWatchPollMs = 100;
constexpr std::uint32_t kReportIntervalMs = 1000;

// Used when the context supplies no clock of its own.
class RealClock : public TransferClock {
 public:
  std::uint32_t NowMs() override { return talk_base::ClockMilliseconds(); }
  std::uint64_t NowSeconds() override { return static_cast<std::uint64_t>(std::time(nullptr)); }
  void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

TFileMsg::TFileMsg(bool is_sender, TransferContext context)
    : presence_(context.reaper),
      is_sender_(is_sender),
      context_(std::move(context)),
      clock_(context_.clock != nullptr ? context_.clock : std::make_shared<RealClock>()) {}

// Nothing to do when no watcher was started or it has already been joined.
TFileMsg::~TFileMsg() {
  if (!watcher_.joinable()) return;
  // On the watcher's own thread when its turn held the last reference: it cannot join itself.
  if (watcher_.get_id() == std::this_thread::get_id()) {
    if (reaper() != nullptr) {
      reaper()->Adopt(std::move(watcher_));
    } else {
      watcher_.detach();
    }
  } else {
    watcher_.join();
  }
}

// Returns false when a watcher already runs or the thread cannot be created. It resets the report
// baseline so the first speed counts from now.
bool TFileMsg::StartFolderWatcher() {
  if (watcher_.joinable()) return false;
  last_report_ms_ = clock_->NowMs();
  last_reported_bytes_ = 0;
  try {
    watcher_ = std::thread(&TFileMsg::WatchFolder, weak_from_this());
  } catch (const std::system_error& e) {
    LOG(LS_ERROR) << "file: folder watcher not started: " << e.what();
    return false;
  }
  return true;
}

// Each turn takes a strong reference only for its own length. The watcher ends once the object is
// gone or a turn returns false.
void TFileMsg::WatchFolder(std::weak_ptr<TFileMsg> weak) {
  for (;;) {
    std::shared_ptr<TFileMsg> self = weak.lock();
    if (self == nullptr || !self->WatchFolderTurn()) return;
  }
}

// The time is read before the sleep. A LAN folder counts lan_folder_bytes_, and a relayed one
// counts offset().
bool TFileMsg::WatchFolderTurn() {
  const std::uint32_t now = clock_->NowMs();
  // A failed LAN sender still posts its release here, and every failed transfer ends the watcher.
  if (status() == kStatusFailed) {
    if (islan() && is_sender_) {
      LOG(LS_INFO) << "endsend";
      PostRelease(false);
    }
    return false;
  }
  clock_->SleepMs(kWatchPollMs);
  const std::uint64_t bytes = islan() ? lan_folder_bytes_.load() : offset();
  const std::uint64_t total = folder_total_size();
  if (!is_sender_ && !islan() && bytes > 0) OnFolderBytesArrived();
  // Example: 400 ms since the last report with bytes below total returns at once, and
  // last_report_ms_ stays put so the next turn measures from the same point.
  if (now - last_report_ms_ < kReportIntervalMs && bytes != total) return true;
  // The speed covers only the bytes since the last report, over the time since last_report_ms_.
  const double speed = ComputeSpeed(now, last_report_ms_, bytes - last_reported_bytes_);
  last_reported_bytes_ = bytes;
  // No new bytes give a speed of zero, and then no progress is posted.
  if (speed != 0) PostProgress(bytes, speed, files_done());
  // Completion needs equal byte counts, every file done and PeerHasFolder. For a LAN sender, that
  // means the receiver's wait is over.
  if (bytes == total && file_count() == files_done() && PeerHasFolder()) {
    if (!CompleteUnlessFailed()) return true;  // stopped meanwhile: the next turn ends it
    const std::uint64_t peer = is_sender_ ? receiver_id_ : sender_id_;
    // A failed record save is only logged, and completion still goes ahead.
    if (records().SaveFilePathDB(total, folder_root(), guid_, peer, clock_->NowSeconds(),
                                 is_sender_ ? kRecordSent : kRecordReceivedOnline) == 0) {
      LOG(LS_ERROR) << "file: SaveSendFolderPathDB failed, guid = " << guid_;
    }
    OnFolderStored();
    clock_->SleepMs(kWatchPollMs);
    PostNotice(is_sender_ ? kNoticeSentOnline : kNoticeReceived);
    LOG(LS_INFO) << "endsend";
    PostRelease(false);
    LOG(LS_INFO) << "file: " << (is_sender_ ? "send" : "recv") << " folder complete, elsp " << (now - last_report_ms_) << "ms";
    return false;
  }
  last_report_ms_ = now;
  return true;
}

FileRecordLibrary& TFileMsg::records() const {
  return context_.records != nullptr ? *context_.records : tarnbookDB::Library();
}

void TFileMsg::SetIdentity(std::uint64_t sender_id, std::uint64_t receiver_id, std::string guid) {
  sender_id_ = sender_id;
  receiver_id_ = receiver_id;
  guid_ = std::move(guid);
}

// path_, folder_root_ and the addresses are read and written under mutex_ and returned by copy,
// since several threads touch them.
std::string TFileMsg::path() const {
  std::scoped_lock guard(mutex_);
  return path_;
}

void TFileMsg::set_path(std::string path) {
  std::scoped_lock guard(mutex_);
  path_ = std::move(path);
}

std::string TFileMsg::folder_root() const {
  std::scoped_lock guard(mutex_);
  return folder_root_;
}

void TFileMsg::set_folder_root(std::string root) {
  std::scoped_lock guard(mutex_);
  folder_root_ = std::move(root);
}

talk_base::SocketAddress TFileMsg::lan_address() const {
  std::scoped_lock guard(mutex_);
  return lan_address_;
}

void TFileMsg::set_lan_address(const talk_base::SocketAddress& address) {
  std::scoped_lock guard(mutex_);
  lan_address_ = address;
}

void TFileMsg::SetPeerDatagramAddress(const talk_base::SocketAddress& address) {
  std::scoped_lock guard(mutex_);
  peer_datagram_address_ = address;
}

// A note with no source is always accepted. One with a source must match the recorded datagram
// address, so an empty address rejects every sourced note.
bool TFileMsg::NoteSourceAcceptable(const std::optional<talk_base::SocketAddress>& from) const {
  if (!from) return true;
  std::scoped_lock guard(mutex_);
  return !peer_datagram_address_.IsEmpty() && peer_datagram_address_ == *from;
}

bool TFileMsg::EngineOpen() const {
  return context_.link != nullptr && context_.link->TransferLinkState() == kLinkLoggedIn;
}

// Example: root "/home/u/pics/" and path "/home/u/pics/a/b.jpg" give "a\\b.jpg". A path not below
// the root falls back to its last part.
std::u16string TFileMsg::OfferName(std::uint32_t kind) const {
  const std::string full = path();
  std::string name;
  if (kind == kOfferFolderItem && parent_ != nullptr) {
    const std::string root = WithoutTrailingSlash(parent_->folder_root());
    name = full.size() > root.size() + 1 && full.compare(0, root.size(), root) == 0 && full[root.size()] == '/'
               ? full.substr(root.size() + 1)
               : FilePart(full);
    std::replace(name.begin(), name.end(), '/', '\\');  // a folder item's path as peers write it
  } else {
    name = FilePart(full);
  }
  std::u16string wide = talk_base::Utf8ToUtf16(name);
  if (wide.size() > kOfferNameMax) wide.resize(kOfferNameMax);
  return wide;
}

// Returns 0 when the engine is closed or the offer cannot be built. Only a folder offer carries a
// file count, and both roads get the same record.
int TFileMsg::SendFileInfo(std::uint32_t kind) {
  if (!EngineOpen()) {
    LOG(LS_WARNING) << "file: send autofileSendFileStruct, guid is " << guid_;
    return 0;
  }
  FILE_SEND_FILE_REQ offer;
  offer.sender_id = sender_id_;
  offer.receiver_id = receiver_id_;
  offer.kind = kind;
  offer.size = size();
  offer.file_count = kind == kOfferFolder ? file_count() : 0;
  if (kind == kOfferFolderItem && parent_ != nullptr) offer.folder_guid = parent_->guid();
  offer.name = OfferName(kind);
  offer.guid = guid_;
  std::vector<std::uint8_t> record = BuildFileOffer(offer);
  if (record.empty()) {
    LOG(LS_ERROR) << "file: offer not built, guid is " << guid_;
    return 0;
  }
  Send(kFileOfferDatagram, receiver_id_, record, record);
  return 1;
}

int TFileMsg::SendNote(std::uint64_t sender_id, std::uint64_t receiver_id, const std::string& guid,
                       std::uint32_t type) {
  if (!EngineOpen()) {
    LOG(LS_WARNING) << "file: send note, net fail, guid is " << guid;
    return 0;
  }
  // Only an accepting note carries this side's LAN address; every other type sends an empty one.
  TransferNote note{sender_id, receiver_id, guid, type, type == kNoteAccepted ? lan_address() : talk_base::SocketAddress()};
  std::vector<std::uint8_t> peer_record = BuildTransferNote(note, true);
  std::vector<std::uint8_t> engine_record = BuildTransferNote(note, false);
  // Only the engine record's build is checked before sending.
  if (engine_record.empty()) {
    LOG(LS_ERROR) << "file: note not built, guid is " << guid;
    return 0;
  }
  Send(kTransferNoteDatagram, receiver_id, std::move(peer_record), engine_record);
  return 1;
}

// With trylan and a peer road, the wrapped peer record goes that way. Otherwise the engine record
// is posted, and a failed post counts as a network failure.
void TFileMsg::Send(std::uint32_t id, std::uint64_t peer_id, std::vector<std::uint8_t> p2p_record,
                    std::span<const std::uint8_t> engine_record) {
  if (trylan() && context_.peers != nullptr) {
    context_.peers->Send(shared_from_this(), peer_id, WrapDatagram(id, p2p_record));
    return;
  }
  if (id == kFileOfferDatagram) LOG(LS_INFO) << "file: send fileinfo via transfer_server id= " << id;
  if (!PostToEngine(id, engine_record)) OnEngineUnreachable();
}

void TFileMsg::DeliverThroughEngine(std::uint32_t id, std::span<const std::uint8_t> record) {
  bool post = true;
  if (id == kFileOfferDatagram) {
    // exchange returns the earlier value, so only the first offer that arrives while trylan is set
    // gets posted; later ones are dropped.
    post = trylan_.exchange(false);  // an offer goes through the engine once
  } else {
    record = record.first(std::min(record.size(), kTransferNoteSize));  // the engine's note has no address
    // Clearing trylan_ sends every later message of this transfer through the engine.
    trylan_.store(false);
  }
  if (post && !PostToEngine(id, record)) OnEngineUnreachable();
}

// False when there is no link or WithTransferLink refuses. Offers go to PostFileNote and every
// other id to PostPictureNote.
bool TFileMsg::PostToEngine(std::uint32_t id, std::span<const std::uint8_t> record) {
  if (context_.link == nullptr) return false;
  // Only posts inside: the link's thread copies the record before the call returns.
  return context_.link->WithTransferLink([id, record](OimThread& link) {
    if (id == kFileOfferDatagram) {
      link.PostFileNote(record);
    } else {
      link.PostPictureNote(record);
    }
  });
}

void TFileMsg::OnEngineUnreachable() {
  LOG(LS_ERROR) << "file: OnMessage, net fail and return";
  // Fail() lets only the first failure notify the parent and post the notice.
  if (!Fail()) return;
  NotifyParent(kNoticeNetworkError);
  PostNotice(kNoticeNetworkError);
}

void TFileMsg::PostConnect(std::uint32_t word) {
  // Folder members stay silent; their folder reports for them.
  if (folder_member() || context_.events == nullptr) return;
  context_.events->Connect(shared_from_this(), word);
}

void TFileMsg::PostProgress(std::uint64_t offset, double speed, std::uint32_t count) {
  if ((folder_member() && !islan()) || context_.events == nullptr) return;
  TransferProgress progress;
  // Example: 5 GiB, which is 0x140000000, gives a high half of 1 and a low half of 0x40000000.
  progress.offset_high = static_cast<std::uint32_t>(offset >> 32);
  progress.offset_low = static_cast<std::uint32_t>(offset);
  progress.speed = speed;
  progress.count = count;
  context_.events->Progress(shared_from_this(), progress);
}

void TFileMsg::PostNotice(int code) {
  if (folder_member() && !islan()) return;
  // Codes above kNoticeOfflineUploaded are logged as errors, and the rest as success.
  if (code > kNoticeOfflineUploaded) {
    LOG(LS_ERROR) << "file: [" << (is_sender_ ? sender_id_ : receiver_id_) << "] senderr, error no " << code
                  << " guid is " << guid_;
  } else {
    LOG(LS_INFO) << "file: send.recv succ, errNo is " << code << " guid is " << guid_;
  }
  if (context_.events != nullptr) context_.events->Complete(shared_from_this(), code);
}

void TFileMsg::PostRelease(bool refused) {
  if (context_.events != nullptr) context_.events->Release(shared_from_this(), refused);
}

// The parent is told only when its own Fail() succeeds. kNoticeParentOnly fails the parent without
// posting a notice.
void TFileMsg::NotifyParent(int code) {
  if (parent_ == nullptr || !parent_->Fail()) return;
  if (code != kNoticeParentOnly) parent_->PostNotice(code);
}

// Example: 300 bytes in 0 ms counts as 1 ms, giving 300000 bytes/s. For a wrapped clock, now 5 and
// earlier 0xFFFFFFF0 give 21 ms.
double TFileMsg::ComputeSpeed(std::uint32_t now_ms, std::uint32_t earlier_ms, std::uint64_t bytes) {
  std::uint32_t elapsed = now_ms - earlier_ms;  // unsigned: a wrapped clock still counts forward
  if (elapsed == 0) elapsed = 1;
  return static_cast<double>(bytes) / (elapsed / 1000.0);
}

void TFileMsg::AddListener(const std::string& event, std::function<void(const std::string&)> listener) {
  std::scoped_lock guard(mutex_);
  listeners_.push_back({event, std::move(listener)});
}

// Only the first listener registered for the event runs. It is copied under the lock and called
// after it is released, so a listener may call AddListener or the locked accessors.
bool TFileMsg::FireEvent(const std::string& event) {
  std::function<void(const std::string&)> call;
  {
    std::scoped_lock guard(mutex_);
    for (const Listener& l : listeners_) {
      if (l.event == event) {
        call = l.call;
        break;
      }
    }
  }
  if (!call) return false;
  call(event);
  return true;
}
