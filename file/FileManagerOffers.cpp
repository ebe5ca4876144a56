// Routing what comes from peers and through the IM engine: offers become receives or are
// refused, notes reach the transfer they name, and the engine's peer-offline notices.
#include "file/FileManager.h"

#include <ctime>

#include "client/OimThread.h"
#include "file/FileManagerShared.h"
#include "file/tarnbookDB.h"
#include "file/wire_names.h"
#include "platform/relative_path.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/wire/little_endian.h"

namespace {

// The result value a file notice must carry for OnFileNotice to treat it as a peer-offline notice;
// any other result is dropped.
constexpr std::uint32_t kPeerOfflineResult = 2;
// OnFileNotice ignores shorter notices and never reads bytes past the twentieth.
constexpr std::size_t kFileNoticeSize = 20;  // u32 command, u32 result, u64 id, u32 sub-type

}  // namespace

// Only logs; the caller still refuses or skips the offer itself.
void file_manager::LogNameRefused(const std::string& guid, std::uint64_t sender_id) {
  LOG(LS_WARNING) << "file: offered name refused, guid " << guid << ", sender " << sender_id;
}

// Wires the IM link's three signals to this manager; offers and picture notes taken from it go on
// with no peer address, so their from is empty downstream.
void FileManager::ConnectLink(OimThread& link) {
  link.SignalFileOffer.Connect(this, &FileManager::OnLinkOffer);
  link.SignalFileNotice.Connect(this, &FileManager::OnFileNotice);
  link.SignalPictureNote.Connect(this, &FileManager::OnLinkPictureNote);
}

// The int argument is unused. A record ParseFileOffer rejects is dropped with no refusal sent
// back, since there is no parsed offer to address one to.
void FileManager::OnLinkOffer(std::span<const std::uint8_t> record, int) {
  const auto offer = ParseFileOffer(record);
  if (!offer) {
    LOG(LS_WARNING) << "file: offer from the server refused";
    return;
  }
  OnOfferFromServer(*offer, std::nullopt);
}

// The note is addressed to this user, so OnTransferNote's receiver check always passes; the type
// is taken as given, and types OnTransferNote does not know do nothing.
void FileManager::OnLinkPictureNote(std::uint64_t sender, std::string guid, int type) {
  TransferNote note;
  note.sender_id = sender;
  note.receiver_id = user_id();
  note.guid = std::move(guid);
  note.type = static_cast<std::uint32_t>(type);
  OnTransferNote(note, std::nullopt);
}

// Little-endian layout: bytes 0-3 command, 4-7 result, 8-15 id, 16-19 sub-type. Only an
// offer-datagram command with result 2 and sub-type 0 or 1 is posted as kMsgPeerOffline with its
// command, result and id; sub-type 2, for example, is dropped.
void FileManager::OnFileNotice(std::span<const std::uint8_t> notice) {
  if (notice.size() < kFileNoticeSize) return;
  const auto command = static_cast<std::uint32_t>(packet::LoadLittleAt(notice, 0, 4));
  const auto result = static_cast<std::uint32_t>(packet::LoadLittleAt(notice, 4, 4));
  const std::uint64_t id = packet::LoadLittleAt(notice, 8, 8);
  const auto sub_type = static_cast<std::uint32_t>(packet::LoadLittleAt(notice, 16, 4));
  if (command != kFileOfferDatagram || result != kPeerOfflineResult || sub_type > 1) return;
  auto e = std::make_unique<FileEvent>();
  e->command = command;
  e->code = static_cast<int>(result);
  e->notice_id = id;
  Post(file_manager::kMsgPeerOffline, std::move(e));
}

// The name is the raw offered one converted from UTF-16. Callers that pass the name check
// overwrite it with the checked name before posting. The time is the current wall-clock seconds,
// and is_folder is 1 only for a folder offer.
FileComeRecord FileManager::ComeRecord(const FILE_SEND_FILE_REQ& offer) const {
  FileComeRecord come;
  come.sender_id = offer.sender_id;
  come.guid = offer.guid;
  come.name = talk_base::Utf16ToUtf8(offer.name);
  come.size = offer.size;
  come.time_s = static_cast<std::uint64_t>(std::time(nullptr));
  come.is_folder = offer.kind == kOfferFolder ? 1 : 0;
  come.file_count = offer.file_count;
  return come;
}

