// One round of a login's whole life against the five loopback servers, for the suite's
// short run and the long stress run: a login, a dropped server with a re-login started
// while the recovery is under way, a re-login replacing one whose answers are arriving,
// a reset link, and the log-out. The faults it hunts live in the teardowns, so the
// sanitizers are the judges; the round itself checks that every step ends.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "app/services/user_commands.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/Thread.h"
#include "tests/rig/LoginRig.h"

namespace test_rig {

inline void RunLoginRound(std::mt19937& random) {
  LoginRig rig;
  FiveServers& servers = rig.servers;
  const std::string login = "main:JudgeUserIdentify('77', 'secret', 1)";
  rig.Run(login, LoginRig::kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));

  // A server drops the link; the scripts log in again while the client recovers.
  const int drop = static_cast<int>(random() % 4);
  rig.client.Run([&] {
    rig.log.StopAt(LoginRig::kLoginDone);
    FakeServiceServer* dropped[] = {&servers.main, &servers.group, &servers.enterprise, &servers.discuss};
    dropped[drop]->CloseConnection();
    for (unsigned spin = random() % 2000; spin > 0; --spin) std::this_thread::yield();
    ASSERT_EQ(luaL_dostring(StartedClient::State(), login.c_str()), 0);
  });
  ASSERT_FALSE(rig.log.Saw("<deadline>"));

  // A login replaced by another as the main server's answer arrives: the old login's
  // links go while its answer fills the services. The loop ends at the replacing login's
  // end: the first may end before it on a slow machine.
  struct LuaOnUi : talk_base::MessageHandler {
    std::string lua;
    EventLog* log = nullptr;
    void OnMessage(talk_base::Message*) override {
      luaL_dostring(StartedClient::State(), lua.c_str());
      log->StopAt(LoginRig::kLoginDone);
    }
  } relogin;
  relogin.lua = login;
  relogin.log = &rig.log;
  talk_base::Thread* ui = talk_base::Thread::Current();
  std::thread poster;
  rig.client.Run([&] {
    rig.log.StopAt("");  // the replacing login arms the stop
    const int requests = servers.main.CountOf(user_cmd::kLogin);
    ASSERT_EQ(luaL_dostring(StartedClient::State(), login.c_str()), 0);
    poster = std::thread([&, requests, spins = random() % 2000] {
      if (!servers.main.WaitForPacket(user_cmd::kLogin, requests)) return;
      for (unsigned spin = spins; spin > 0; --spin) std::this_thread::yield();
      ui->Post(&relogin);
    });
  });
  poster.join();
  ui->Clear(&relogin);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));

  // A link reset under the logged-in client: it recovers.
  rig.client.Run([&] {
    rig.log.StopAt("WM_NET_RECOVERY/");
    servers.group.ResetConnection();
  });
  ASSERT_FALSE(rig.log.Saw("<deadline>"));

  rig.client.Run([&] { ASSERT_EQ(luaL_dostring(StartedClient::State(), "main:LogOutReq()"), 0); });
}

}  // namespace test_rig
