// Typed signals and slots: a signal calls the connected member functions of its
// receivers in connection order, on the emitting thread. Either side may be destroyed at
// any time, also from inside a slot of the emission under way, and no call reaches a
// destroyed receiver.
//
// Locks: an emission holds its signal's lock while it calls the slots. A signal's lock
// is always taken before a receiver's; a receiver that needs a signal's lock while
// holding its own only tries it, so a slot that disconnects itself and a receiver dying
// on another thread cannot lock each other out. When the try fails, the receiver lets go
// of its own lock and waits its turn at that signal: emissions starting on other threads
// hold back until it had it, so threads emitting without pause cannot starve it.
//
// Receivers on several threads: the base class disconnects only after the derived
// parts are gone, so a receiver that other threads emit to calls DisconnectAll() first
// thing in its most-derived destructor. That call returns once no emission of its
// signals is running on another thread, and no call reaches it afterwards. A signal and
// one of its receivers are not destroyed at the same time on two threads: whoever owns
// both orders them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <set>
#include <thread>
#include <type_traits>

#include "talk_base/base/CriticalLock.h"

namespace sigslot {

// Lock policies. A signal or receiver derives from one; every list operation runs
// between its lock and unlock.
class single_threaded : public talk_base::Lockable {
 public:
  void lock() override {}
  bool try_lock() { return true; }
  void unlock() override {}
};

// One re-entrant critical section per object.
class multi_threaded_local : public talk_base::Lockable {
 public:
  multi_threaded_local() = default;
  multi_threaded_local(const multi_threaded_local&) {}  // a copy gets a lock of its own
  multi_threaded_local& operator=(const multi_threaded_local&) { return *this; }
  void lock() override { lock_.Enter(); }
  bool try_lock() { return lock_.TryEnter(); }
  void unlock() override { lock_.Leave(); }

 private:
  talk_base::CriticalLock lock_;
};

class has_slots_interface;

class _signal_base_interface {
 public:
  // Drops every connection to the receiver without telling it. False, having done
  // nothing, when another thread holds the signal's lock (an emission is running there).
  virtual bool TryDisconnectSlot(has_slots_interface* receiver) = 0;
  // Appends, for every connection to old_receiver, a copy aimed at new_receiver. False,
  // having done nothing, when another thread holds the signal's lock.
  virtual bool TryDuplicateSlot(const has_slots_interface* old_receiver, has_slots_interface* new_receiver) = 0;
  // For a receiver whose TryDisconnectSlot failed: called under the receiver's lock, it
  // makes emissions starting on other threads wait (a signal cannot go away meanwhile: a
  // signal and its receiver are not destroyed at the same time on two threads).
  virtual void QueueDisconnect() = 0;
  // Then, not holding the receiver's lock: waits for the signal's lock, drops every
  // connection to the receiver and has the receiver forget the signal. Ends the wait
  // QueueDisconnect began.
  virtual void DisconnectSlotInTurn(has_slots_interface* receiver) = 0;

 protected:
  ~_signal_base_interface() = default;
};

class has_slots_interface {
 public:
  virtual void AddSender(_signal_base_interface* sender) = 0;
  virtual void RemoveSender(_signal_base_interface* sender) = 0;
  virtual ~has_slots_interface() = default;
  virtual void DisconnectAll() = 0;
};

// The base of every receiver: remembers the signals connected to it, so that its
// destruction leaves none of them pointing at it.
template <class mt_policy = single_threaded>
class has_slots : public has_slots_interface, private mt_policy {
 public:
  has_slots() = default;
  has_slots(const has_slots& other) : has_slots_interface(), mt_policy() {
    std::set<_signal_base_interface*> copied;
    for (unsigned tries = 0;;) {
      {
        talk_base::LockableGuard guard(const_cast<has_slots&>(other));
        bool all = true;
        for (_signal_base_interface* sender : other.senders_) {
          if (copied.count(sender) != 0) continue;
          if (sender->TryDuplicateSlot(&other, this)) {
            copied.insert(sender);
          } else {
            all = false;
          }
        }
        if (all) return;
      }
      BackOff(++tries);  // an emission on another thread holds that signal
    }
  }
  has_slots& operator=(const has_slots&) = delete;
  ~has_slots() override { has_slots::DisconnectAll(); }

