/*
 * Implements message-only windows over the process-wide window table and each thread's
 * ThreadQueue. A window is stored under a fresh id before its procedure sees kWindowCreated. Only
 * its owner thread destroys it, in a fixed order that cuts off outside senders before the destroy
 * messages run. Posts, timers and sends from other threads go through the owner's queue, while the
 * owner's own sends call the procedure directly.
 */
#include "platform/message_window.h"

#include <memory>
#include <utility>

#include "platform/error_numbers.h"
#include "platform/message_thread_queue.h"
#include "platform/window_publisher.h"

namespace platform {
namespace {

using detail::WindowRecord;

// Every failed lookup or send ends here, so callers see kErrorInvalidWindowHandle whatever the
// cause.
Status GoneStatus(WindowId window) {
  return Status::Error(kErrorInvalidWindowHandle,
                       "no such window: " + std::to_string(static_cast<std::uint64_t>(window)));
}

void Erase(WindowId window) {
  detail::WindowTable& table = detail::Windows();
  std::scoped_lock guard(table.lock);
  table.windows.erase(static_cast<std::uint64_t>(window));
}

}  // namespace

Result<WindowId> CreateMessageWindow(WindowSpec window) {
  std::shared_ptr<detail::ThreadQueue> owner = detail::CurrentQueue();
  if (owner == nullptr) return Status::Error(kErrorNotEnoughMemory, "create window: no message queue");
  auto record = std::make_shared<WindowRecord>();
  record->class_name = std::move(window.class_name);
  record->title = std::move(window.title);
  record->procedure = std::move(window.procedure);
  record->owner = owner;
  record->published = window.published;
  {
    detail::WindowTable& table = detail::Windows();
    std::scoped_lock guard(table.lock);
    // The counter starts at 1 and only grows under the table lock, so no two windows get one id.
    record->id = WindowId{table.next_id++};
    table.windows.emplace(static_cast<std::uint64_t>(record->id), record);
  }
  if (record->published) {
    Status st = detail::PublishWindow(record->id);
    if (!st.ok()) {
      // Publishing failed, so the record is removed before its procedure has seen any message, and
      // no destroy messages run.
      Erase(record->id);
      return std::move(st).WithPrefix("create window: ");
    }
  }
  // A refusal goes through DestroyWindow, which succeeds here because this thread owns the window.
  if (detail::Deliver(*record, {record->id, kWindowCreated, 0, 0}) == -1) {
    DestroyWindow(record->id);
    return Status::Error(kErrorGenFailure, "create window: refused by its procedure");
  }
  return record->id;
}

bool DestroyWindow(WindowId window) {
  std::shared_ptr<WindowRecord> record = detail::FindWindowRecord(window, false);
  // CurrentQueueIfAny keeps a thread without a queue from making one only to be refused.
  if (record == nullptr || record->owner != detail::CurrentQueueIfAny()) return false;
  {
    detail::WindowTable& table = detail::Windows();
    std::scoped_lock guard(table.lock);
    // A repeated call, such as one from the procedure while it handles kWindowDestroyed, returns
    // false here.
    if (record->destroying) return false;
    record->destroying = true;  // from here no send from another thread gets queued
  }
  // Unpublishing and failing the queued sends, timers and sockets come before the destroy
  // messages. The table entry is erased last, so lookups still find the window while its procedure
  // handles them.
  if (record->published) detail::UnpublishWindow(window);
  record->owner->ForgetWindow(window);
  detail::ForgetSocketsOfWindow(window);
  detail::Deliver(*record, {window, kWindowDestroyed, 0, 0});
  detail::Deliver(*record, {window, kWindowFinalDestroy, 0, 0});
  Erase(window);
  return true;
}

std::intptr_t DefaultWindowProcedure(const WindowMessage& msg) {
  if (msg.id == kWindowClosing) DestroyWindow(msg.window);
  return 0;
}

bool IsWindow(WindowId window) { return detail::FindWindowRecord(window, false) != nullptr; }

MessageThreadId WindowThread(WindowId window) {
  std::shared_ptr<WindowRecord> record = detail::FindWindowRecord(window, false);
  return record == nullptr ? kNoMessageThread : record->owner->id();
}

std::string WindowClassName(WindowId window) {
  std::shared_ptr<WindowRecord> record = detail::FindWindowRecord(window, false);
  return record == nullptr ? std::string() : record->class_name;
}

std::string WindowTitle(WindowId window) {
  detail::WindowTable& table = detail::Windows();
  std::scoped_lock guard(table.lock);
  auto it = table.windows.find(static_cast<std::uint64_t>(window));
  return it == table.windows.end() ? std::string() : it->second->title;
}

bool SetWindowTitle(WindowId window, std::string title) {
  detail::WindowTable& table = detail::Windows();
  std::scoped_lock guard(table.lock);
  auto it = table.windows.find(static_cast<std::uint64_t>(window));
  if (it == table.windows.end()) return false;
  it->second->title = std::move(title);  // lookups read it live, so this publishes it
  return true;
}

bool PostWindowMessage(WindowId window, std::uint32_t id, std::uintptr_t first, std::intptr_t second) {
  // live_only means a window being destroyed takes no more posts; SendWindowMessage instead checks
  // liveness inside EnqueueSend.
  std::shared_ptr<WindowRecord> record = detail::FindWindowRecord(window, true);
  if (record == nullptr) return false;
  return record->owner->Post({{window, id, first, second}, nullptr});
}

Result<std::intptr_t> SendWindowMessage(WindowId window, std::uint32_t id, std::uintptr_t first,
                                        std::intptr_t second) {
  std::shared_ptr<WindowRecord> record = detail::FindWindowRecord(window, false);
  if (record == nullptr) return GoneStatus(window);
  std::shared_ptr<detail::ThreadQueue> me = detail::CurrentQueue();
  if (record->owner == me) return detail::Deliver(*record, {window, id, first, second});
  if (me == nullptr) return Status::Error(kErrorNotEnoughMemory, "send: no message queue");
  auto send = std::make_shared<detail::SendRecord>();
  send->msg = {window, id, first, second};
  send->sender = me;
  if (!detail::EnqueueSend(window, send)) return GoneStatus(window);
  // WaitForSend returns once the target has run or failed the send; the shared record stays valid
  // for reading after it.
  me->WaitForSend(*send);
  // The acquire load pairs with the result being written before state turns 1, so result is read
  // only after a run; a failed send maps to the same status as a missing window.
  if (send->state.load(std::memory_order_acquire) != 1) return GoneStatus(window);
  return send->result;
}

bool SetWindowTimer(WindowId window, std::uintptr_t timer_id, std::uint32_t interval_ms) {
  std::shared_ptr<WindowRecord> record = detail::FindWindowRecord(window, true);
  if (record == nullptr) return false;
  record->owner->SetTimer(window, timer_id, interval_ms);
  return true;
}

bool KillWindowTimer(WindowId window, std::uintptr_t timer_id) {
  // Looks up without live_only, so a timer can still be killed while the window is being
  // destroyed.
  std::shared_ptr<WindowRecord> record = detail::FindWindowRecord(window, false);
  return record != nullptr && record->owner->KillTimer(window, timer_id);
}

}  // namespace platform
