// A command-line text split into arguments by the rules Windows programs read their
// command line with, so scripts written for that platform keep working: blanks separate,
// double quotes group (a path with spaces stays one argument), 2n backslashes before a
// quote give n backslashes and the quote groups, 2n+1 give n and a literal quote, "" inside
// quotes is a literal quote, and other backslashes stand as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> SplitCommandLineWords(std::string_view text);
