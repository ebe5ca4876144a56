/*
 * Runs one update on its own thread as a chain of steps it posts to itself: fetch the file list,
 * download the listed files, check their MD5 sums, copy the new version's folder over the
 * installation, then clean up and finish. The message id selects the step, and step_ records how
 * far the run has got, so a posted step only goes ahead where the run stands. HTTP requests run
 * asynchronously and come back through SignalWorkDone handlers, which post the next step. Failures
 * go out through SignalState with a failure kind, progress through SignalProgress, and SignalEnded
 * fires once the thread's loop has returned.
 */
#include "updater/OrvaneUpdater.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "talk_base/base/hex_encoding.h"
#include "talk_base/base/logging.h"
#include "talk_base/crypto/Md5Digest.h"
#include "talk_base/files/Filesystem.h"
#include "talk_base/files/PathName.h"
#include "talk_base/http/HttpUrl.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "talk_base/stream/ProgressStreamAdapter.h"
#include "talk_base/stream/StdioFileStream.h"
#include "talk_base/web/AsyncHttpRequest.h"
#include "updater/FolderReplacement.h"
#include "updater/update_list.h"

namespace updater {

namespace {

constexpr const char* kUserAgent = "orvane";

std::string ReplaceAll(std::string text, char from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains from is not scanned
  // again; "a b" becomes "a%20b".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, 1, to);
  }
  return text;
}

std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the installer trusts comes only over a link that proves the server.
bool IsSecure(const std::string& url) { return url.rfind("https://", 0) == 0; }

// Returns the request unstarted, so the caller can set the body and connect SignalWorkDone before
// Start.
talk_base::AsyncHttpRequest* NewGet(const talk_base::HttpUrl& url, const std::string& path, int timeout_ms) {
  auto* request = new talk_base::AsyncHttpRequest(kUserAgent);
  request->set_host(url.host());
  request->set_port(url.port());
  request->set_secure(url.secure());
  request->set_timeout(timeout_ms);
  request->request().path = path;
  return request;
}

}  // namespace

OrvaneUpdater::OrvaneUpdater(std::string server, std::string install_folder, std::string latest, std::string request)
    : server_(std::move(server)),
      install_folder_(std::move(install_folder)),
      latest_(std::move(latest)),
      request_(std::move(request)) {}

OrvaneUpdater::~OrvaneUpdater() { Stop(); }

void OrvaneUpdater::Start() {
  // A second Start is ignored, so the thread starts once.
  if (started_) return;
  started_ = true;
  talk_base::Thread::Start();
  PostStep(0);
}

void OrvaneUpdater::Retry(int n) {
  // Retry steps 1 to 4 map to messages 0 to 3; Retry(2) posts 1, the download, and any other value
  // is ignored.
  if (n >= 1 && n <= 4) PostStep(n - 1);
}

void OrvaneUpdater::Run() {
  Thread::Run();
  // Runs after the loop has returned, which Finish causes through Quit.
  SignalEnded(this);
}

// Ids outside 1 to 3 become 0, the list fetch.
void OrvaneUpdater::PostStep(int n) { Post(this, n >= 1 && n <= 3 ? n : 0); }

void OrvaneUpdater::OnMessage(talk_base::Message* msg) {
  LOG(LS_INFO) << "Recv message id :" << msg->id;
  switch (msg->id) {
    case 0:
      // Each case advances step_ only from the step before it, then runs if step_ matches. A
      // posted 1 downloads when step_ is 1 or 2 but does nothing at 0 or 3; message 3 finishes in
      // any state.
      if (step_ == 0) step_ = 1;
      if (step_ == 1) GetUpdateInfo();
      break;
    case 1:
      if (step_ == 1) step_ = 2;
      if (step_ == 2) DownloadFiles();
      break;
    case 2:
      if (step_ == 2) step_ = 3;
      if (step_ == 3) UpdateFiles();
      break;
    case 3:
      Finish();
      break;
    default:
      break;
  }
}

void OrvaneUpdater::GetUpdateInfo() {
  const std::string address = server_ + "update.php?type=getUpdateInfo&ver=" + request_;
  if (!IsSecure(address)) {
    LOG(LS_ERROR) << "the update address is not https; nothing is installed over plain HTTP";
    // Fails before any request is made, so nothing is fetched over plain HTTP.
    SignalState(kListFailed);
    return;
  }
  talk_base::HttpUrl url(address);
  auto* request = NewGet(url, url.full_path(), kListTimeoutMs);
  request->response().set_body(std::make_unique<talk_base::MemoryBufferStream>());
  request->SignalWorkDone.Connect(this, &OrvaneUpdater::OnUpdateInfo);
  request->Start();
  // Release gives up this function's hold once the request is running; the answer arrives through
  // OnUpdateInfo.
  request->Release();
  Prompt("正在获取更新配置信息");
}

