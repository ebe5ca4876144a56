// Hot-key commands of the peer program: another process of the same user that takes and
// frees system-wide hot keys on a window of its own.
#include <iostream>
#include <sstream>
#include <string>

#include "platform/hot_keys.h"
#include "platform/message_window.h"

namespace {

void Say(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

// hotkey-hold: "ready"; then per line "register <modifiers> <key>" answers "registered" or
// "refused <code>", and "unregister" answers "unregistered" or "refused <code>"; the end
// of input ends the program, and its hot keys go with it.
int RunHotKeyPeer(int, char** argv) {
  if (std::string(argv[1]) != "hotkey-hold") return 64;
  platform::Result<platform::WindowId> window = platform::CreateMessageWindow({"HotKeyPeer", "", nullptr, false});
  if (!window.ok()) {
    Say("error " + std::to_string(window.status().code()));
    return 2;
  }
  Say("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    platform::Status st;
    if (word == "register") {
      std::uint32_t modifiers = 0, key = 0;
      in >> modifiers >> key;
      st = platform::RegisterHotKey(window.value(), 1, modifiers, key);
      Say(st.ok() ? "registered" : "refused " + std::to_string(st.code()));
    } else if (word == "unregister") {
      st = platform::UnregisterHotKey(window.value(), 1);
      Say(st.ok() ? "unregistered" : "refused " + std::to_string(st.code()));
    }
  }
  return 0;
}
