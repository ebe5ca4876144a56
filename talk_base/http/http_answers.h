// Dotted version texts taken apart and compared, as the version check and the updater
// read them.
#pragma once

#include <string>

namespace talk_base {

// Cuts the text at "." and converts each piece as atoi does; true once count integers are
// filled, false when the text has fewer pieces (those found are filled).
bool ParseVersionParts(const std::string& text, int count, int* parts);
// The first differing part decides (a[i] - b[i]); 0 when all count parts are equal.
int CompareVersionParts(const int* a, const int* b, int count);

}  // namespace talk_base