void OrvaneUpdater::OnUpdateInfo(talk_base::SignalThread* thread) {
  auto* request = static_cast<talk_base::AsyncHttpRequest*>(thread);
  if (request->response().scode != 200) {
    SignalState(kListFailed);
    return;
  }
  Prompt("正在解析更新配置信息");
  std::string body;
  // The body stream was written to its end, so it is rewound and read whole; read trims it if
  // fewer bytes come back.
  if (auto* stream = request->response().body(); stream != nullptr) {
    std::size_t size = 0;
    stream->GetSize(&size);
    body.resize(size);
    std::size_t read = 0;
    int error = 0;
    stream->SetPosition(0);
    if (size > 0) stream->Read(body.data(), size, &read, &error);
    body.resize(read);
  }
  LOG(LS_INFO) << body;
  files_.clear();
  if (!ReadList(body)) {
    SignalState(kListFailed);
    return;
  }
  if (!files_.empty()) {
    Prompt("开始下载更新文件");
    PostStep(1);
  } else {
    PostStep(3);  // nothing to update: the run ends well without touching a file
  }
}

// False for a list that cannot be trusted to say what to install.
bool OrvaneUpdater::ReadList(const std::string& body) {
  platform::Result<UpdateList> list = ReadUpdateList(body);
  if (!list.ok()) {
    LOG(LS_ERROR) << list.status().message();
    return false;
  }
  // Policy and counts change only when the list offers them; otherwise the earlier values stay.
  if (list->offered) {
    policy_ = list->policy;
    file_size_ = list->file_size;
    file_count_ = list->file_count;
  }
  files_ = std::move(list->files);
  return true;
}

void OrvaneUpdater::DownloadFiles() {
  // A trailing separator is ensured, so later joins such as install_folder_ + "update/" form
  // proper paths.
  if (install_folder_.empty() || (install_folder_.back() != '/' && install_folder_.back() != '\\')) {
    install_folder_ += "/";
  }
  done_count_ = 0;
  queued_.clear();
  for (const UpdateFile& file : files_) {
    // Files checked in an earlier attempt count as done and are not fetched again; with 5 files of
    // which 3 are checked, done_count_ is 3 and 2 are queued.
    if (file.checked) {
      ++done_count_;
    } else {
      queued_.push_back(file.path);
    }
  }
  // The count from the list, not files_.size(), decides when downloading is over.
  if (done_count_ == file_count_) {
    CheckFiles();
    return;
  }
  ProgressPrompt();
  StartNextDownloads();
}

void OrvaneUpdater::StartNextDownloads() {
  // At most kMaxParallelDownloads requests run at once; each finished file frees a slot through
  // FileDone.
  while (running_ < kMaxParallelDownloads && !queued_.empty()) {
    const std::string path = queued_.front();
    queued_.pop_front();
    DownloadFile(path);
  }
}

void OrvaneUpdater::ProgressPrompt() {
  // Integer percentage: 3 of 8 gives 300 / 8 = 37. A zero count reads as 100 instead of dividing
  // by zero.
  const int percentage = file_count_ == 0 ? 100 : static_cast<int>(done_count_ * 100u / file_count_);
  char text[100];
  std::snprintf(text, sizeof(text), "开始下载更新文件，进度 %d%%", percentage);
  Prompt(text);
  SignalProgress(percentage);
}

void OrvaneUpdater::DownloadFile(const std::string& path) {
  // Downloads land under "<install>/update/<path>", and any missing folder is created first.
  talk_base::PathName target(install_folder_ + "update/" + path);
  talk_base::PathName folder;
  folder.AssignFolder(target.Folder());
  if (talk_base::Filesystem::IsAbsent(folder)) talk_base::Filesystem::CreateFolder(folder);
  auto file = std::make_unique<talk_base::StdioFileStream>();
  int error = 0;
  if (!file->Open(target.FullPath(), "wb", &error)) {
    LOG(LS_INFO) << "Open file failed! " << target.FullPath();
    // A file that cannot be opened still counts as done, so the count reaches the total; the MD5
    // check then rejects it.
    FileDone();
    return;
  }
  auto adapter = std::make_unique<talk_base::ProgressStreamAdapter>(std::move(file));
  adapter->SignalProgress.Connect(this, &OrvaneUpdater::OnDownloadProgress);
  // Spaces in the path are escaped; "a b.dll" becomes "a%20b.dll".
  talk_base::HttpUrl url(ReplaceAll(server_ + "update/" + path, ' ', "%20"));
  auto* request = NewGet(url, url.path(), kFileTimeoutMs);
  request->response().set_body(std::move(adapter));
  request->SignalWorkDone.Connect(this, &OrvaneUpdater::OnFileDownloaded);
  // running_ is raised before Start, so StartNextDownloads sees the slot as taken.
  ++running_;
  request->Start();
  request->Release();
}

