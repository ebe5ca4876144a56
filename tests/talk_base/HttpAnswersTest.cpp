/*
 * Checks JSON member lookup and the handling of four-part version text. IsVersionText accepts
 * exactly four dot-separated digit runs. ParseVersionParts fills integers leniently and reports
 * whether enough parts were found. CompareVersionParts orders the filled arrays part by part.
 */
#include "talk_base/http/http_answers.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <string>
#include <vector>

#include "talk_base/http/json_text.h"

namespace talk_base {
namespace {

// A parse failure marks the test as failed and shows the text, but a value is still returned so
// the caller can go on.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, &value)) << text;
  return value;
}

TEST(JsonObjectMember, OnlyObjectsAndNullHaveMembers) {
  const Json::Value doc = Parse(R"({"version":"2.0","list":[1,2]})");
  Json::Value member;
  ASSERT_TRUE(JsonObjectMember(doc, "version", &member));
  EXPECT_EQ(member.asString(), "2.0");
  EXPECT_FALSE(JsonObjectMember(doc, "missing", &member));
  // Arrays, strings and null values all give false, even when asked for a key that looks like an
  // index.
  EXPECT_FALSE(JsonObjectMember(doc["list"], "0", &member));
  EXPECT_FALSE(JsonObjectMember(Json::Value("text"), "x", &member));
  EXPECT_FALSE(JsonObjectMember(Json::Value(), "x", &member));
}

TEST(VersionParts, OnlyFourDottedNumbersAreAVersion) {
  for (const char* good : {"3.2.3.0", "10.20.30.40", "0.0.0.0", "3.2.150.20", "999999999.1.1.1"}) {
    EXPECT_TRUE(IsVersionText(good)) << good;
  }
  // Rejected inputs include any space, an empty part, a part that is not all digits, a sign, three
  // or five parts, and a ten-digit part, while nine digits are accepted.
  for (const char* bad : {"", "3.2.3", "3.2.3.0.1", "3.2.3.0 ", " 3.2.3.0", "3.2..0", ".3.2.3", "3.2.3.", "3-2-150-20",
                          "3.2.3.0;rm -rf /", "../../x.1.2.3", "3.2.3.a", "-3.2.3.0", "1.2.3.1234567890"}) {
    EXPECT_FALSE(IsVersionText(bad)) << bad;
  }
}

TEST(VersionParts, ParseAndCompare) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<int> parts;  // the integers filled
  };
  // True once at least four parts are read, and extra parts are ignored. A non-numeric part
  // becomes 0, a part too large for an int becomes 0x7FFFFFFF, and too few parts gives false with
  // the parts found still filled. Empty text fills a single 0.
  const Case cases[] = {
      {"1.2.10.0", true, {1, 2, 10, 0}},
      {"1.2.3", false, {1, 2, 3}},
      {"1.2.3.4.5", true, {1, 2, 3, 4}},
      {"2.x.7.1", true, {2, 0, 7, 1}},
      {"", false, {0}},
      {"3.99999999999.1.1", true, {3, 0x7FFFFFFF, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int parts[4] = {-1, -1, -1, -1};
    EXPECT_EQ(ParseVersionParts(c.text, 4, parts), c.ok);
    EXPECT_EQ(std::vector<int>(parts, parts + c.parts.size()), c.parts);
  }

  const int newer[4] = {1, 2, 10, 0};
  const int older[4] = {1, 2, 9, 9};
  EXPECT_GT(CompareVersionParts(newer, older, 4), 0);
  EXPECT_LT(CompareVersionParts(older, newer, 4), 0);
  EXPECT_EQ(CompareVersionParts(newer, newer, 4), 0);
  // With a count of 2 only "1.2" is compared, so the arrays count as equal.
  EXPECT_EQ(CompareVersionParts(newer, older, 2), 0);  // only the first count parts count
  const int huge[1] = {0x7FFFFFFF};
  const int tiny[1] = {-0x7FFFFFFF};
  // The extreme values must still compare as greater, which a plain subtraction would overflow.
  EXPECT_GT(CompareVersionParts(huge, tiny, 1), 0);
}

}  // namespace
}  // namespace talk_base
