// The version check and the updater hand-off.
#include "app/shell/OrvaneVersion.h"

#include <cstdlib>
#include <vector>

#include "app/shell/BuildConfig.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/product_version.h"
#include "talk_base/Filesystem.h"
#include "talk_base/PathName.h"
#include "talk_base/http_answers.h"
#include "talk_base/logging.h"

namespace {

// The updater is a program this client runs: it only comes over a link that proves the
// server, never over plain HTTP.
bool IsSecureAddress(const std::string& address) { return address.rfind("https://", 0) == 0; }

}  // namespace

OrvaneVersion::OrvaneVersion(const BuildConfig& config) : config_(config) {}

bool OrvaneVersion::IsUpdaterIdle() {
  auto mutex = platform::NamedMutex::Create(kUpdaterMutexName, true);
  if (!mutex.ok() || mutex->open_result() == platform::MutexOpen::AlreadyExists) return false;
  (void)mutex->Release();
  return true;
}

std::string OrvaneVersion::CurrentVersion() { return std::string(platform::ProductVersionText()); }

bool OrvaneVersion::IsVersionText(const std::string& text) {
  int parts = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 9) return false;  // atoi would overflow
    } else if (c == '.' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0 && parts == 3;
}

int OrvaneVersion::CompareVersion(const std::string& a, const std::string& b) {
  int pa[4] = {0, 0, 0, 0}, pb[4] = {0, 0, 0, 0};
  talk_base::ParseVersionParts(a, 4, pa);
  talk_base::ParseVersionParts(b, 4, pb);
  return talk_base::CompareVersionParts(pa, pb, 4);
}

bool OrvaneVersion::RunUpdater(const std::string& latest, const std::string& current) {
  // Both texts become arguments and part of a download address: only versions pass.
  if (!IsVersionText(latest) || !IsVersionText(current)) return false;
  talk_base::PathName program;
  if (!talk_base::Filesystem::GetAppPathname(&program)) return false;
  talk_base::PathName update_folder;
  update_folder.AssignFolder(program.ParentFolder());
  update_folder.AddSubfolder("update");
  if (talk_base::Filesystem::IsAbsent(update_folder)) talk_base::Filesystem::CreateFolder(update_folder);

  talk_base::PathName updater, copy;
  updater.AssignFolder(program.Folder());
  updater.AssignFileName(kUpdaterName);
  copy.AssignFolder(program.Folder());
  copy.AssignFileName(kUpdaterCopyName);
  if (talk_base::Filesystem::IsAbsent(updater) && !DownloadUpdater(updater.FullPath(), latest)) {
    // Whatever arrived is not a program anyone checked: it is never run.
    talk_base::Filesystem::DeleteFile(updater);
    return false;
  }
  if (!talk_base::Filesystem::IsAbsent(copy)) talk_base::Filesystem::DeleteFile(copy);
  if (!talk_base::Filesystem::CopyFile(updater, copy)) return false;

  const std::vector<std::string> argv = {copy.FullPath(), config_.Address(kUpdateAddress), program.FullPath(),
                                         latest, current};
  LOG(LS_INFO) << "Execute orvane updater ComandLine: " << argv[0] << " " << argv[1] << " \"" << argv[2] << "\" "
               << argv[3] << " " << argv[4];
  auto started = platform::Process::Start(argv);
  if (!started.ok()) {
    LOG(LS_ERROR) << "cannot start the updater, error " << started.status().code();
    return false;
  }
  return true;
}

bool OrvaneVersion::DownloadUpdater(const std::string& target, const std::string& version) {
  const std::string& address = config_.Address(kUpdateAddress);
  if (!IsSecureAddress(address)) {
    LOG(LS_ERROR) << "the updater is only fetched from an https update address; not from " << address;
    return false;
  }
  LOG(LS_ERROR) << "cannot fetch the updater " << version << " into " << target << ": no TLS link here";
  return false;
}
