// What the services need of the application shell's main object and settings. The
// program plugs in the main object; tests plug in a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class PresenceMonitor;

struct PresenceSettings {
  bool full_screen_switch = false;  // go busy while a full-screen program runs
  bool away_switch = false;         // go away when the user is idle
  int away_status = 0;              // the status "away" means
};

// Called from the services' receive, keep-alive and monitor threads and from the client
// thread: every operation must be safe from any thread.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;

  // Sends a numbered UI event synchronously to the main window with a copy of the
  // payload (none when data is null) and returns when the UI thread has handled it.
  // Services call it only with no lock of theirs held.
  virtual void SendUiMessage(std::uint32_t event_id, const void* data, std::uint32_t length) = 0;
  virtual std::uint64_t GetMyUserId() const = 0;
  // Non-zero once the whole login has completed.
  virtual bool IsLoggedIn() const = 0;
  // The process-wide session key (at most 40 bytes) the other services' logins send.
  virtual void SetSessionKey(std::string_view key) = 0;
  // The session key the main server's last login answer carried.
  virtual std::string GetSessionKey() const = 0;
  // Asks the user service for a user's record (1012010); when unless_known is set, only
  // for a user it does not hold yet.
  virtual void RequestUserRecord(std::uint64_t user_id, bool unless_known) = 0;
  // The whole last login answer (472 bytes, header included) for the shell to read.
  virtual void KeepLoginAnswer(std::span<const std::uint8_t> answer) = 0;
  virtual void SetSettingValue(const std::string& section, const std::string& key, const std::string& value) = 0;
  virtual PresenceSettings GetPresenceSettings() const = 0;
  // The version number sent at login (3.2.3.0 gives 3230).
  virtual std::int32_t GetClientVersion() const = 0;
  // The saved logins' database (<data root>/Users/All Users/loginfo.db).
  virtual std::string GetLoginDbPath() const = 0;
  // Asks for an orderly restart of the client (the server made us forget the password).
  virtual void RequestRestart() = 0;
  // The presence monitor the user service listens to; null when there is none.
  virtual std::unique_ptr<PresenceMonitor> CreatePresenceMonitor() = 0;
};
