/*
 * Downloads a configuration archive over https into a temporary file under the data root, then
 * unpacks each entry into the target folder with ZipReader. DownloadConfig starts an asynchronous
 * request that owns the open file stream. OnDownloadDone runs when the request reports, unpacks
 * only after a 200 with no error, and then calls Finish, which removes the archive and raises
 * SignalDone. Every path out of DownloadConfig ends in SignalDone, and the destructor removes any
 * archive still recorded in archive_path_.
 */
#include "app/appcenter/AppCenterTask.h"

#include <memory>

#include "app/appcenter/ZipReader.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/relative_path.h"
#include "talk_base/base/logging.h"
#include "talk_base/files/Filesystem.h"
#include "talk_base/files/PathName.h"
#include "talk_base/http/HttpUrl.h"
#include "talk_base/stream/StdioFileStream.h"
#include "talk_base/web/AsyncHttpRequest.h"

namespace {

constexpr const char* kUserAgent = "Orvane";
constexpr const char* kArchivePrefix = "Config.zip.";
constexpr unsigned kWritableMode = 0644;

// The UI package runs what comes in the archive: it only comes from a server that proved
// who it is.
bool IsSecureAddress(const std::string& address) { return address.rfind("https://", 0) == 0; }

}  // namespace

AppCenterTask::AppCenterTask(AppCenterPlaces places) : places_(std::move(places)) {
  talk_base::PathName target;
  target.AssignFolder(places_.target_folder);
  // A failure here is only logged; the task still goes on.
  if (talk_base::Filesystem::IsAbsent(target) && !talk_base::Filesystem::CreateFolder(target)) {
    LOG(LS_WARNING) << "app center: cannot make the resource folder";
  }
}

AppCenterTask::~AppCenterTask() {
  if (request_ != nullptr) request_->Destroy(true);  // its worker has ended: the file is ours again
  // archive_path_ is set only between a successful open and Finish, so a cancelled download leaves
  // no archive behind.
  if (!archive_path_.empty()) (void)platform::RemoveFile(archive_path_);
}

void AppCenterTask::DownloadConfig() {
  if (!IsSecureAddress(places_.address)) {
    LOG(LS_ERROR) << "app center: the configuration address is not https; nothing is fetched";
    SignalDone();
    return;
  }
  // Each task gets a fresh file under the data root with the fixed prefix. If creating it or
  // opening it for writing fails, any file that was created is removed and the done signal comes
  // at once, before DownloadConfig returns.
  platform::Result<std::string> temp = platform::CreateTempFile(places_.data_root, kArchivePrefix);
  auto file = std::make_unique<talk_base::StdioFileStream>();
  int error = 0;
  if (!temp.ok() || !file->Open(*temp, "wb", &error)) {
    LOG(LS_VERBOSE) << "Failed to open file!";
    if (temp.ok()) (void)platform::RemoveFile(*temp);
    SignalDone();
    return;
  }
  archive_path_ = *temp;
  const talk_base::HttpUrl url(places_.address);
  auto* request = new talk_base::AsyncHttpRequest(kUserAgent);
  request->SignalWorkDone.Connect(this, &AppCenterTask::OnDownloadDone);
  request->set_secure(true);
  request->set_timeout(timeout_ms_);
  request->set_host(url.host());
  request->set_port(url.port());
  request->request().path = url.full_path();
  // The response body takes the stream, so the file stays open until OnDownloadDone releases it.
  request->response().set_body(std::move(file));
  // Recorded before Start, so the destructor can abandon the request at any point before it
  // reports.
  request_ = request;
  request->Start();
}

void AppCenterTask::OnDownloadDone(talk_base::SignalThread* signal_thread) {
  auto* request = static_cast<talk_base::AsyncHttpRequest*>(signal_thread);
  request_ = nullptr;
  // Both conditions must hold: a 200 with a transport error, or an error status with no error, is
  // not unpacked.
  const bool fetched = request->response().scode == 200 && request->error() == talk_base::HE_NONE;
  request->response().release_body().reset();  // closed: the file is complete on disk
  // Read before Release, after which the request must not be touched.
  const int status = request->response().scode;
  request->Release();  // it goes once it has finished reporting
  if (fetched) {
    LOG(LS_INFO) << "Download config success!";
    Unpack();
  } else {
    LOG(LS_WARNING) << "app center: the configuration was not fetched, status " << status;
  }
  Finish();
}

void AppCenterTask::Unpack() {
  int rc = 0;
  std::unique_ptr<ZipReader> zip = ZipReader::Open(archive_path_, places_.target_folder, &rc);
  if (zip == nullptr) {
    LOG(LS_WARNING) << "app center: the configuration archive cannot be opened, code " << rc;
    return;
  }
  ZipItem count;
  (void)zip->GetItem(-1, &count);
  // GetItem(-1) put the entry count in count.index. An entry that cannot be read or unpacked is
  // logged and skipped, so the others still come out.
  for (int i = 0; i < count.index; ++i) {
    ZipItem item;
    rc = zip->GetItem(i, &item);
    if (rc != kZipResultOk) {
      LOG(LS_WARNING) << "app center: entry " << i << " refused, code " << rc;
      continue;
    }
    rc = zip->UnzipItem(i, item.name);
    if (rc != kZipResultOk) {
      LOG(LS_WARNING) << "app center: entry " << i << " not unpacked, code " << rc;
      continue;
    }
    // Folders skip the mode change; only regular files found under the target folder get it.
    if (item.IsFolder()) continue;
    // Entries come out writable, so that the next download can replace them.
    platform::Result<std::string> path = platform::PathBeneath(places_.target_folder, item.name);
    if (!path.ok()) continue;
    platform::Result<platform::FileHandle> file = platform::FileHandle::OpenForReading(*path);
    if (file.ok() && file->IsRegularFile()) (void)file->SetMode(kWritableMode);
  }
}

void AppCenterTask::Finish() {
  (void)platform::RemoveFile(archive_path_);
  // Cleared so the destructor does not try to remove the path a second time.
  archive_path_.clear();
  SignalDone();  // may lead to our destruction later; nothing is touched after it
}
