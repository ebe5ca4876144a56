// The decimal text of a 64-bit id, as user folder names and log lines carry it.
#pragma once

#include <cstdint>
#include <string>

std::string Int64ToString(std::uint64_t value);
// The same into text; false only when the text could not be written.
bool FormatInt64(std::uint64_t value, std::string* text);
