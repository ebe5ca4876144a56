/*
 * Checks the helpers that turn script values into native ones and back. Numbers become saturating
 * 64-bit ids and 32-bit ints, and arguments are read as text, ids and id tables. Record lists are
 * pushed as arrays of tables. Each test that needs a stack makes its own bare state, which
 * ValuesState closes.
 */
#include "uiengine/lua_values.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace {

struct ValuesStateCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};
using ValuesState = std::unique_ptr<lua_State, ValuesStateCloser>;

// Runs `code`, which leaves one value on the stack top.
void PushValueOf(lua_State* L, const char* code) {
  ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
}

}  // namespace

TEST(LuaValues, NumbersFromScriptsTruncateAndSaturateNeverOverflow) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    double in;
    std::int64_t id;
    std::int32_t number;
  };
  // Ids truncate toward zero and saturate at the int64 limits, with NaN as 0. Every int matches
  // the low 32 bits of the id, so the top gives -1, the bottom 0, and 2^31 the int32 minimum.
  const Case cases[] = {
      {"truncated toward zero", 3.9, 3, 3},
      {"negative truncated toward zero", -3.9, -3, -3},
      {"NaN", std::nan(""), 0, 0},
      {"2^63, just past the top", 9223372036854775808.0, kMax, -1},
      {"far past the top", 1e30, kMax, -1},
      {"-2^63, the bottom itself", -9223372036854775808.0, kMin, 0},
      {"far past the bottom", -1e30, kMin, 0},
      {"2^32 + 1 keeps the low word", 4294967297.0, 4294967297, 1},
      {"2^31 turns negative", 2147483648.0, 2147483648, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IdFromScript(c.in), c.id);
    EXPECT_EQ(IntFromScript(c.in), c.number);
  }
}

TEST(LuaValues, ArgumentsReadWhatScriptsPassAndEmptyForTheRest) {
  ValuesState state(luaL_newstate());
  lua_State* L = state.get();
  // The stack holds a text with a NUL at 1, the number 12 at 2, a table at 3 and the number -1 at
  // 4.
  PushValueOf(L, "return 'a\\0b'");
  PushValueOf(L, "return 12");
  PushValueOf(L, "return {}");
  PushValueOf(L, "return -1");
  EXPECT_EQ(TextArg(L, 1), std::string("a\0b", 3));  // embedded NUL kept
  EXPECT_EQ(TextArg(L, 2), "12");
  EXPECT_EQ(TextArg(L, 3), "");
  EXPECT_EQ(TextArg(L, 9), "");  // nothing there
  // -1 becomes all ones as an unsigned id, and its low 32 bits as an unsigned int.
  EXPECT_EQ(uiengine::IdArg(L, 4), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(uiengine::UIntArg(L, 4), 0xFFFFFFFFu);

  PushValueOf(L, "return {5, '7', x = 9}");
  // Values under both array positions and named keys are read, with '7' converted; the order isn't
  // fixed, hence the multiset.
  const std::vector<std::uint64_t> ids = uiengine::IdTable(L, -1);
  EXPECT_EQ(std::multiset<std::uint64_t>(ids.begin(), ids.end()), (std::multiset<std::uint64_t>{5, 7, 9}));
  EXPECT_TRUE(uiengine::IdTable(L, 2).empty());  // a number, not a table
}

TEST(LuaValues, RecordTablesCarryIdsAsSignedNumbersAndSkipNullTexts) {
  ValuesState state(luaL_newstate());
  lua_State* L = state.get();
  const std::vector<std::uint64_t> records = {0xFFFFFFFFFFFFFFFFull, 42};
  // The callback runs once per record to fill that record's table.
  uiengine::PushRecords(L, records, [L](std::uint64_t id) {
    uiengine::SetId(L, "id", id);
    uiengine::SetText(L, "name", id == 42 ? "answer" : nullptr);
  });
  lua_setglobal(L, "rows");
  PushValueOf(L, "return #rows .. ':' .. rows[1].id .. ':' .. (rows[1].name == nil and 'nil' or 'set') .. ':' .. rows[2].id .. rows[2].name");
  // The all-ones id reads back as -1, and the null name leaves that field unset.
  EXPECT_EQ(TextArg(L, -1), "2:-1:nil:42answer");
}
