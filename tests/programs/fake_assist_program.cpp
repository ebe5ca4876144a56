// A stand-in for the outside remote-assistance program: started as "<path> -server" or
// "<path> -viewer <peer> <name>", it serves the control pipe of its side in the runtime
// folder the way the client expects (start reply, occupant answer, the connected
// message) and writes what it received, one line each, to the file named by
// ORVANE_FAKE_ASSIST_RECORD. A test makes it send further messages (38 to 41, or any
// other) by writing their bytes to the pipe "<control pipe>_Test": they are passed on
// to the client as they stand.
//
// ORVANE_FAKE_ASSIST_START_REPLY: the start reply (default 0).
// ORVANE_FAKE_ASSIST_CONNECT: "0" to send no connected message after the start.
// ORVANE_FAKE_ASSIST_OCCUPANT: the answer to the occupant question (default 0).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "talk_base/base/hex_encoding.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/AutoLock.h"
#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/PipeServer.h"

namespace {

constexpr int kIdleExitMs = 60000;  // no client for this long: a test that died left us

std::mutex g_mutex;
talk_base::NamedPipe* g_session = nullptr;  // the client's pipe in use, under g_mutex
std::string g_role;

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

void Record(const std::string& line) {
  const std::string path = Env("ORVANE_FAKE_ASSIST_RECORD", "");
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::ofstream(path, std::ios::app) << g_role << ' ' << line << std::endl;
}

void SendMessage(talk_base::NamedPipe& pipe, std::uint32_t id) {
  talk_base::DataOutputStream out(&pipe);
  talk_base::AutoLock command(pipe.getWriteLock());
  out.writeUint32BE(id);
  out.writeUint32BE(0);
}

// One client connection: its commands until it goes.
void Serve(talk_base::NamedPipe& pipe) {
  talk_base::DataInputStream in(&pipe);
  talk_base::DataOutputStream out(&pipe);
  for (;;) {
    const std::uint32_t id = in.readUint32BE();
    in.readUint32BE();
    if (id == 8) {
      const std::uint32_t reply = static_cast<std::uint32_t>(std::stoul(Env("ORVANE_FAKE_ASSIST_START_REPLY", "0")));
      {
        talk_base::AutoLock command(pipe.getWriteLock());
        out.writeUint32BE(reply);
      }
      if (reply != 0) continue;
      const std::string address = in.readUtf8String();
      const unsigned extra = in.readUint8();
      std::uint8_t record[28];
      in.readExactly(record, sizeof(record));
      Record("start " + address + " " + std::to_string(extra) + " " + talk_base::HexEncode(record, sizeof(record)));
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_session = &pipe;
      }
      if (Env("ORVANE_FAKE_ASSIST_CONNECT", "1") != "0") SendMessage(pipe, g_role == "server" ? 38 : 40);
    } else if (id == 48) {
      Record("stop");
      std::_Exit(0);
    } else if (id == 49) {
      Record("ask");
      const std::uint64_t occupant = std::stoull(Env("ORVANE_FAKE_ASSIST_OCCUPANT", "0"));
      talk_base::AutoLock command(pipe.getWriteLock());
      out.writeUint32BE(static_cast<std::uint32_t>(occupant >> 32));
      out.writeUint32BE(static_cast<std::uint32_t>(occupant));
    } else {
      Record("command " + std::to_string(id));
    }
  }
}

// The test's pipe: whatever comes in goes on to the client's pipe as it stands.
void RelayTestBytes(std::unique_ptr<talk_base::PipeServer> server) {
  try {
    for (;;) {
      std::unique_ptr<talk_base::NamedPipe> test = server->accept();
      try {
        std::uint8_t bytes[256];
        for (;;) {
          const std::size_t n = test->read(bytes, sizeof(bytes));
          std::lock_guard<std::mutex> lock(g_mutex);
          if (g_session == nullptr) continue;
          // Each piece whole, never inside one of the serving thread's messages on the same pipe.
          talk_base::AutoLock command(g_session->getWriteLock());
          talk_base::DataOutputStream(g_session).writeExactly(bytes, n);
        }
      } catch (const talk_base::Exception&) {
      }
    }
  } catch (const talk_base::Exception&) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string side = argv[1];
  if (side != "-server" && side != "-viewer") return 2;
  g_role = side == "-server" ? "server" : "viewer";
  std::string words = "argv";
  for (int i = 1; i < argc; ++i) words += std::string(" [") + argv[i] + "]";
  Record(words);
  const std::u16string pipe_name = g_role == "server" ? u"OrvaneServer_Control_Pipe" : u"OrvaneViewer_Control_Pipe";
  try {
    talk_base::PipeServer server(pipe_name.c_str(), kIdleExitMs);
    // Listening before "serving" is recorded: a test that has read it may write at once.
    try {
      auto test_server = std::make_unique<talk_base::PipeServer>((pipe_name + u"_Test").c_str(), kIdleExitMs);
      std::thread(RelayTestBytes, std::move(test_server)).detach();
    } catch (const talk_base::Exception&) {
    }
    Record("serving");
    for (;;) {
      std::unique_ptr<talk_base::NamedPipe> pipe = server.accept();
      try {
        Serve(*pipe);
      } catch (const talk_base::Exception&) {
      }
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_session == pipe.get()) g_session = nullptr;
    }
  } catch (const talk_base::Exception& e) {
    Record("ended " + e.getMessageUtf8());
  }
  return 0;
}
