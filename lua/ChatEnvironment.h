// What the chat factory and the conversations need of the rest of the client: the current
// user and his chatrecord.db, the UI thread, the transfer link, the services' questions and
// sends, and the automatic-reply settings. The program gives the main object's; tests give
// a fake.
#pragma once

#include <cstdint>
#include <string>

#include "client/OrvaneChatTextMsg.h"

class OimLinkRoad;
namespace talk_base {
class Thread;
}

namespace lua {

// Any thread, unless a member says otherwise.
class ChatEnvironment {
 public:
  virtual ~ChatEnvironment() = default;

  virtual std::uint64_t CurrentUserId() = 0;
  // The current user's chatrecord.db; empty when no user is logged in.
  virtual std::string ChatRecordPath() = 0;
  // Where Lua runs; null when there is none (then nothing is posted).
  virtual talk_base::Thread* UiThread() = 0;
  // Our time less the server's, in seconds.
  virtual std::int64_t TimeOffset() = 0;
  // The road to the current transfer link (never null).
  virtual OimLinkRoad& LinkRoad() = 0;

  // The user service's questions; false without a user service.
  virtual bool IsMyFriend(std::uint64_t id) = 0;       // own id or a friend outside the stranger teams
  virtual bool IsInFriendList(std::uint64_t id) = 0;   // own id or a friend in any team
  virtual bool IsMaskedUser(std::uint64_t id) = 0;     // mask flag or blacklist
  virtual int OwnStatus() = 0;
  virtual std::string OwnName() = 0;
  virtual void SendStrangerNote(std::uint64_t peer) = 0;
  virtual bool IsMaskedGroup(std::uint64_t group_id) = 0;
  virtual bool AcceptsDepartment(std::uint64_t dept_id) = 0;
  virtual std::uint64_t EnterpriseId() = 0;
  // A sender's name for the export: the kind decides which list is asked first.
  virtual std::string DisplayName(int kind, std::uint64_t id) = 0;
  // Group, enterprise and discussion texts go through their service; false when there is none.
  virtual bool SendServiceText(const OrvaneChatTextMsg& item) = 0;

  // The automatic reply: empty when it is switched off.
  virtual bool AutoReplyOn() = 0;
  virtual std::string AutoReplyPrompt() = 0;

  // A received record that could not be stored: told to the user (never blocks).
  virtual void ReportStoreFailure(const std::string& message) = 0;
};

}  // namespace lua