// Builds a receive object only to send a kNoteReceiverRefused note. Without a peer address the
// context's peers are cleared and LAN is not tried; with one, the note is aimed at that datagram
// address.
void FileManager::RefuseOffer(const FILE_SEND_FILE_REQ& offer, const std::optional<talk_base::SocketAddress>& from) {
  TransferContext context = Context();
  if (!from) context.peers = nullptr;
  auto refusal = std::make_shared<RecvFileObj>(context, config_.servers);
  refusal->SetIdentity(offer.sender_id, user_id(), offer.guid);
  refusal->set_trylan(from.has_value());
  if (from) refusal->SetPeerDatagramAddress(*from);
  refusal->SendNote(user_id(), offer.sender_id, offer.guid, kNoteReceiverRefused);
}

// Checks run in order. A wrong receiver or a blacklisted sender is dropped silently, and
// offline-stopped or offline-refused kinds only post an event. Next the name is checked and
// refused on failure. Offline-stored offers are recorded and posted, and the rest become online
// receives.
void FileManager::OnOfferFromServer(const FILE_SEND_FILE_REQ& offer, std::optional<talk_base::SocketAddress> from) {
  LOG(LS_INFO) << "file: [" << offer.receiver_id << "<-" << offer.sender_id << "] recv_fileinfo, exID= " << offer.kind
               << "," << offer.guid;
  if (offer.receiver_id != user_id()) {
    LOG(LS_WARNING) << "file: offer for another user dropped, guid " << offer.guid;
    return;
  }
  if (Blacklisted(offer.sender_id)) return;
  const FileComeRecord come = ComeRecord(offer);
  // kOfferOfflineStopped posts kMsgOffStop and kOfferOfflineRefused posts kMsgOffNospace. Neither
  // checks the name or makes a receive, so the event carries the unchecked offered name.
  if (offer.kind == kOfferOfflineStopped || offer.kind == kOfferOfflineRefused) {
    auto e = std::make_unique<FileEvent>();
    e->come = come;
    Post(offer.kind == kOfferOfflineStopped ? file_manager::kMsgOffStop : file_manager::kMsgOffNospace, std::move(e));
    return;
  }
  // A name that would leave the folder the user picks is refused with the offer, on every
  // road that makes a receive of it; the receive object checks it again as it takes it.
  std::string name;
  std::shared_ptr<RecvFileObj> folder;
  // A folder item's name is a relative path under its folder, checked by CheckRelativePath; every
  // other offer's name goes through OfferedFileName.
  if (offer.kind == kOfferFolderItem) {
    folder = FindRunningRecv(offer.folder_guid);
    auto checked = platform::CheckRelativePath(talk_base::Utf16ToUtf8(offer.name));
    // An item joins only a folder its own sender is sending.
    if (folder == nullptr || folder->sender_id() != offer.sender_id || !folder->is_folder() || !checked.ok()) {
      LOG(LS_WARNING) << "file: folder item refused, guid " << offer.guid;
      // Refused with no peer address even when the offer came peer to peer, unlike the single-file
      // refusal below.
      RefuseOffer(offer, std::nullopt);
      return;
    }
    name = checked.value();
  } else {
    auto checked = OfferedFileName(std::u16string_view(offer.name));
    if (!checked) {
      file_manager::LogNameRefused(offer.guid, offer.sender_id);
      RefuseOffer(offer, from);
      return;
    }
    name = *checked;
  }
  // A failed record save or map insert is only logged; both events are still posted.
  if (offer.kind == kOfferOfflineStored) {
    // Kept and in the receive map before either event is told: a script that reads the
    // file list on "onlineOffItem", or asks for the download on "onlineOffReady", finds it.
    if (records().SaveFilePathDB(offer.size, name, offer.guid, offer.sender_id, come.time_s,
                                 kRecordOfflineStored) == 0) {
      LOG(LS_WARNING) << "file: SaveFilePathDB failed, guid = " << offer.guid;
    }
    if (MakeRecvObj(offer.guid, name, offer.size, offer.sender_id, kModeOffline, false) == nullptr) {
      LOG(LS_ERROR) << "file: add online-off to map faild, guid " << offer.guid;
    }
    // Each event gets its own copy of the record, with the checked name in place of the offered
    // one.
    auto post = [&](std::uint32_t id) {
      auto e = std::make_unique<FileEvent>();
      e->come = come;
      e->come.name = name;
      Post(id, std::move(e));
    };
    post(file_manager::kMsgOffItem);
    post(file_manager::kMsgOffReady);
    return;
  }
  // Everything another thread may read of it is set before it is in the map.
  const std::uint32_t lan_ipv4 = from.has_value() && folder == nullptr ? from->IPv4Number() : 0;
  // The folder, when found, is passed on. Folder size and count are set only for a folder offer,
  // with the offer's size as the folder total.
  auto recv = MakeRecvObj(offer.guid, name, offer.size, offer.sender_id, kModeOnline, false, folder,
                          [&](RecvFileObj& r) {
                            r.set_status(kStatusTransferring);
                            r.set_is_folder(offer.kind == kOfferFolder);
                            if (offer.kind == kOfferFolder) {
                              r.set_folder_total_size(offer.size);
                              r.set_file_count(offer.file_count);
                            }
                            r.set_islan(lan_ipv4 != 0);
                            r.set_trylan(lan_ipv4 != 0);
                            if (lan_ipv4 != 0) {
                              r.SetPeerDatagramAddress(*from);
                              r.SetLanPeer(lan_ipv4);
                            }
                          });
  if (recv == nullptr) {
    LOG(LS_ERROR) << "file: create recvobj fail, guid= " << offer.guid;
    return;
  }
  // A standalone offer waits for the UI: the event carries the receive object itself.
  if (folder == nullptr) {
    auto e = std::make_unique<FileEvent>();
    e->come = come;
    e->come.name = name;
    e->transfer = recv;
    Post(file_manager::kMsgFileCome, std::move(e));
    return;
  }
  LOG(LS_INFO) << "file: start recv autofile, guid=" << offer.guid;
  // A folder item is received at once under the folder's root. If that target cannot be made, or
  // StartRecvFile returns 0, the item is refused with RefuseRecv(false).
  auto target = FolderItemTarget(folder->folder_root(), name);
  if (!target.ok() || recv->StartRecvFile(target.value(), nullptr) == 0) {
    recv->RefuseRecv(false);
  }
}

