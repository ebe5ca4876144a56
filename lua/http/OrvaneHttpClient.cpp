#include "lua/http/OrvaneHttpClient.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "lua/http/form_body.h"
#include "platform/error_numbers.h"
#include "platform/files.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/files/PathName.h"
#include "talk_base/files/unique_file.h"
#include "talk_base/http/HttpUrl.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "talk_base/stream/ProgressStreamAdapter.h"
#include "talk_base/stream/StdioFileStream.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/Thread.h"
#include "talk_base/web/AsyncHttpRequest.h"
#include "talk_base/web/HttpRequest.h"

namespace lua {

// The road from the request's worker to its client: cut under the lock by the client's
// destructor, after which no progress is posted to it.
struct ProgressTarget {
  std::mutex mutex;
  talk_base::MessageHandler* client = nullptr;  // null once the client is going
  talk_base::Thread* thread = nullptr;

  void Post(std::size_t count) {
    std::scoped_lock guard(mutex);
    if (client != nullptr) thread->Post(client, 0, new talk_base::TypedMessageData<std::size_t>(count));
  }
};

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;

// A body stream that tells every successful read or write to the client's thread. It
// lives as long as the request holds it, which may be past its client.
class ReportingStream : public talk_base::ProgressStreamAdapter {
 public:
  ReportingStream(std::unique_ptr<talk_base::ByteStream> stream, std::shared_ptr<ProgressTarget> target)
      : ProgressStreamAdapter(std::move(stream)), target_(std::move(target)) {
    SignalProgress.Connect(this, &ReportingStream::OnProgress);
  }

 private:
  void OnProgress(std::size_t count) { target_->Post(count); }
  std::shared_ptr<ProgressTarget> target_;
};

std::string MemoryText(const talk_base::ByteStream* stream) {
  const auto* memory = dynamic_cast<const talk_base::MemoryBufferStream*>(stream);
  std::size_t size = 0;
  if (memory == nullptr || !memory->GetSize(&size) || size == 0) return std::string();
  return std::string(memory->GetBuffer(), size);
}

// Copies the file into a new file of our own beside the target and moves that into
// place, so the target appears whole or not at all. True when the target holds a whole
// copy afterwards (ours, or one another client put there first).
bool CopyIntoPlace(const std::string& from, const std::string& to) {
  talk_base::PathName staging(to + ".part");
  if (!talk_base::CreateUniqueFile(&staging, true)) return false;
  const std::string staged = staging.FullPath();
  bool copied = false;
  {
    talk_base::StdioFileStream in, out;
    int error = 0;
    if (in.Open(from, "rb", &error) && out.Open(staged, "wb", &error)) {
      char block[kCopyBlock];
      copied = true;
      while (copied) {
        std::size_t read = 0, written = 0;
        const talk_base::StreamResult got = in.Read(block, sizeof block, &read, &error);
        if (got == talk_base::StreamResult::EndOfStream) break;
        copied = got == talk_base::StreamResult::Success &&
                 out.Write(block, read, &written, &error) == talk_base::StreamResult::Success && written == read;
      }
      copied = copied && out.Flush();
    }
  }
  platform::Status moved = copied ? platform::MoveNoReplace(staged, to) : platform::Status();
  const bool in_place = copied && (moved.ok() || moved.code() == platform::kErrorAlreadyExists);
  if (!copied || !moved.ok()) (void)platform::RemoveFile(staged);
  return in_place;
}

}  // namespace

OrvaneHttpClient::OrvaneHttpClient(talk_base::Thread* ui_thread, int timeout_ms)
    : ui_thread_(ui_thread),
      timeout_ms_(timeout_ms),
      request_(new talk_base::AsyncHttpRequest("orvane")),
      progress_(std::make_shared<ProgressTarget>()),
      start_ms_(talk_base::ClockMilliseconds()) {
  progress_->client = this;
  progress_->thread = ui_thread_;
  request_->SignalWorkDone.Connect(this, &OrvaneHttpClient::OnRequestDone);
}

