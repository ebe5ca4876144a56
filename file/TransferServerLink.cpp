#include "file/TransferServerLink.h"

#include <condition_variable>
#include <thread>
#include <utility>

// The gate between one connection's callbacks and the transfer: a callback passes only
// while the conversation is current, and its end is known, so the one who ends the
// conversation can wait for it.
class TransferServerLink::Conversation {
 public:
  // False once the conversation has ended: the callback is dropped.
  bool Enter() {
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
  // No callback starts after this.
  void Stop() {
    std::scoped_lock guard(mutex_);
    ended_ = true;
  }
  // Returns once no callback runs, but at once inside one: it would wait for itself.
  void WaitIdle() {
    std::unique_lock guard(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    left_.wait(guard, [&] { return running_on_ == std::thread::id() || running_on_ == self; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  bool ended_ = false;
  std::thread::id running_on_;  // the receive thread while inside a callback; none between them
};

// The connection's last owner closes its descriptor and joins its thread: this link, or
// its receive thread when the transfer was freed from inside a callback.
TransferServerLink::~TransferServerLink() { Close(); }

bool TransferServerLink::Open(const FileServerEndpoint& where, OvServer2::PacketCallback on_packet,
                              OvServer2::ErrorCallback on_error) {
  // What the ended conversation still reads or loses belongs to the road the transfer has
  // left (a relay that hangs up on a receive turned offline): it no longer reaches it.
  auto conversation = std::make_shared<Conversation>();
  auto server = std::make_shared<OvServer2>(where.host, where.port);
  server->SetCallbacks(
      [conversation, on_packet = std::move(on_packet)](OvServer2& connection, std::uint32_t id, std::uint32_t length,
                                                       std::span<const std::uint8_t> message) {
        if (!conversation->Enter()) return;
        on_packet(connection, id, length, message);
        conversation->Leave();
      },
      [conversation, on_error = std::move(on_error)](int code) {
        if (!conversation->Enter()) return;
        on_error(code);
        conversation->Leave();
      });
  std::shared_ptr<OvServer2> ended;
  std::shared_ptr<Conversation> ended_conversation;
  {
    std::scoped_lock guard(mutex_);
    if (closed_) return false;
    ended = std::exchange(server_, server);
    ended_conversation = std::exchange(conversation_, conversation);
  }
  if (ended != nullptr) End(*ended, *ended_conversation);
  // A Close from now on reaches this connection, and makes its Open give up even before
  // it began.
  return server->Open() == 1;
}

std::shared_ptr<OvServer2> TransferServerLink::Current() {
  std::scoped_lock guard(mutex_);
  return server_;
}

int TransferServerLink::SendAll(std::span<const std::uint8_t> bytes) {
  std::shared_ptr<OvServer2> server = Current();
  return server != nullptr ? server->SendAll(bytes) : 0;
}

bool TransferServerLink::HasConversation() { return Current() != nullptr; }

void TransferServerLink::Close() {
  std::shared_ptr<OvServer2> server;
  std::shared_ptr<Conversation> conversation;
  {
    std::scoped_lock guard(mutex_);
    closed_ = true;
    server = server_;
    conversation = conversation_;
  }
  if (server != nullptr) End(*server, *conversation);
}

void TransferServerLink::End(OvServer2& server, Conversation& conversation) {
  conversation.Stop();  // first: the loss that the shutdown causes is not reported
  server.Close();  // a callback that waits on the connection wakes, and ends
  conversation.WaitIdle();
}
