// What a peer or a server may name a received file, taken down every road a receive
// takes: an online offer through the relay, an offline file the server stored (its offer
// and the list's name alike), an item of a folder by the relay and by the LAN, and a
// chat picture. Each receive runs to its end against a loopback server that takes
// whatever it is sent; the property is that nothing is written outside the folder the
// user chose (for pictures, the user's "Images" folder).
//
// Input: u8 road, u8 flags (bit 0: keep what exists; bits 2-4: picture type), two
// UTF-16LE names each ended by a 0 unit (the offered name or folder name, guid of a
// picture; the folder item's path) and cut to 48 units, then up to 64 bytes of file data.
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "file/FileManager.h"
#include "file/RecvFileObj.h"
#include "file/file_packet.h"
#include "file/tarnbookDB.h"
#include "file/transfer_records.h"
#include "platform/message_loop.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"

namespace fs = std::filesystem;
namespace fp = file_packet;

namespace {

constexpr std::uint64_t kUser = 0x100000077ull;
constexpr std::uint64_t kPeer = 0x200000088ull;
constexpr std::uint32_t kLoopback = 0x7F000001u;
constexpr std::size_t kMaxData = 64;
// Names are cut to this many units, so that two of them together climb at most 32 levels
// ("../" is three units): the folders the receives write in lie deeper in the sandbox
// than that, and a name that climbs out of them still lands where the sandbox is walked.
constexpr std::size_t kMaxNameUnits = 48;
constexpr int kSandboxDepth = 40;

// Time that never waits: the receives' pauses (release, progress) pass at once.
class NoWaitClock : public TransferClock {
 public:
  std::uint32_t NowMs() override {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  }
  std::uint64_t NowSeconds() override { return static_cast<std::uint64_t>(std::time(nullptr)); }
  void SleepMs(std::uint32_t) override { std::this_thread::yield(); }
};

// Takes connections on 127.0.0.1 and reads whatever comes until each one closes; it
// answers nothing (the harness hands the receives their data itself).
class SinkServer {
 public:
  SinkServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(kLoopback);
    socklen_t length = sizeof(at);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  std::uint16_t port() const { return port_; }

 private:
  void Run() {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    std::vector<char> buffer(1 << 16);
    for (;;) {
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      for (std::size_t i = fds.size(); i-- > 1;) {
        if (fds[i].revents == 0) continue;
        if (::recv(fds[i].fd, buffer.data(), buffer.size(), 0) <= 0) {
          ::close(fds[i].fd);
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      if ((fds[0].revents & POLLIN) != 0) {
        const int peer = ::accept(listener_, nullptr, nullptr);
        if (peer >= 0) fds.push_back({peer, POLLIN, 0});
      }
    }
  }
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;  // runs as long as the process
};

// The process's file manager, on a UI thread of its own as the program's is, over a
// sandbox: <deep>/recv is the folder the user chose and <deep>/lib the record library's
// data root, where <deep> is kSandboxDepth folders down in the sandbox.
struct World {
  World() {
    const char* shm = "/dev/shm";
    std::string base = fs::is_directory(shm) ? shm : fs::temp_directory_path().string();
    std::string pattern = base + "/orvane-file-receive-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    top = pattern;
    ::setenv("ORVANE_RUNTIME_DIR", (top + "/runtime").c_str(), 1);
    sandbox = top + "/sandbox";
    std::string deep = sandbox;
    for (int level = 0; level < kSandboxDepth; ++level) deep += "/d";
    recv = deep + "/recv";
    fs::create_directories(recv);
    fs::create_directories(top + "/runtime");
    records = std::make_unique<FileRecordLibrary>(deep + "/lib");
    tarnbookDB::SetLibraryForTesting(records.get());
    records->SetUserID(kUser);
    images = records->GetUserPath(kUser) + "/Images";
    user_folder = records->GetUserPath(kUser);
    fs::create_directories(images);

    FileManagerConfig config;
    const FileServerEndpoint sink{"127.0.0.1", server.port()};
    config.servers = {sink, sink, sink};
    config.user_id = kUser;
    config.clock = std::make_shared<NoWaitClock>();
    config.folder_clear_delay_ms = 0;
    std::promise<FileManager*> made;
    auto ready = made.get_future();
    ui = std::thread([config, &made] {
      FileManager manager(config);
      made.set_value(&manager);
      platform::RunMessageLoop();
    });
    manager = ready.get();
    for (const auto& entry : fs::recursive_directory_iterator(sandbox)) baseline.insert(entry.path().string());
  }

  // Everything in the sandbox lies in the receive folder, in the Images folder, or was
  // there before (a database's side files beside the databases included).
  void CheckNothingOutside() {
    std::error_code error;
    for (fs::recursive_directory_iterator walk(sandbox, error), end; !error && walk != end; walk.increment(error)) {
      const std::string path = walk->path().string();
      if (Inside(path, recv) || Inside(path, images) || baseline.count(path) != 0) continue;
      if (walk->path().parent_path() == user_folder && SideFileOfBaseline(path)) continue;
      std::fprintf(stderr, "written outside the receive folder: %s\n", path.c_str());
      std::abort();
    }
  }
  // Leaves the receive and Images folders empty for the next input.
  void Clear() {
    for (const std::string& folder : {recv, images}) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder, error)) fs::remove_all(entry.path(), error);
    }
  }
  // A receive's own path (its file, or a folder's root) lies in the receive or Images
  // folder: what the walk cannot see, a path that left the sandbox altogether (an
  // absolute name let through), is caught here before anything is made there.
  void CheckPathOf(const RecvFileObj& receive) const {
    const std::string path = receive.path();
    if (path.empty()) return;
    std::string normal = fs::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    auto within = [&](const std::string& folder) { return normal == folder || Inside(normal, folder); };
    if (within(recv) || within(images)) return;
    std::fprintf(stderr, "a receive's path outside the receive folder: %s\n", path.c_str());
    std::abort();
  }
  static bool Inside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
  }
  bool SideFileOfBaseline(const std::string& path) const {
    for (const std::string& kept : baseline) {
      if (path.size() > kept.size() && path.compare(0, kept.size(), kept) == 0) return true;  // -journal, -wal, -shm
    }
    return false;
  }

  SinkServer server;
  std::string top, sandbox, recv, images, user_folder;
  std::unique_ptr<FileRecordLibrary> records;
  std::set<std::string> baseline;
  std::thread ui;                  // runs as long as the process
  FileManager* manager = nullptr;  // lives on ui
  std::uint64_t serial = 0;
};

