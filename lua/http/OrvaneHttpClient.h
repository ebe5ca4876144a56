// One web request of the scripts: a GET, a urlencoded POST, a multipart form POST or a
// picture download into the data folders. It prepares its request, is queued by the
// factory, runs it on the request's own worker thread and keeps the result for the
// factory to hand to the scripts' listeners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"

namespace talk_base {
class AsyncHttpRequest;
class SignalThread;
class Thread;
}  // namespace talk_base

namespace lua {

enum class HttpKind { Get = 0, FormPost = 1, Post = 2, Download = 3 };

struct HttpFormPart {
  std::string name;
  std::string value;  // the text, or the path of the file to send
  std::string type;   // "text" or "file"; other parts are skipped
};

// A script function bound to an event name; the reference is in the registry of L.
struct HttpListener {
  lua_State* L = nullptr;
  int reference = LUA_NOREF;
  std::string name;
};

struct ProgressTarget;

// Lives on the UI thread (its creator's), owned by the factory; the request's worker
// reaches it only through the progress target, which the destructor cuts first.
class OrvaneHttpClient : public sigslot::has_slots<>, private talk_base::MessageHandler {
 public:
  // Status reported when the answer said 200 but the request broke off or the file
  // could not be put in place: never 200 for what did not arrive.
  static constexpr int kFailedStatus = 500;

  OrvaneHttpClient(talk_base::Thread* ui_thread, int timeout_ms);
  ~OrvaneHttpClient() override;
  OrvaneHttpClient(const OrvaneHttpClient&) = delete;
  OrvaneHttpClient& operator=(const OrvaneHttpClient&) = delete;

  // Each prepares the one request of this client and raises SignalRequestReady; false
  // (nothing raised) when this client was used already or the request could not be made.
  bool Get(const std::string& url);
  bool Post(const std::string& url, const std::string& body);
  bool FormPost(const std::string& url, const std::vector<HttpFormPart>& parts);
  enum class DownloadStart { Queued, Cached, Failed };
  // Into final_path (its folder made when needed) through a new file in temp_folder.
  // Cached: final_path exists and nothing is requested.
  DownloadStart Download(const std::string& url, const std::string& final_path, const std::string& temp_folder);

  // The factory: runs the prepared request.
  void StartRequest();

  HttpKind kind() const { return kind_; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  const std::string& final_path() const { return final_path_; }

  // Listeners in the order added; the first of a name is the one called.
  void AddListener(lua_State* L, int reference, std::string name);
  const HttpListener* FindListener(std::string_view name) const;
  // Releases the listeners' registry references (the factory, before deleting).
  void ReleaseListeners();

  sigslot::signal1<OrvaneHttpClient*> SignalRequestReady;
  sigslot::signal1<OrvaneHttpClient*> SignalRequestDone;
  // The bytes of one read (upload) or write (download), told on the UI thread.
  sigslot::signal2<OrvaneHttpClient*, std::size_t> SignalProgress;

 private:
  bool Prepare(HttpKind kind, const std::string& url);
  void OnRequestDone(talk_base::SignalThread* thread);
  int FinishStatus();
  bool PutDownloadInPlace();
  void RemoveTempFile();
  void OnMessage(talk_base::Message* msg) override;  // progress from the worker

  talk_base::Thread* ui_thread_;  // borrowed: the UI thread outlives every client
  int timeout_ms_;
  talk_base::AsyncHttpRequest* request_ = nullptr;  // counted; null once released
  std::shared_ptr<ProgressTarget> progress_;
  std::vector<HttpListener> listeners_;
  HttpKind kind_ = HttpKind::Get;
  bool used_ = false;
  std::string log_text_;  // host and path, no query
  std::string final_path_;
  std::string temp_path_;  // ours alone while set; cleared once moved or removed
  std::uint32_t start_ms_;
  int status_ = 0;
  std::string body_;
};

}  // namespace lua
