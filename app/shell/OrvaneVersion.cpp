// The version check and the updater hand-off.
#include "app/shell/OrvaneVersion.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <json/value.h>

#include "app/shell/BuildConfig.h"
#include "platform/files.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/product_version.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/files/Filesystem.h"
#include "talk_base/files/PathName.h"
#include "talk_base/http/HttpUrl.h"
#include "talk_base/http/http_answers.h"
#include "talk_base/http/json_text.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "talk_base/stream/StdioFileStream.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/Thread.h"
#include "talk_base/web/AsyncHttpRequest.h"
#include "talk_base/web/HttpRequest.h"

namespace {

// The updater is a program this client runs: it only comes over a link that proves the
// server, never over plain HTTP.
bool IsSecureAddress(const std::string& address) { return address.rfind("https://", 0) == 0; }

}  // namespace

// The time limit runs on ClockMilliseconds unless set_clock replaces it before the request is
// asked.
OrvaneVersion::OrvaneVersion(const BuildConfig& config) : config_(config), clock_(talk_base::ClockMilliseconds) {}

bool OrvaneVersion::IsUpdaterIdle() {
  // Created already owned: AlreadyExists means another process made the mutex first, which the
  // client takes as the updater running.
  auto mutex = platform::NamedMutex::Create(kUpdaterMutexName, true);
  if (!mutex.ok()) {
    LOG(LS_ERROR) << "cannot tell whether the updater is running: " << mutex.status().message()
                  << "; the client ends (set ORVANE_RUNTIME_DIR to a folder of your own)";
    return false;
  }
  if (mutex->open_result() == platform::MutexOpen::AlreadyExists) {
    LOG(LS_WARNING) << "the updater is running; the client ends: start it again once the update has finished";
    return false;
  }
  (void)mutex->Release();
  return true;
}

std::string OrvaneVersion::CurrentVersion() { return std::string(platform::ProductVersionText()); }

int OrvaneVersion::CompareVersion(const std::string& a, const std::string& b) {
  int pa[4] = {0, 0, 0, 0}, pb[4] = {0, 0, 0, 0};
  talk_base::ParseVersionParts(a, 4, pa);
  talk_base::ParseVersionParts(b, 4, pb);
  return talk_base::CompareVersionParts(pa, pb, 4);
}

bool OrvaneVersion::RunUpdater(const std::string& latest, const std::string& current) {
  // Both texts become arguments and part of a download address: only versions pass.
  if (!talk_base::IsVersionText(latest) || !talk_base::IsVersionText(current)) return false;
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
  // The updater is fetched only when it is missing from the program's folder; an existing one is
  // used as it is, whatever its version.
  if (talk_base::Filesystem::IsAbsent(updater) && !DownloadUpdater(updater.FullPath(), latest)) {
    // Whatever arrived is not a program anyone checked: it is never run.
    talk_base::Filesystem::DeleteFile(updater);
    return false;
  }
  // The copy, not the updater itself, is what runs; any old copy is removed first, so the new one
  // is made from the current updater.
  if (!talk_base::Filesystem::IsAbsent(copy)) talk_base::Filesystem::DeleteFile(copy);
  if (!talk_base::Filesystem::CopyFile(updater, copy)) return false;

  // argv[0] is the copy itself, then the update address, the program path, latest and current.
  const std::vector<std::string> argv = {copy.FullPath(), config_.Address(kUpdateAddress), program.FullPath(),
                                         latest, current};
  LOG(LS_INFO) << "Execute orvane updater ComandLine: " << argv[0] << " " << argv[1] << " \"" << argv[2] << "\" "
               << argv[3] << " " << argv[4];
  auto started = platform::Process::Start(argv);
  if (!started.ok()) {
    LOG(LS_ERROR) << "cannot start the updater, error " << started.status().code();
    return false;
  }
  // True means only that the process started; nothing here waits for it.
  return true;
}