  void AddSender(_signal_base_interface* sender) override {
    talk_base::LockableGuard guard(*this);
    senders_.insert(sender);
  }
  void RemoveSender(_signal_base_interface* sender) override {
    talk_base::LockableGuard guard(*this);
    senders_.erase(sender);
  }
  // Returns once every signal has let go of this receiver. A signal whose lock another
  // thread holds is running an emission that may call us: our lock is let go (so that
  // the emission's slots may still disconnect) and we wait for that signal's lock in
  // the one order, signal first, with new emissions on other threads held back.
  void DisconnectAll() override {
    for (;;) {
      _signal_base_interface* busy = nullptr;
      {
        talk_base::LockableGuard guard(*this);
        // TryDisconnectSlot does not call back into this object, so the set is stable.
        for (auto it = senders_.begin(); it != senders_.end();) {
          if ((*it)->TryDisconnectSlot(this)) {
            it = senders_.erase(it);
          } else {
            busy = *it++;
          }
        }
        if (busy == nullptr) return;
        busy->QueueDisconnect();
      }
      busy->DisconnectSlotInTurn(this);  // takes our lock again through RemoveSender
    }
  }

 private:
  // Emissions are short as a rule: yield first, then stop burning a core on a long one.
  static void BackOff(unsigned tries) {
    if (tries < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  std::set<_signal_base_interface*> senders_;
};

template <class... Args>
class _connection_base {
 public:
  virtual ~_connection_base() = default;
  virtual has_slots_interface* GetDestination() const = 0;
  virtual void Emit(Args... args) = 0;
  virtual std::unique_ptr<_connection_base> Clone() const = 0;
  virtual std::unique_ptr<_connection_base> Duplicate(has_slots_interface* new_receiver) const = 0;

  bool dead = false;  // disconnected during an emission; freed when the outermost one ends
};

template <class Dest, class... Args>
class _connection final : public _connection_base<Args...> {
 public:
  using Method = void (Dest::*)(Args...);
  _connection(has_slots_interface* receiver, Method method) : receiver_(receiver), method_(method) {}

  has_slots_interface* GetDestination() const override { return receiver_; }
  void Emit(Args... args) override { (static_cast<Dest*>(receiver_)->*method_)(args...); }
  std::unique_ptr<_connection_base<Args...>> Clone() const override {
    return std::make_unique<_connection>(receiver_, method_);
  }
  std::unique_ptr<_connection_base<Args...>> Duplicate(has_slots_interface* new_receiver) const override {
    return std::make_unique<_connection>(new_receiver, method_);
  }

 private:
  // Alive while connected: its destruction disconnects it. Kept as the base and cast at
  // each call, since a copy is connected while its Dest part is still being built.
  has_slots_interface* receiver_;
  Method method_;
};

// The connection list and its operations, written once for every arity.
//
// While an emission runs, disconnected connections are only marked dead and the list
// never shrinks, so the walk's position stays valid whatever a slot disconnects (itself,
// the next connection, all of them) or connects. The destructor also works from inside
// a slot: it flags every running emission, which then returns without touching the
// signal again.
template <class mt_policy, class... Args>
class _signal_base : public _signal_base_interface, private mt_policy {
 public:
  _signal_base() = default;
  _signal_base(const _signal_base& other) : _signal_base_interface(), mt_policy() {
    talk_base::LockableGuard guard(const_cast<_signal_base&>(other));
    for (const auto& c : other.connections_) {
      if (c->dead) continue;
      connections_.push_back(c->Clone());
      c->GetDestination()->AddSender(this);
    }
  }
  _signal_base& operator=(const _signal_base&) = delete;
  ~_signal_base() {
    DisconnectAll();
    for (Emission* e = emissions_; e != nullptr; e = e->outer) e->signal_destroyed = true;
  }

  template <class Dest, class Owner>
    requires std::is_base_of_v<Owner, Dest> && std::is_base_of_v<has_slots_interface, Dest>
  void Connect(Dest* receiver, void (Owner::*method)(Args...)) {
    talk_base::LockableGuard guard(*this);
    connections_.push_back(std::make_unique<_connection<Dest, Args...>>(receiver, method));
    receiver->AddSender(this);
  }

  void Emit(Args... args) {
    if (queued_disconnects_.load(std::memory_order_acquire) != 0) WaitForQueuedDisconnects();
    this->lock();
    Emission emission{this, emissions_};
    if (emissions_ == nullptr) emitting_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    emissions_ = &emission;
    // Connections appended by a slot are reached too; the end is re-read every step.
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if ((*it)->dead) continue;
      (*it)->Emit(args...);
      if (emission.signal_destroyed) return;  // the signal and its lock are gone
    }
  }
  void operator()(Args... args) { Emit(args...); }

  // Removes the first connection to the receiver.
  void Disconnect(has_slots_interface* receiver) {
    talk_base::LockableGuard guard(*this);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const auto& c) { return !c->dead && c->GetDestination() == receiver; });
    if (it == connections_.end()) return;
    Remove(it);
    // The receiver forgets this signal only with its last connection here, or its
    // destruction would leave the others pointing at freed memory.
    if (!IsConnected(receiver)) receiver->RemoveSender(this);
  }