OrvaneHttpClient::~OrvaneHttpClient() {
  {
    std::scoped_lock guard(progress_->mutex);
    progress_->client = nullptr;  // the worker may still run: it posts nothing more to us
  }
  if (request_ != nullptr) {
    request_->SignalWorkDone.Disconnect(this);
    request_->Destroy(false);  // it frees itself once its worker has ended
    request_ = nullptr;
  }
  RemoveTempFile();
}

bool OrvaneHttpClient::Prepare(HttpKind kind, const std::string& url) {
  const talk_base::HttpUrl parsed(url);
  kind_ = kind;
  request_->request().method = (kind == HttpKind::Get || kind == HttpKind::Download) ? talk_base::HV_GET
                                                                                   : talk_base::HV_POST;
  request_->set_host(parsed.host());
  request_->set_port(parsed.port());
  request_->set_secure(parsed.secure());  // https goes over TLS with its certificate checked
  request_->set_timeout(timeout_ms_);
  // Every kind asks for exactly the resource named, query included.
  request_->request().path = parsed.full_path();
  log_text_ = talk_base::HttpRequestLogText(parsed.host(), parsed.path());
  return true;
}

bool OrvaneHttpClient::Get(const std::string& url) {
  if (used_) return false;
  used_ = true;
  Prepare(HttpKind::Get, url);
  request_->response().set_body(std::make_unique<talk_base::MemoryBufferStream>());
  SignalRequestReady(this);
  return true;
}

bool OrvaneHttpClient::Post(const std::string& url, const std::string& body) {
  if (used_) return false;
  used_ = true;
  Prepare(HttpKind::Post, url);
  auto content = std::make_unique<talk_base::MemoryBufferStream>();
  std::size_t written = 0;
  int error = 0;
  if (!body.empty()) content->Write(body.data(), body.size(), &written, &error);
  content->SetPosition(0);
  request_->request().SetContent("application/x-www-form-urlencoded", std::move(content));
  request_->response().set_body(std::make_unique<talk_base::MemoryBufferStream>());
  SignalRequestReady(this);
  return true;
}

bool OrvaneHttpClient::FormPost(const std::string& url, const std::vector<HttpFormPart>& parts) {
  if (used_) return false;
  used_ = true;
  const std::optional<std::string> boundary = NewFormBoundary();
  if (!boundary) return false;
  const std::optional<std::string> body = BuildFormBody(parts, *boundary);
  if (!body) return false;  // a file that cannot be read: no request, no event
  Prepare(HttpKind::FormPost, url);
  auto content = std::make_unique<talk_base::MemoryBufferStream>();
  std::size_t written = 0;
  int error = 0;
  content->Write(body->data(), body->size(), &written, &error);
  content->SetPosition(0);
  request_->request().SetContent("multipart/form-data; boundary=" + *boundary,
                                 std::make_unique<ReportingStream>(std::move(content), progress_));
  request_->response().set_body(std::make_unique<talk_base::MemoryBufferStream>());
  SignalRequestReady(this);
  return true;
}

OrvaneHttpClient::DownloadStart OrvaneHttpClient::Download(const std::string& url, const std::string& final_path,
                                                           const std::string& temp_folder) {
  if (used_) return DownloadStart::Failed;
  used_ = true;
  kind_ = HttpKind::Download;
  final_path_ = final_path;
  std::error_code error;
  if (std::filesystem::is_regular_file(final_path_, error)) return DownloadStart::Cached;
  LOG(LS_VERBOSE) << "不存在" << final_path_;
  // A file made anew under a free name: another client downloading the same picture
  // into the same folder keeps its own file.
  talk_base::PathName temp;
  temp.AssignFolder(temp_folder);
  temp.AssignFileName(talk_base::PathName(final_path_).FileName());
  if (!talk_base::CreateUniqueFile(&temp, true)) return DownloadStart::Failed;
  temp_path_ = temp.FullPath();
  auto file = std::make_unique<talk_base::StdioFileStream>();
  int open_error = 0;
  if (!file->Open(temp_path_, "wb", &open_error)) {
    RemoveTempFile();
    return DownloadStart::Failed;
  }
  Prepare(HttpKind::Download, url);
  request_->response().set_body(std::make_unique<ReportingStream>(std::move(file), progress_));
  SignalRequestReady(this);
  return DownloadStart::Queued;
}

