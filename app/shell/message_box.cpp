// Message boxes as log lines, with a hook for tests.
#include "app/shell/message_box.h"

#include <mutex>

#include "talk_base/base/logging.h"

namespace {

// One lock guards both hooks; each reader copies the function under it and calls the copy only
// after letting go.
std::mutex g_hook_lock;
std::function<void(const std::string&, const std::string&)> g_hook;
std::function<bool(const std::string&, const std::string&)> g_answerer;

}  // namespace

int ShowMessageBox(const std::string& text, const std::string& caption) {
  LOG(LS_WARNING) << "message box \"" << caption << "\": " << text;
  // Calling the copy outside the lock lets a hook show another box or replace itself without
  // deadlocking on the non-recursive mutex, and a hook swapped meanwhile still runs to its end.
  std::function<void(const std::string&, const std::string&)> hook;
  {
    std::scoped_lock guard(g_hook_lock);
    hook = g_hook;
  }
  if (hook) hook(text, caption);
  return 1;
}

void SetMessageBoxHookForTesting(std::function<void(const std::string&, const std::string&)> hook) {
  std::scoped_lock guard(g_hook_lock);
  g_hook = std::move(hook);
}

bool AskYesNo(const std::string& text, const std::string& caption) {
  LOG(LS_WARNING) << "question box \"" << caption << "\": " << text;
  std::function<bool(const std::string&, const std::string&)> answerer;
  {
    std::scoped_lock guard(g_hook_lock);
    answerer = g_answerer;
  }
  // With no answerer installed, the answer is false, so every question reads as "No".
  return answerer ? answerer(text, caption) : false;
}

void SetQuestionAnswererForTesting(std::function<bool(const std::string&, const std::string&)> answerer) {
  std::scoped_lock guard(g_hook_lock);
  g_answerer = std::move(answerer);
}
