// The events a web request raises to its client's listeners, on the UI thread, through
// the first listener of each event's name.
#pragma once

#include <cstddef>

#include "lua/http/OrvaneHttpClient.h"

namespace lua {

// "OnProgress": nil, the bytes of one read or write.
void RaiseProgress(const OrvaneHttpClient& client, std::size_t count);
// Status 200: "OnComplete" then "OnResult"; else "OnError", "OnComplete", "OnResult".
void RaiseResultEvents(const OrvaneHttpClient& client);
// A download found in place: "OnResult" with 200 and the file.
void RaiseCachedResult(const OrvaneHttpClient& client);

}  // namespace lua