void OrvaneHttpClient::StartRequest() {
  if (request_ != nullptr) request_->Start();
}

void OrvaneHttpClient::OnRequestDone(talk_base::SignalThread*) {
  LOG(LS_VERBOSE) << "Http请求结束,总耗时" << talk_base::MillisecondsSince(start_ms_) << " ms";
  LOG(LS_WARNING) << "HTTPPortAllocator: request " << log_text_ << " received error "
                  << request_->response().scode;
  status_ = FinishStatus();
  request_->SignalWorkDone.Disconnect(this);
  request_->Release();
  request_ = nullptr;
  SignalRequestDone(this);
}

int OrvaneHttpClient::FinishStatus() {
  talk_base::HttpResponseMessage& response = request_->response();
  const int status = static_cast<int>(response.scode);
  std::unique_ptr<talk_base::ByteStream> answer = response.release_body();
  if (answer != nullptr) answer->Close();  // a download's file is complete on disk from here
  if (request_->error() != talk_base::HE_NONE) {
    // Cut off, timed out or refused: what arrived is not the resource.
    return status == 200 ? kFailedStatus : status;
  }
  if (status != 200) return status;
  LOG(LS_INFO) << "HTTPPortAllocator: request succeeded";
  if (kind_ != HttpKind::Download) {
    body_ = MemoryText(answer.get());
    return status;
  }
  std::string content_type;
  if (response.HasHeader(talk_base::HH_CONTENT_TYPE, &content_type) && content_type == "text/html") return 404;
  return PutDownloadInPlace() ? status : kFailedStatus;
}

bool OrvaneHttpClient::PutDownloadInPlace() {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(final_path_).parent_path(), error);
  platform::Status moved = platform::MoveNoReplace(temp_path_, final_path_);
  bool in_place = moved.ok() || moved.code() == platform::kErrorAlreadyExists;
  if (moved.ok()) {
    temp_path_.clear();  // the file is the final one now, no longer ours to remove
  } else if (moved.code() == platform::kErrorNotSameDevice) {
    in_place = CopyIntoPlace(temp_path_, final_path_);
  }
  if (!in_place) LOG(LS_ERROR) << "a downloaded picture could not be put in place";
  RemoveTempFile();
  return in_place;
}

void OrvaneHttpClient::RemoveTempFile() {
  if (temp_path_.empty()) return;
  (void)platform::RemoveFile(temp_path_);
  temp_path_.clear();  // the name may be another client's from now on
}

void OrvaneHttpClient::AddListener(lua_State* L, int reference, std::string name) {
  listeners_.push_back({L, reference, std::move(name)});
}

const HttpListener* OrvaneHttpClient::FindListener(std::string_view name) const {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const HttpListener& l) { return l.name == name; });
  return it == listeners_.end() ? nullptr : &*it;
}

void OrvaneHttpClient::ReleaseListeners() {
  for (const HttpListener& listener : listeners_) luaL_unref(listener.L, LUA_REGISTRYINDEX, listener.reference);
  listeners_.clear();
}

void OrvaneHttpClient::OnMessage(talk_base::Message* msg) {
  std::unique_ptr<talk_base::TypedMessageData<std::size_t>> data(
      static_cast<talk_base::TypedMessageData<std::size_t>*>(msg->data));
  if (data != nullptr) SignalProgress(this, data->data());
}

}  // namespace lua
