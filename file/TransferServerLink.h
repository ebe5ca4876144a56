// The server connection of a transfer (relay, offline-file or picture server), reached
// from any of the transfer's threads. Each road opens a conversation of its own (a receive
// turned into an offline download, a send turned offline); Close, from any thread and
// even from inside the connection's own callback, ends the conversation and shuts the
// link.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "file/OvServer2.h"
#include "file/file_packet.h"
#include "file/file_servers.h"
#include "talk_base/base/logging.h"

class TFileMsg;

// Ending a conversation (Close, or the Open that replaces it) guarantees that none of its
// callbacks starts once the call has returned, whichever thread made it. A callback that
// has started runs to its end. Close waits for that end when it comes from another thread,
// also for a callback of a conversation an Open replaced (the callbacks run on each
// conversation's receive thread, one at a time); made from inside the callback, it returns
// at once, the callback still running below it. So a callback must not wait for a thread
// that closes the link. Open waits for no callback: the replaced conversation's callback
// under way ends on its own, the new conversation's first callback waits for it (the
// link's callbacks never run two at once), and what it sends is refused, never put on the
// new connection. Neither call waits for a connect, read or send: the connection's
// shutdown wakes them.
class TransferServerLink {
 public:
  TransferServerLink() = default;
  ~TransferServerLink();  // closes
  TransferServerLink(const TransferServerLink&) = delete;
  TransferServerLink& operator=(const TransferServerLink&) = delete;

  // Stops the conversation there was and shuts its connection, makes a new one with these
  // callbacks and connects it, with a receive thread: false when the link was closed, or
  // is closed before this is done, or it cannot connect.
  bool Open(const FileServerEndpoint& where, OvServer2::PacketCallback on_packet, OvServer2::ErrorCallback on_error);
  // Open for a transfer of type T: its messages and the connection's loss reach those
  // members only while the transfer lives (the connection may outlast it by a moment).
  template <class T>
  bool OpenFor(const FileServerEndpoint& where, std::weak_ptr<TFileMsg> owner,
               void (T::*on_packet)(std::uint32_t, std::span<const std::uint8_t>), void (T::*on_lost)(),
               const char* gone_text) {
    return Open(
        where,
        [owner, on_packet, gone_text](OvServer2&, std::uint32_t id, std::uint32_t,
                                      std::span<const std::uint8_t> message) {
          if (auto self = std::static_pointer_cast<T>(owner.lock())) {
            ((*self).*on_packet)(id, message);
          } else {
            LOG(LS_WARNING) << gone_text;
          }
        },
        [owner, on_lost](int) {
          if (auto self = std::static_pointer_cast<T>(owner.lock())) ((*self).*on_lost)();
        });
  }
  // Writes a request with `write` and sends it whole: false when it cannot be written
  // (logged) or the connection fails (logged with `send_failed`, when given, and the
  // transfer's guid).
  template <class Request>
  bool SendRequest(const Request& request, int (*write)(const Request&, std::span<std::uint8_t>, std::size_t*),
                   const char* send_failed, const std::string& guid) {
    std::array<std::uint8_t, file_packet::kBufferSize> out{};
    std::size_t length = 0;
    if (const int rc = write(request, out, &length); rc != 0) {
      LOG(LS_ERROR) << "file: package fail, ret = " << rc;
      return false;
    }
    if (SendAll(std::span(out.data(), length)) != 1) {
      if (send_failed != nullptr) {
        LOG(LS_ERROR) << send_failed << guid;
      }
      return false;
    }
    return true;
  }
  // One whole message on the current conversation: 1 when it all went out.
  int SendAll(std::span<const std::uint8_t> bytes);
  // Whether a conversation was made (the transfer took a server road).
  bool HasConversation();
  // Ends the conversation, and those an Open replaced (a connect, read or send under way
  // wakes up, no receive thread and no callback starts after this returns, and none is
  // still running but the caller's own) and shuts the link: no later Open connects.
  void Close();

  // Points where a test holds a thread; the hook runs on that thread, with no lock held.
  enum class Step {
    Replaced,          // an Open has stopped the old conversation and not yet shut its connection
    AwaitingCallback,  // a thread is about to wait for a callback running on another
  };
  using StepHook = std::function<void(Step)>;
  void SetStepHookForTesting(StepHook hook) { step_hook_ = std::move(hook); }  // before the first Open

 private:
  class Conversation;
  struct Ended {
    std::shared_ptr<OvServer2> server;
    std::shared_ptr<Conversation> conversation;
  };
  std::shared_ptr<OvServer2> Current();
  // Under mutex_: the calling thread runs a callback of a replaced conversation.
  bool InReplacedCallbackLocked() const;
  static void End(const std::vector<Ended>& ending);

  // Lock order: mutex_, then a conversation's own lock (stopped and looked at under
  // mutex_). Neither is held while a connection works, a callback runs or a thread waits.
  std::mutex mutex_;  // guards what follows
  std::shared_ptr<OvServer2> server_;  // also held by its receive thread and by callers at work on it
  std::shared_ptr<Conversation> conversation_;  // server_'s callbacks reach the transfer through it
  // Conversations an Open replaced, stopped already, whose callback may still run: a Close
  // waits for them. Those found idle at the next Open are let go.
  std::vector<Ended> replaced_;
  bool closed_ = false;
  StepHook step_hook_;  // copied into each conversation as it is made
};
