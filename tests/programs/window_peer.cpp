// Window commands of the peer program: owns a published window and reports what it is
// told, or finds another program's window and asks it to close.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "platform/window_registry.h"

namespace {

void Say(const std::string& line) { std::cout << line << std::endl; }

// window-own <class> <title>: "ready"; a line "title <text>" retitles it ("titled");
// closing and destroying are reported, and the destruction ends the program with 0.
int OwnWindow(const std::string& class_name, const std::string& title) {
  platform::Result<platform::WindowId> window = platform::CreateMessageWindow(
      {class_name, title,
       [](const platform::WindowMessage& m) -> std::intptr_t {
         if (m.id == platform::kWindowClosing) Say("closing");
         if (m.id == platform::kWindowDestroyed) {
           Say("destroyed");
           platform::PostQuit(0);
         }
         return platform::DefaultWindowProcedure(m);
       },
       true});
  if (!window.ok()) {
    Say("error " + std::to_string(window.status().code()));
    return 2;
  }
  const platform::WindowId id = window.value();
  std::thread([id] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.rfind("title ", 0) == 0) Say(platform::SetWindowTitle(id, line.substr(6)) ? "titled" : "gone");
    }
  }).detach();
  Say("ready");
  const int code = platform::RunMessageLoop();
  std::fflush(stdout);
  std::_Exit(code);  // the input reader may still be blocked in a read
}

// window-close <class> <title>: "found <pid>" or "not-found", then "closed <result>" or
// "error <code>".
int CloseWindow(const std::string& class_name, const std::string& title) {
  std::optional<platform::FoundWindow> found = platform::FindTopLevelWindow(class_name, title);
  if (!found) {
    Say("not-found");
    return 1;
  }
  Say("found " + std::to_string(found->pid));
  platform::Result<std::intptr_t> closed = platform::RequestWindowClose(*found);
  Say(closed.ok() ? "closed " + std::to_string(closed.value()) : "error " + std::to_string(closed.status().code()));
  return 0;
}

}  // namespace

int RunWindowPeer(int argc, char** argv) {
  const std::string command = argv[1];
  if (argc < 4) return 64;
  if (command == "window-own") return OwnWindow(argv[2], argv[3]);
  if (command == "window-close") return CloseWindow(argv[2], argv[3]);
  return 64;
}
