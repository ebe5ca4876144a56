// The second process of the multi-process tests: holds named mutexes, exits with a given
// code, waits to be ended, serves and connects pipes. It takes commands as lines on its
// standard input and answers with lines on its standard output. Its file name is longer
// than the 15 characters of a process's comm on purpose.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "platform/named_mutex.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/PipeServer.h"
#include "talk_base/pipe/StringStorage.h"

int RunWindowPeer(int argc, char** argv);  // window_peer.cpp
int RunHotKeyPeer(int argc, char** argv);  // hotkey_peer.cpp

namespace {

const char* OpenResultWord(platform::MutexOpen result) {
  switch (result) {
    case platform::MutexOpen::CreatedNew: return "created";
    case platform::MutexOpen::AlreadyExists: return "exists";
    case platform::MutexOpen::Abandoned: return "abandoned";
  }
  return "?";
}

void Say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the test waits for it
}

// mutex <name>: takes it and reports; then "release" releases it, "die" ends the process
// while holding it, end of input ends it too (without releasing).
int HoldMutex(const std::string& name) {
  platform::Result<platform::NamedMutex> mutex = platform::NamedMutex::Create(name, true);
  if (!mutex.ok()) {
    Say("error " + std::to_string(mutex.status().code()));
    return 2;
  }
  Say(OpenResultWord(mutex->open_result()));
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "release") {
      Say(mutex->Release().ok() ? "released" : "not-owner");
    } else if (line == "wait") {
      const platform::MutexWait got = mutex->Wait(platform::kWaitInfinite);
      Say(got == platform::MutexWait::Abandoned ? "acquired-abandoned" : "acquired");
    } else if (line == "die") {
      std::_Exit(9);
    }
  }
  return 0;
}

// pipe-echo <name>: serves the pipe, and for one client answers each (u32 id, string)
// with (id + 1, the same string) until the client closes.
int EchoPipe(const std::string& name) {
  try {
    talk_base::PipeServer server(talk_base::Utf8ToUtf16(name).c_str());
    Say("listening");
    std::unique_ptr<talk_base::NamedPipe> pipe = server.accept();
    talk_base::DataInputStream in(pipe.get());
    talk_base::DataOutputStream out(pipe.get());
    for (;;) {
      const std::uint32_t id = in.readUint32BE();
      talk_base::StringStorage text;
      in.readUTF8(&text);
      out.writeUint32BE(id + 1);
      out.writeUtf8String(text.getString());
    }
  } catch (const talk_base::Exception& e) {
    Say("ended: " + e.getMessageUtf8());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "exit" && argc > 2) return std::atoi(argv[2]);
  if (command == "wait-stdin") {
    Say("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  }
  if (command == "args") {
    for (int i = 2; i < argc; ++i) Say(std::string("[") + argv[i] + "]");
    return 0;
  }
  if (command == "pipe-echo" && argc > 2) return EchoPipe(argv[2]);
  if (command == "mutex" && argc > 2) return HoldMutex(argv[2]);
  if (command.rfind("window-", 0) == 0) return RunWindowPeer(argc, argv);
  if (command.rfind("hotkey-", 0) == 0) return RunHotKeyPeer(argc, argv);
  std::cerr << "process_peer: unknown command\n";
  return 64;
}