bool OrvaneVersion::AskLatestVersion() {
  // A second ask sends nothing; without a current thread there is no queue for the reply, so
  // nothing is sent.
  if (asked_ || talk_base::CurrentThread() == nullptr) return false;
  // A directory without an update address has nowhere to ask: a request would only go to
  // an empty host and fail.
  if (config_.Address(kUpdateAddress).empty()) {
    LOG(LS_WARNING) << "the server directory gives no update address; the version check is skipped";
    return false;
  }
  // UpdateQuery is appended to the update address as it stands, with no separator added.
  const talk_base::HttpUrl url(config_.Address(kUpdateAddress) + config_.UpdateQuery());
  auto* request = new talk_base::AsyncHttpRequest("orvane");
  request->SignalWorkDone.Connect(this, &OrvaneVersion::OnVersionReply);
  request->set_timeout(timeout_ms_);
  request->set_host(url.host());
  request->set_port(url.port());
  request->set_secure(url.secure());
  request->request().path = url.full_path();
  request->response().set_body(std::make_unique<talk_base::MemoryBufferStream>());
  // asked_ and asked_at_ are set before Start, so the time limit counts from this moment.
  asked_ = true;
  asked_at_ = clock_();
  request->Start();
  request->Release();  // it deletes itself once it has reported
  return true;
}

std::string OrvaneVersion::AwaitLatestVersion() {
  talk_base::Thread* thread = talk_base::CurrentThread();
  // Nothing was asked: whatever latest_ holds comes back at once, with no waiting.
  if (!asked_ || thread == nullptr) return latest_;
  // The answer is delivered on this thread while it serves its queue; the wait ends the
  // moment the finished request has reported, whatever it brought. The time limit counts
  // from the asking, not from this call.
  const int left = std::max(0, timeout_ms_ - static_cast<int>(clock_() - asked_at_));
  thread->ProcessMessagesUntil(left, [this] { return replied_ || !latest_.empty(); });
  return latest_;
}

void OrvaneVersion::OnVersionReply(talk_base::SignalThread* signal_thread) {
  // Set before any check, so a failed or empty answer still ends the wait in AwaitLatestVersion.
  replied_ = true;
  auto* request = static_cast<talk_base::AsyncHttpRequest*>(signal_thread);
  // A non-200 status, a missing or empty body, or an answer with no usable version leaves latest_
  // as it was.
  if (request->response().scode != 200) return;
  const auto* body = static_cast<const talk_base::MemoryBufferStream*>(request->response().body());
  std::size_t size = 0;
  if (body == nullptr || !body->GetSize(&size) || size == 0) return;
  std::string version = VersionFromAnswer(std::string_view(body->GetBuffer(), size));
  if (!version.empty()) latest_ = std::move(version);
}

std::string OrvaneVersion::VersionFromAnswer(std::string_view body) {
  Json::Value root, version;
  std::string text;
  if (!talk_base::ParseJson(body, &root)) return {};
  if (!talk_base::JsonObjectMember(root, "version", &version) || !talk_base::JsonValueToString(version, &text)) return {};
  if (!talk_base::IsVersionText(text)) {
    LOG(LS_WARNING) << "the update server's version is no version text; ignored";
    return {};
  }
  return text;
}

bool OrvaneVersion::DownloadUpdater(const std::string& target, const std::string& version) {
  const std::string& address = config_.Address(kUpdateAddress);
  // Checked before the target file is opened, so a refused address leaves no file behind.
  if (!IsSecureAddress(address)) {
    LOG(LS_ERROR) << "the updater is only fetched from an https update address";
    return false;
  }
  auto file = std::make_unique<talk_base::StdioFileStream>();
  int error = 0;
  if (!file->Open(target, "wb", &error)) return false;
  talk_base::PathName target_path(target);
  const talk_base::HttpUrl url(address + "update/orvane" + version + target_path.FileName());
  talk_base::HttpRequest request("orvane");
  request.set_host(url.host());
  request.set_port(url.port());
  request.set_secure(url.secure());
  request.request().path = url.full_path();
  // The response owns the stream now; this pointer stays usable because request, which holds it,
  // lives until the function returns.
  talk_base::StdioFileStream* written = file.get();
  request.response().set_body(std::move(file));
  request.Send();
  std::size_t size = 0;
  // Success needs status 200 and a non-empty file; the stream is closed either way before the
  // permission change.
  bool got = request.response().scode == 200 && written->GetSize(&size) && size > 0;
  written->Close();
  // A failed fetch leaves its partial file at target; RunUpdater deletes it.
  if (!got) {
    LOG(LS_ERROR) << "cannot fetch the updater " << version << ", status " << request.response().scode;
    return false;
  }
  // Written as a plain file: without the execute bit the hand-off could never start it.
  if (auto status = platform::MakeOwnerExecutable(target); !status.ok()) {
    LOG(LS_ERROR) << "cannot make the fetched updater runnable: " << status.message();
    got = false;
  }
  return got;
}
