/*
 * Gives commands and call states their log names by indexing fixed tables in enum order, with a
 * fallback for numbers outside them.
 */
#include "audio/voice_codes.h"

namespace OrvaneAudio {

const char* CommandName(std::uint32_t code) {
  static const char* const kNames[] = {"APPLY",         "ACCEPT",   "CREATE_DONE", "REFUSE",       "STOP",
                                       "CANCEL",        "BUSY",     "ERROR",       "VIEWER_FAILED", "RESERVED",
                                       "CONNECT_DONE", "PEER_OFFLINE", "NET_STATUS", "MIC_DISABLED", "PLAY_DISABLED"};
  // The unsigned code needs only an upper bound: 14 gives PLAY_DISABLED, and 15 or more give
  // UNKNOWN.
  return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "UNKNOWN";
}

const char* StateName(int state) {
  static const char* const kNames[] = {"null", "wait", "start", "work"};
  // A signed state needs both bounds, so -1 and 4 give unknown.
  return state >= 0 && state <= 3 ? kNames[state] : "unknown";
}

}  // namespace OrvaneAudio
