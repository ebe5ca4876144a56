// Logs the transfer link in: sends the login request 2001010 when the engine connects,
// reads the answer (2001020 or 2001040, or the error acknowledgement), opens the engine
// and then sends what the tasks sent meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/OimLoginTask.h"
#include "talk_base/base/sigslot.h"

class OimLoginListener;

class TransServerLoginTask : public OimLoginTask, public sigslot::has_slots<> {
 public:
  static constexpr std::uint32_t kLoginRequestCommand = 2001010;
  static constexpr std::uint32_t kLoginAnswerCommand = 2001020;
  static constexpr std::uint32_t kLoginAnswerCommand2 = 2001040;
  static constexpr std::size_t kLoginRequestBodySize = 52;
  static constexpr std::size_t kLoginAnswerBodySize = 12;
  static constexpr std::size_t kPasswordFieldSize = 40;

  // listener may be null; it outlives the login (it is the link thread's).
  TransServerLoginTask(OimLoginEngine* engine, OimLoginListener* listener);

 protected:
  void Advance() override;

 private:
  void SendRequest();
  void ReadAnswer(const Packet& answer);
  void Fail(int error);

  OimLoginListener* listener_;  // not owned
};
