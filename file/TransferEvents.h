// What a transfer reports to the UI thread and to its owner. The file manager puts
// them on its hidden window and its release thread; tests record them. Each event holds
// the transfer, so a transfer is never freed while an event about it is on its way.
#pragma once

#include <cstdint>
#include <memory>

class TFileMsg;

struct TransferProgress {
  std::uint32_t offset_high = 0;
  std::uint32_t offset_low = 0;
  double speed = 0;  // bytes per second; kSpeedFolderCounted, kSpeedCounting
  std::uint32_t count = 0;  // files done in a folder, else 0

  static constexpr double kSpeedFolderCounted = -1;
  static constexpr double kSpeedCounting = -2;
};

// Notice codes of the "complete" event.
enum TransferNoticeCode : int {
  kNoticeReceived = 0,
  kNoticeSentOnline = 1,
  kNoticeOfflineUploaded = 2,
  kNoticeSenderCancelled = 4,
  kNoticeReceiverRefused = 5,
  kNoticeSenderStopped = 6,
  kNoticeReceiverStopped = 7,
  kNoticeCannotOpen = 9,
  kNoticeNetworkError = 10,
  kNoticeCancelledOrFailed = 11,
  kNoticeItemUnreadable = 12,
  kNoticeOfflineRefused110 = 14,
  kNoticeOfflineRefused111 = 15,
  kNoticeRedirected = 16,
  kNoticeDiskFull = 17,
  kNoticeParentOnly = 99,  // fails a folder parent without a notice
  kNoticeFolderOfferThread = 103,
  kNoticeFolderWatcherThread = 104,
  kNoticeReceiverWatcherThread = 105,
  kNoticeFolderSendThread = 106,
  kNoticePictureThread = 107,
  kNoticeOfflineRefused = 108,
  kNoticeEndWaiterThread = 109,
  kNoticeCannotCreate = 110,
  kNoticeWriteError = 111,
  kNoticeRenameFailed = 112,
};

// Any thread may call; an implementation only posts, never waits.
class TransferEvents {
 public:
  virtual ~TransferEvents() = default;
  virtual void Connect(const std::shared_ptr<TFileMsg>& transfer, std::uint32_t word) = 0;
  virtual void Progress(const std::shared_ptr<TFileMsg>& transfer, const TransferProgress& progress) = 0;
  virtual void Complete(const std::shared_ptr<TFileMsg>& transfer, int code) = 0;
  // The transfer is done with: the owner releases it (a refusal says so).
  virtual void Release(const std::shared_ptr<TFileMsg>& transfer, bool refused) = 0;
};