World* g_world = nullptr;

std::size_t ThreadCount() {
  std::error_code error;
  std::size_t n = 0;
  for (fs::directory_iterator tasks("/proc/self/task", error), end; !error && tasks != end; tasks.increment(error)) ++n;
  return n;
}

// The threads the process keeps; an input's own threads end before the next input, so
// that the leak check libFuzzer makes after each input sees no object half freed.
std::size_t g_lasting_threads = 0;

void WaitForTheInputsThreads() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (ThreadCount() > g_lasting_threads) {
    if (std::chrono::steady_clock::now() > until) {
      g_lasting_threads = ThreadCount();  // one more that lasts: from now on it counts
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

struct Input {
  int road = 0;
  bool keep_existing = false;
  std::uint32_t picture_type = 0;
  std::u16string first, second;
  std::string data;
};

std::u16string TakeName(std::span<const std::uint8_t>& rest) {
  std::u16string name;
  while (rest.size() >= 2) {
    const char16_t unit = static_cast<char16_t>(rest[0] | (rest[1] << 8));
    rest = rest.subspan(2);
    if (unit == 0) break;
    if (name.size() < kMaxNameUnits) name += unit;  // the rest of a long name is read past
  }
  return name;
}

Input Parse(std::span<const std::uint8_t> bytes) {
  Input in;
  if (bytes.size() < 2) return in;
  in.road = bytes[0] % 6;
  in.keep_existing = (bytes[1] & 1) != 0;
  in.picture_type = (bytes[1] >> 2) & 7;
  std::span<const std::uint8_t> rest = bytes.subspan(2);
  in.first = TakeName(rest);
  in.second = TakeName(rest);
  in.data.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(rest.size(), kMaxData)));
  if (in.data.empty()) in.data = "x";
  return in;
}

std::string Guid(std::uint64_t serial, int part) {
  char text[40];
  std::snprintf(text, sizeof(text), "F0000000-0000-0000-%04X-%012llX", part, static_cast<unsigned long long>(serial));
  return text;
}

// The receive's last data packet, with the whole file in it.
void DeliverData(RecvFileObj& recv, const std::string& data, std::uint32_t sequence) {
  std::vector<std::uint8_t> frame(fp::kBufferSize);
  std::size_t length = 0;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  if (fp::WriteData({1, sequence}, bytes, frame, &length) != 0) return;
  recv.OnPacket(fp::kData, std::span(frame.data(), length));
}

FILE_SEND_FILE_REQ Offer(std::uint32_t kind, const std::string& guid, std::u16string name, std::uint64_t size) {
  FILE_SEND_FILE_REQ offer;
  offer.sender_id = kPeer;
  offer.receiver_id = kUser;
  offer.kind = kind;
  offer.name = std::move(name);
  offer.guid = guid;
  offer.size = size;
  offer.file_count = 1;
  return offer;
}

// Every road's receive object ends up here, so the harness can wait for them to go.
std::vector<std::weak_ptr<RecvFileObj>> g_made;

std::shared_ptr<RecvFileObj> Running(const std::string& guid) {
  auto recv = g_world->manager->FindRunningRecv(guid);
  if (recv != nullptr) g_made.push_back(recv);
  return recv;
}

// Every receive of the input still there, once its data is in and before it is stopped.
void CheckThePathsOfTheReceives() {
  for (const auto& made : g_made) {
    if (auto recv = made.lock()) g_world->CheckPathOf(*recv);
  }
}

