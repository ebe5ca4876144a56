// The client thread object of one login: a thread of its own that owns the login's
// server connections and services and lends them to the main object while it lives.
// The login state machine runs on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/main_object/LoginLinks.h"
#include "app/main_object/MainDll.h"
#include "talk_base/MessageHandler.h"
#include "talk_base/Thread.h"
#include "talk_base/sigslot.h"

// Made, started and destroyed on the UI thread by the main object; destroying it stops
// its thread first, then its connections and services go (LoginLinks' order).
class MainDll::Private : public talk_base::Thread,
                         public talk_base::MessageHandler,
                         public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Creates the four connections and the four services and lends them to the owner.
  explicit Private(MainDll* owner);
  ~Private() override;

  // Starts a login of this user with this text (cut to 40 bytes) and mode.
  void LoginAction(std::uint64_t user_id, std::string_view text, int mode);
  // The user's stop: the client closes and stays logged out.
  void UserStop();

  void OnMessage(talk_base::Message* msg) override;
  const LoginLinks* links() const { return &links_; }

 private:
  MainDll* owner_;  // borrowed: the main object outlives every client thread object
  LoginLinks links_;
  std::uint64_t user_id_ = 0;
  std::string login_text_;
  int login_mode_ = 0;
};