void OrvaneUpdater::OnDownloadProgress(std::size_t count) {
  downloaded_bytes_ += count;
  LOG(LS_VERBOSE) << "download bytes: " << count;
}

void OrvaneUpdater::OnFileDownloaded(talk_base::SignalThread* thread) {
  auto* request = static_cast<talk_base::AsyncHttpRequest*>(thread);
  LOG(LS_INFO) << request->request().path << " scode = " << request->response().scode;
  // A failed download is still counted as done; CheckFiles decides whether it is usable.
  if (request->response().scode != 200) LOG(LS_ERROR) << "Failed to download file: " << request->request().path;
  if (auto* stream = request->response().body(); stream != nullptr) {
    // Flushing and closing complete the file on disk before it is hashed.
    stream->Flush();
    stream->Close();
  }
  --running_;
  FileDone();
}

void OrvaneUpdater::FileDone() {
  ++done_count_;
  LOG(LS_INFO) << "Total : " << file_count_ << " downloaded :" << done_count_ << " real total : " << files_.size();
  ProgressPrompt();
  if (done_count_ == file_count_) {
    CheckFiles();
    return;
  }
  StartNextDownloads();
}

void OrvaneUpdater::CheckFiles() {
  Prompt("开始校验更新文件");
  bool all_good = true;
  for (UpdateFile& file : files_) {
    if (file.checked) continue;
    const std::string local_md5 = GetFileMd5(install_folder_ + "update/" + file.path);
    LOG(LS_INFO) << "local md5:" << local_md5 << "=====>" << "list md5:" << file.md5;
    // An empty sum, from a missing, unreadable or empty file, never matches.
    if (!local_md5.empty() && local_md5 == file.md5) file.checked = true;
    // Good files are marked even when another fails, so a retry of the download step fetches only
    // the bad ones.
    all_good = all_good && file.checked;
  }
  if (!all_good) {
    SignalState(kCheckFailed);
    return;
  }
  LOG(LS_INFO) << "check file success!";
  PostStep(2);
}

std::string OrvaneUpdater::GetFileMd5(const std::string& path) {
  char text[260];
  std::snprintf(text, sizeof(text), "正在校验文件 %s", FileNamePart(path).c_str());
  Prompt(text);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  talk_base::Md5Digest digest;
  char block[8192];
  std::size_t total = 0;
  for (std::size_t got; (got = std::fread(block, 1, sizeof(block), file)) > 0;) {
    digest.Update(block, got);
    total += got;
  }
  std::fclose(file);
  if (total == 0) return {};  // an empty file is never a good download
  unsigned char sum[16];
  digest.Finish(sum, sizeof(sum));
  // The 16-byte digest becomes 32 hex characters, compared as strings with the list's sum.
  return talk_base::HexEncode(reinterpret_cast<const char*>(sum), sizeof(sum));
}

std::string OrvaneUpdater::NewVersionFolder() const {
  // The new version lies in the update folder, in a folder named after latest_, with '/'
  // separators throughout.
  return ReplaceAll(install_folder_, '\\', "/") + "update/orvane" + latest_ + "/";
}

void OrvaneUpdater::UpdateFiles() {
  Prompt("开始更新");
  // The separators are normalised so FolderReplacement's joins all use '/'.
  install_folder_ = ReplaceAll(install_folder_, '\\', "/");
  // The prompt callback runs during CopyFolder on this thread; replacement lives only for this
  // call.
  FolderReplacement replacement([this](const std::string& name) {
    char text[260];
    std::snprintf(text, sizeof(text), "正在拷贝文件 %s", name.c_str());
    Prompt(text);
  });
  // install_folder_ ends in a separator here, because step_ reaches 3 only after DownloadFiles has
  // run.
  if (!replacement.CopyFolder(NewVersionFolder(), install_folder_)) {
    replacement.Rollback();  // the installation stays as it was, downloads kept for a retry
    SignalState(kCopyFailed);
    return;
  }
  replacement.Commit();
  LOG(LS_INFO) << "Update orvane successfullly";
  Prompt("更新完成");
  PostStep(3);
}

void OrvaneUpdater::Finish() {
  const std::string folder = NewVersionFolder();
  talk_base::PathName new_version;
  new_version.AssignFolder(folder);
  // The update folder is deleted only when the new version's folder exists; after an empty list,
  // the path straight to step 3 leaves it alone.
  if (talk_base::Filesystem::IsFolder(new_version)) {
    talk_base::Filesystem::DeleteFolderAndContents(new_version);
    talk_base::PathName update;
    update.AssignFolder(ReplaceAll(install_folder_, '\\', "/") + "update/");
    talk_base::Filesystem::DeleteFolderAndContents(update);
  }
  SignalSuccess();
  // Quit ends the loop, after which Run emits SignalEnded.
  Quit();
}

}  // namespace updater
