// What a login session tells the main object as its login goes, and the little it reads
// back. The session calls these from its own thread, the UI thread and the threads of its
// connections and transfer link; an implementation takes no lock a session step may hold
// and never waits for the session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/store/StoreVersions.h"
#include "client/OimLoginSettings.h"

namespace talk_base {
class Thread;
}

class LoginSessionObserver {
 public:
  virtual ~LoginSessionObserver() = default;

  // Every status a step handler enters.
  virtual void OnSessionStatus(std::uint32_t status) = 0;
  // m_bAutoReconnect: set by a network check's start, cleared by a new session, a user
  // stop and a network lost after a completed login; only logged.
  virtual void OnAutoReconnect(bool on) = 0;
  virtual bool AutoReconnect() const = 0;
  // The main server took the login: the user's chat store is opened (created) now.
  virtual void OnMainServerAccepted() = 0;
  virtual void OnTransferLogin(const OimLoginSettings& settings) = 0;
  // The transfer link's clock offset: our time less the server's, in seconds.
  virtual void OnClockOffset(std::int64_t offset_s) = 0;
  // Every completed login (the first and each recovery), with the user database's path.
  virtual void OnLoginCompleted(std::string user_db_path) = 0;
  // The list versions of the main server's last login answer; none before one came.
  virtual std::optional<UserLoginVersion> LoginVersions() const = 0;

  // The thread that runs the UI loop; null when there is none.
  virtual talk_base::Thread* UiThread() const = 0;
  // A notice of the UI event table raised by this session (its serial): queued, or run
  // before the send returns (false: not delivered).
  virtual void PostNotice(std::uint32_t id, std::uint64_t session) = 0;
  virtual bool SendNotice(std::uint32_t id, std::uint64_t session) = 0;
};
