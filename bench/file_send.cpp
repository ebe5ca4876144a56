// Sends one file over the LAN road of file transfer, from a sending transfer to a
// receiving one in the same process over loopback, and prints the seconds from the
// start of the send to the receiver's completion ("section_s"). The received copy is
// removed afterwards. Beside it, ref_tcp_copy moves the same bytes over a raw loopback
// TCP connection.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "file/RecvFileObj.h"
#include "file/SendFileObj.h"
#include "platform/files.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001u;

// Waits for the receiver's completion notice.
class CompletionWait : public TransferEvents {
 public:
  void Connect(const std::shared_ptr<TFileMsg>&, std::uint32_t) override {}
  void Progress(const std::shared_ptr<TFileMsg>&, const TransferProgress&) override {}
  void Complete(const std::shared_ptr<TFileMsg>& transfer, int code) override {
    if (transfer->is_sender()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      code_ = code;
    }
    done_.notify_all();
  }
  void Release(const std::shared_ptr<TFileMsg>&, bool) override {}
  int Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return code_ >= 0; });
    return code_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int code_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: file_send file output-folder\n");
    return 2;
  }
  const std::string path = argv[1];
  const auto info = platform::PathInfo(path);
  if (!info.ok()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  auto events = std::make_shared<CompletionWait>();
  TransferContext context;
  context.events = events;
  const std::string guid = "0B0E0C00-0000-0000-0000-000000000001";

  auto recv = std::make_shared<RecvFileObj>(context, FileServerEndpoints{});
  recv->SetIdentity(1, 2, guid);
  recv->SetOfferedName("bench.bin");
  recv->set_size(info->size);
  recv->set_status(kStatusTransferring);
  recv->set_islan(true);
  recv->SetLanPeer(kLoopback);
  recv->SetLanBindAddress(kLoopback);
  std::string final_path;
  if (recv->StartRecvFile(std::string(argv[2]) + "/", &final_path) != 1) {
    std::fprintf(stderr, "the receiver did not start\n");
    return 1;
  }

  auto send = std::make_shared<SendFileObj>(context, FileServerEndpoints{});
  send->SetIdentity(1, 2, guid);
  send->set_path(path);
  send->set_size(info->size);
  send->set_status(kStatusTransferring);
  send->set_lan_address(recv->lan_address());
  send->set_islan(true);
  const auto start = std::chrono::steady_clock::now();
  if (send->StartSend() != 1) {
    std::fprintf(stderr, "the send did not start\n");
    return 1;
  }
  const int code = events->Wait();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  send->Shutdown();
  recv->Shutdown();
  const auto got = platform::PathInfo(final_path);
  const bool whole = code == kNoticeReceived && got.ok() && got->size == info->size;
  (void)platform::RemoveFile(final_path);
  if (!whole) {
    std::fprintf(stderr, "the transfer ended with notice %d\n", code);
    return 1;
  }
  std::printf("section_s %.6f\n", took.count());
  std::printf("mib_per_s %.1f\n", static_cast<double>(info->size) / took.count() / 1048576.0);
  return 0;
}
