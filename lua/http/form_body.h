// The multipart form body of the scripts' form posts: a random boundary, text fields
// and whole files, each file with the MIME type of its name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lua/http/OrvaneHttpClient.h"

namespace lua {

// 40 characters: 28 '-' and 12 random lowercase hex digits. Nothing when the random
// source fails.
std::optional<std::string> NewFormBoundary();
// Nothing when a file part cannot be opened or its size read (logged).
std::optional<std::string> BuildFormBody(const std::vector<HttpFormPart>& parts, const std::string& boundary);

}  // namespace lua