void OnlineRoad(const Input& in, std::uint64_t serial) {
  const std::string guid = Guid(serial, 1);
  g_world->manager->OnOfferFromServer(Offer(kOfferFile, guid, in.first, in.data.size()), std::nullopt);
  auto recv = Running(guid);
  if (recv == nullptr) return;
  const bool started = recv->StartRecvFile(g_world->recv + "/", nullptr) == 1;
  CheckThePathsOfTheReceives();  // a start that failed may have made its file first
  if (started) DeliverData(*recv, in.data, 0);
}

void OfflineRoad(const Input& in, std::uint64_t serial, bool from_list) {
  const std::string guid = Guid(serial, 2);
  if (from_list) {
    // The list's entries are made straight into receives, under their names.
    g_world->manager->MakeRecvObj(guid, talk_base::Utf16ToUtf8(in.first), in.data.size(), kPeer, kModeOffline, false);
  } else {
    g_world->manager->OnOfferFromServer(Offer(kOfferOfflineStored, guid, in.first, in.data.size()), std::nullopt);
  }
  auto recv = Running(guid);
  if (recv == nullptr) return;
  const bool started = recv->DownloadOffline(g_world->recv + "/", in.keep_existing, nullptr) == 1;
  CheckThePathsOfTheReceives();
  if (started) DeliverData(*recv, in.data, 0);
}

void RelayFolderRoad(const Input& in, std::uint64_t serial) {
  const std::string folder_guid = Guid(serial, 3);
  g_world->manager->OnOfferFromServer(Offer(kOfferFolder, folder_guid, in.first, in.data.size()), std::nullopt);
  auto folder = Running(folder_guid);
  if (folder == nullptr) return;
  const bool started = folder->StartRecvFile(g_world->recv + "/", nullptr) == 1;
  CheckThePathsOfTheReceives();
  if (!started) return;
  const std::string item_guid = Guid(serial, 4);
  FILE_SEND_FILE_REQ item = Offer(kOfferFolderItem, item_guid, in.second, in.data.size());
  item.folder_guid = folder_guid;
  g_world->manager->OnOfferFromServer(item, std::nullopt);
  if (auto recv = Running(item_guid)) DeliverData(*recv, in.data, 0);
  CheckThePathsOfTheReceives();
  folder->StopRecv();
}

void LanFolderRoad(const Input& in, std::uint64_t serial) {
  const std::string folder_guid = Guid(serial, 5);
  TransferContext context;
  context.clock = std::make_shared<NoWaitClock>();
  auto folder = std::make_shared<RecvFileObj>(context, FileServerEndpoints{});
  g_made.push_back(folder);
  folder->SetIdentity(kPeer, kUser, folder_guid);
  if (!folder->SetOfferedName(talk_base::Utf16ToUtf8(in.first))) return;
  folder->set_is_folder(true);
  folder->set_size(in.data.size());
  folder->set_status(kStatusTransferring);
  folder->set_islan(true);
  folder->SetLanPeer(kLoopback);
  folder->SetLanBindAddress(kLoopback);
  const bool started = folder->StartRecvFile(g_world->recv + "/", nullptr) == 1;
  CheckThePathsOfTheReceives();
  if (started) {
    fp::FolderItem request;
    request.info = {kPeer, kUser, folder_guid};
    request.relative_path = talk_base::Utf16ToUtf8(in.second);
    request.size = in.data.size();
    std::vector<std::uint8_t> frame(fp::kBufferSize);
    std::size_t length = 0;
    if (fp::WriteFolderItem(request, frame, &length) == 0) {
      folder->OnPacket(fp::kFolderItem, std::span(frame.data(), length));
      CheckThePathsOfTheReceives();
      DeliverData(*folder, in.data, 0);
    }
  }
  folder->Shutdown();
}

void PictureRoad(const Input& in) {
  const std::string guid = talk_base::Utf16ToUtf8(in.first);
  if (g_world->manager->DownloadPicture(guid, kPeer, [](const std::string&, const std::string&) {}) != 1) return;
  if (auto recv = Running(guid)) {
    DeliverData(*recv, in.data, in.picture_type);  // the picture's path is made with its first data
    CheckThePathsOfTheReceives();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  g_world = new World();  // lives as long as the process: its threads never end
  g_lasting_threads = ThreadCount();
  std::atexit([] {
    std::error_code error;
    fs::remove_all(g_world->top, error);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input in = Parse(std::span(data, size));
  const std::uint64_t serial = ++g_world->serial;
  switch (in.road) {
    case 0: OnlineRoad(in, serial); break;
    case 1: OfflineRoad(in, serial, false); break;
    case 2: OfflineRoad(in, serial, true); break;
    case 3: RelayFolderRoad(in, serial); break;
    case 4: LanFolderRoad(in, serial); break;
    default: PictureRoad(in); break;
  }
  // Whatever is left stops, and every receive has let go before the folders are looked at.
  g_world->manager->EndSessionManager();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (const auto& made : g_made) {
    while (!made.expired() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  g_made.clear();
  WaitForTheInputsThreads();
  g_world->CheckNothingOutside();
  g_world->Clear();
  return 0;
}