  void DisconnectAll() {
    talk_base::LockableGuard guard(*this);
    std::set<has_slots_interface*> told;
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->dead) {
        ++it;
        continue;
      }
      has_slots_interface* receiver = (*it)->GetDestination();
      if (told.insert(receiver).second) receiver->RemoveSender(this);
      it = Remove(it);
    }
  }

  bool IsConnected(const has_slots_interface* receiver) {
    talk_base::LockableGuard guard(*this);
    return std::any_of(connections_.begin(), connections_.end(),
                       [&](const auto& c) { return !c->dead && c->GetDestination() == receiver; });
  }
  bool IsEmpty() {
    talk_base::LockableGuard guard(*this);
    return std::all_of(connections_.begin(), connections_.end(), [](const auto& c) { return c->dead; });
  }

  bool TryDisconnectSlot(has_slots_interface* receiver) override {
    if (!this->try_lock()) return false;
    for (auto it = connections_.begin(); it != connections_.end();) {
      it = (!(*it)->dead && (*it)->GetDestination() == receiver) ? Remove(it) : std::next(it);
    }
    this->unlock();
    return true;
  }
  bool TryDuplicateSlot(const has_slots_interface* old_receiver, has_slots_interface* new_receiver) override {
    if (!this->try_lock()) return false;
    const auto end = connections_.end();  // copies are appended: don't walk into them
    std::size_t copies = 0;
    for (auto it = connections_.begin(); it != end; ++it) {
      if ((*it)->dead || (*it)->GetDestination() != old_receiver) continue;
      connections_.push_back((*it)->Duplicate(new_receiver));
      ++copies;
    }
    if (copies > 0) new_receiver->AddSender(this);
    this->unlock();
    return true;
  }
  void QueueDisconnect() override { queued_disconnects_.fetch_add(1, std::memory_order_acq_rel); }
  void DisconnectSlotInTurn(has_slots_interface* receiver) override {
    talk_base::LockableGuard guard(*this);
    queued_disconnects_.fetch_sub(1, std::memory_order_acq_rel);
    for (auto it = connections_.begin(); it != connections_.end();) {
      it = (!(*it)->dead && (*it)->GetDestination() == receiver) ? Remove(it) : std::next(it);
    }
    receiver->RemoveSender(this);
  }

 private:
  using Connection = _connection_base<Args...>;
  using List = std::list<std::unique_ptr<Connection>>;
  // Lives on the emitter's stack. Its end, also when a slot throws, unlinks it, frees
  // what the emission left dead and unlocks, unless the signal is gone by then.
  struct Emission {
    Emission(_signal_base* s, Emission* o) : signal(s), outer(o) {}
    Emission(const Emission&) = delete;
    Emission& operator=(const Emission&) = delete;
    ~Emission() {
      if (signal_destroyed) return;
      signal->emissions_ = outer;
      if (outer == nullptr) {
        signal->PurgeDead();
        signal->emitting_thread_.store(std::thread::id(), std::memory_order_relaxed);
      }
      signal->unlock();
    }
    _signal_base* signal;
    Emission* outer;  // the emission this one runs inside, if any
    bool signal_destroyed = false;
  };

  // Erases now, or only marks while an emission walks the list.
  typename List::iterator Remove(typename List::iterator it) {
    if (emissions_ == nullptr) return connections_.erase(it);
    (*it)->dead = true;
    return std::next(it);
  }
  void PurgeDead() {
    connections_.remove_if([](const auto& c) { return c->dead; });
  }
  // A receiver waits for our lock to disconnect: an emission on another thread lets it go
  // first. A slot emitting again on the thread whose emission holds the lock goes on at
  // once; the receiver is waiting for that emission to end.
  void WaitForQueuedDisconnects() {
    while (queued_disconnects_.load(std::memory_order_acquire) != 0 &&
           emitting_thread_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
      std::this_thread::yield();
    }
  }

  List connections_;
  Emission* emissions_ = nullptr;  // innermost running emission; they live on the emitters' stacks
  std::atomic<int> queued_disconnects_{0};
  std::atomic<std::thread::id> emitting_thread_{};  // the thread of the running emissions, if any
};

template <class mt_policy = single_threaded>
class signal0 : public _signal_base<mt_policy> {};
template <class A1, class mt_policy = single_threaded>
class signal1 : public _signal_base<mt_policy, A1> {};
template <class A1, class A2, class mt_policy = single_threaded>
class signal2 : public _signal_base<mt_policy, A1, A2> {};
template <class A1, class A2, class A3, class mt_policy = single_threaded>
class signal3 : public _signal_base<mt_policy, A1, A2, A3> {};
template <class A1, class A2, class A3, class A4, class mt_policy = single_threaded>
class signal4 : public _signal_base<mt_policy, A1, A2, A3, A4> {};

}  // namespace sigslot
