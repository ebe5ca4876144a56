#include "file/TransferServerLink.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>

// The gate between one connection's callbacks and the transfer: a callback passes only
// while the conversation is current, and its end is known, so the one who ends the
// conversation can wait for it.
class TransferServerLink::Conversation {
 public:
  // A callback's pass through the gate, left however the callback ends.
  class Turn {
   public:
    explicit Turn(Conversation& conversation) : conversation_(conversation), entered_(conversation.Enter()) {}
    ~Turn() {
      if (entered_) conversation_.Leave();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    explicit operator bool() const { return entered_; }

   private:
    Conversation& conversation_;
    const bool entered_;
  };

  explicit Conversation(StepHook hook) : hook_(std::move(hook)) {}
  // Before the connection opens: the replaced conversations whose callback under way the
  // first callback of this one waits out.
  void Follow(std::vector<std::shared_ptr<Conversation>> replaced) {
    std::scoped_lock guard(mutex_);
    replaced_ = std::move(replaced);
  }
  // No callback starts after this; never waits.
  void Stop() {
    std::scoped_lock guard(mutex_);
    ended_ = true;
  }
  bool Idle() {
    std::scoped_lock guard(mutex_);
    return running_on_ == std::thread::id();
  }
  bool RunsHere() {
    std::scoped_lock guard(mutex_);
    return running_on_ == std::this_thread::get_id();
  }
  // Returns once no callback runs, but at once inside one: it would wait for itself.
  void WaitIdle() {
    std::unique_lock guard(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    const auto idle = [&] { return running_on_ == std::thread::id() || running_on_ == self; };
    if (idle()) return;
    if (hook_) {
      guard.unlock();
      hook_(Step::AwaitingCallback);
      guard.lock();
    }
    left_.wait(guard, idle);
  }

 private:
  // False once the conversation has ended: the callback is dropped.
  bool Enter() {
    std::vector<std::shared_ptr<Conversation>> replaced;
    {
      std::scoped_lock guard(mutex_);
      replaced = std::move(replaced_);
    }
    // Stopped before this connection opened, they start nothing more once idle.
    for (const auto& earlier : replaced) earlier->WaitIdle();
    std::scoped_lock guard(mutex_);
    if (ended_) return false;
    running_on_ = std::this_thread::get_id();
    return true;
  }
  void Leave() {
    std::scoped_lock guard(mutex_);
    running_on_ = {};
    left_.notify_all();
  }

  const StepHook hook_;
  std::mutex mutex_;  // taken after the link's, where both are held
  std::condition_variable left_;
  bool ended_ = false;
  std::thread::id running_on_;  // the receive thread while inside a callback; none between them
  std::vector<std::shared_ptr<Conversation>> replaced_;  // emptied by the first callback
};

// The connection's last owner closes its descriptor and joins its thread: this link, or
// its receive thread when the transfer was freed from inside a callback.
TransferServerLink::~TransferServerLink() { Close(); }

bool TransferServerLink::Open(const FileServerEndpoint& where, OvServer2::PacketCallback on_packet,
                              OvServer2::ErrorCallback on_error) {
  // What the ended conversation still reads or loses belongs to the road the transfer has
  // left (a relay that hangs up on a receive turned offline): it no longer reaches it.
  auto conversation = std::make_shared<Conversation>(step_hook_);
  auto server = std::make_shared<OvServer2>(where.host, where.port);
  server->SetCallbacks(
      [conversation, on_packet = std::move(on_packet)](OvServer2& connection, std::uint32_t id, std::uint32_t length,
                                                       std::span<const std::uint8_t> message) {
        const Conversation::Turn turn(*conversation);
        if (turn) on_packet(connection, id, length, message);
      },
      [conversation, on_error = std::move(on_error)](int code) {
        const Conversation::Turn turn(*conversation);
        if (turn) on_error(code);
      });
  std::shared_ptr<OvServer2> ended;
  {
    std::scoped_lock guard(mutex_);
    if (closed_) return false;
    if (server_ != nullptr) {
      // Stopped with the swap, so none of its callbacks starts once the new conversation
      // is the link's, however long this thread takes to go on.
      conversation_->Stop();
      std::erase_if(replaced_, [](const Ended& e) { return e.conversation->Idle(); });
      replaced_.push_back({server_, conversation_});
      ended = server_;
    }
    std::vector<std::shared_ptr<Conversation>> earlier;
    for (const Ended& e : replaced_) earlier.push_back(e.conversation);
    conversation->Follow(std::move(earlier));
    server_ = server;
    conversation_ = conversation;
  }
  if (ended != nullptr) {
    if (step_hook_) step_hook_(Step::Replaced);
    // Its callback under way is not waited for here: the thread that changes the road
    // may be the UI's, and the new conversation's first callback waits for it instead.
    ended->Close();
  }
  // A Close from now on reaches this connection, and makes its Open give up even before
  // it began.
  return server->Open() == 1;
}

std::shared_ptr<OvServer2> TransferServerLink::Current() {
  std::scoped_lock guard(mutex_);
  return server_;
}

bool TransferServerLink::InReplacedCallbackLocked() const {
  return std::any_of(replaced_.begin(), replaced_.end(), [](const Ended& e) { return e.conversation->RunsHere(); });
}

int TransferServerLink::SendAll(std::span<const std::uint8_t> bytes) {
  std::shared_ptr<OvServer2> server;
  {
    std::scoped_lock guard(mutex_);
    // A callback of the road the transfer has left would speak on the new road's
    // connection, to a server that knows nothing of the old one.
    if (InReplacedCallbackLocked()) return 0;
    server = server_;
  }
  return server != nullptr ? server->SendAll(bytes) : 0;
}

bool TransferServerLink::HasConversation() { return Current() != nullptr; }

void TransferServerLink::Close() {
  std::vector<Ended> ending;
  {
    std::scoped_lock guard(mutex_);
    closed_ = true;
    // Copied, not taken: a Close beside this one must wait for the same callbacks.
    ending = replaced_;
    if (server_ != nullptr) ending.push_back({server_, conversation_});
  }
  End(ending);
}

void TransferServerLink::End(const std::vector<Ended>& ending) {
  for (const Ended& e : ending) {
    e.conversation->Stop();  // first: the loss that the shutdown causes is not reported
    e.server->Close();  // a callback that waits on the connection wakes, and ends
  }
  for (const Ended& e : ending) e.conversation->WaitIdle();
}
