#include "uiengine/engine_host.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> g_reported;

// A report that fails again while it is shown, as a box running scripts may.
void ReportAndFailAgain(const std::string& text) {
  g_reported.push_back(text);
  uiengine::ShowScriptErrorOnce(u"inner", u"again", ReportAndFailAgain);
}

}  // namespace

TEST(EngineHost, AScriptErrorIsReportedOnceWithItsContextAndNotWhileAReportRuns) {
  g_reported.clear();
  uiengine::ShowScriptErrorOnce(u"OnClick", u"bad call", ReportAndFailAgain);
  uiengine::ShowScriptErrorOnce(nullptr, nullptr, ReportAndFailAgain);  // the first report is over
  EXPECT_EQ(g_reported, (std::vector<std::string>{"bad call @ OnClick", ""}));
}
