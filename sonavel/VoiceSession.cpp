#include "sonavel/VoiceSession.h"

namespace sonavel {

VoiceSession& VoiceSession::Default() {
  static VoiceSession* session = new VoiceSession();  // read by threads that may outlive main
  return *session;
}

}  // namespace sonavel