// A note acts only when it is addressed to this user and names a transfer whose peer is the note's
// sender. That transfer must also accept the note's source, which is empty for notes from the IM
// link.
void FileManager::OnTransferNote(const TransferNote& note, std::optional<talk_base::SocketAddress> from) {
  if (note.receiver_id != user_id()) return;
  switch (note.type) {
    // Cancels look the receive up with FindRecv; the other cases use the FindRunning lookups.
    case kNoteSenderCancelled:
    case kNoteCancelledFromUi: {
      auto recv = FindRecv(note.guid);
      if (recv != nullptr && recv->sender_id() == note.sender_id && recv->NoteSourceAcceptable(from)) {
        recv->OnSenderCancelled(note.type);
      }
      break;
    }
    case kNoteReceiverRefused:
    case kNoteReceiverFailed: {
      auto send = FindRunningSend(note.guid);
      if (send != nullptr && send->receiver_id() == note.sender_id && send->NoteSourceAcceptable(from)) {
        send->OnPeerStopped(note.type);
      }
      break;
    }
    case kNoteAccepted: {
      auto send = FindRunningSend(note.guid);
      if (send == nullptr || send->receiver_id() != note.sender_id || !send->NoteSourceAcceptable(from)) break;
      // A false MarkAccepted ends here, before any LAN address is set or StartSend is called.
      if (!send->MarkAccepted()) break;
      // Only a note that came peer to peer, from where the offer went, names a listener.
      const bool lan = from.has_value() && !note.listener.IsEmpty();
      if (lan) LOG(LS_INFO) << "server addr :" << note.listener.ToString();
      // Without a listener the LAN address is reset to an empty one rather than left as it was.
      send->set_lan_address(lan ? note.listener : talk_base::SocketAddress());
      send->set_islan(lan);
      send->StartSend();
      break;
    }
    case kNoteTurnedOffline: {
      auto recv = FindRunningRecv(note.guid);
      // Only a running receive is redirected.
      if (recv != nullptr && recv->sender_id() == note.sender_id && recv->NoteSourceAcceptable(from)) recv->OnRedirect();
      break;
    }
    default:
      break;
  }
}
