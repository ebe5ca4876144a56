// The main object's Lua methods against the services of a login of its own that never
// gets past its network check: the test connects the login's four connections to
// loopback fake servers that record every packet, and fills the services' caches. Call() runs one Lua expression and returns
// its results as text together with the packets that call sent and nothing else.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_object/LoginLinks.h"
#include "app/main_object/current_login.h"
#include "app/store/OrvaneSqlite.h"
#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/OvServer.h"
#include "app/services/UserService.h"
#include "tests/app/main_object/ScriptedMain.h"
#include "tests/support/FakeServiceServer.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/TempDir.h"

namespace main_object_test {

inline constexpr std::uint64_t kMe = 10001;

// Dump(...) gives "none" for no results, else each result as text: tables with their
// keys sorted, array elements without their key; ids below 2^53 print whole.
inline constexpr const char* kDumpPrelude = R"(
local function D(v)
  if type(v) == 'number' then return string.format('%.17g', v) end
  if type(v) ~= 'table' then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) == type(b) then return a < b end
    return type(a) == 'number'
  end)
  local parts = {}
  for _, k in ipairs(keys) do
    parts[#parts + 1] = (type(k) == 'number' and '' or (k .. '=')) .. D(v[k])
  end
  return '{' .. table.concat(parts, ' ') .. '}'
end
function Dump(...)
  local n = select('#', ...)
  if n == 0 then return 'none' end
  local parts = {}
  for i = 1, n do parts[#parts + 1] = D((select(i, ...))) end
  return table.concat(parts, ',')
end
)";

struct Outcome {
  std::string result;
  std::vector<std::string> sent;  // "U1011010", "G...", "E...", "D..." in each server's order
  std::vector<test_support::ServicePacket> packets;
};

// One row of a family's table: the call, its results as Dump shows them, the packets.
struct Row {
  const char* call;
  const char* result;
  std::vector<std::string> sent;
};

class MethodFamilyTest : public ::testing::Test {
 protected:
  MethodFamilyTest();
  ~MethodFamilyTest() override;

  // Runs `Dump(<expression>)`.
  Outcome Call(const std::string& expression);
  void CheckRows(const std::vector<Row>& rows);
  // The six membership flows, named in kind order (apply, its acceptance and refusal,
  // invite, its acceptance and refusal), for 9 with user 50 as the other user: each
  // sends one 176-byte request naming the joining user and the other party.
  void CheckJoinFlows(const std::vector<std::string>& methods);

  UserService& user() { return *links.user_service; }
  GroupService& group() { return *links.group_service; }
  EnterpriseService& enterprise() { return *links.enterprise_service; }
  DiscussService& discuss() { return *links.discuss_service; }

  // Caches shared by the families' tables (contents told at each loader).
  void LoadContacts();
  void LoadEnterprise();
  void LoadGroups();
  void LoadDiscussions();

  // A packet from a server, dispatched on the test's thread.
  static void Dispatch(ServiceFrame& service, std::uint32_t command, const std::vector<std::uint8_t>& body);
  static void Dispatch(UserService& service, std::uint32_t command, const std::vector<std::uint8_t>& body);

  test_support::ScopedRuntimeDir runtime_dir;
  test_support::TempDir root;
  OrvaneSqlite store{root.path()};  // the login's services write here; outlives the login
  test_support::FakeServiceServer servers[4];  // main, group, enterprise, discussion
  ScriptedMain s;
  LoginLinks& links;  // the login's, which s.main owns

 private:
  OvServer* Link(int index) const;
  // Sends a marker on the link and waits for it; its index among the server's packets.
  std::size_t Flush(int index);
  int markers_[4] = {0, 0, 0, 0};
};

}  // namespace main_object_test
