// Names the staged JSON module for the suite and the programs it starts, unless the
// environment names one already: the code under test looks for it beside the program,
// which for a suite is its build folder.
#include <cstdlib>

namespace {

const bool kNamed = ::setenv("ORVANE_JSON_MODULE", ORVANE_JSON_MODULE_FILE, 0) == 0;

}  // namespace
