// The client's waits set for a run from outside: ORVANE_WAITS holds comma-separated
// name=milliseconds pairs, e.g. "reconnect=500,heart_beat=1000,heart_beat_answer=2000".
// Names: login, guest, reconnect, connect, network_retry, heart_beat, heart_beat_answer,
// ping, ping_answer, version_check. What it does not name keeps its default.
#pragma once

#include <string>
#include <string_view>

#include "app/main_object/ClientOptions.h"

inline constexpr char kWaitsVariable[] = "ORVANE_WAITS";

// Applies the pairs to `timings`. A pair with an unknown name or a value that is not a
// whole number of milliseconds from 1 to 86,400,000 is skipped and named in `*rejected`
// (one line each); the others still apply.
void ApplyWaits(std::string_view text, ClientTimings& timings, std::string* rejected);

// The process's ORVANE_WAITS applied to the defaults; what it rejects is logged.
ClientTimings WaitsFromEnvironment();
