// The shipped client's wiring: the start-up registration rows of every Lua object and
// class, and the lines that plug the chat, notice, file-transfer, bridge and app-center
// parts into the login (chat sinks, transfer-link hooks, completion hooks, bridge
// tasks). The program calls both; a test that runs the client in its own process calls
// them too, so it runs what ships.
#pragma once

#include <vector>

#include "app/main_object/ClientOptions.h"
#include "app/shell/OrvaneApp.h"

// In the order the objects must be in place before the package's scripts first run.
std::vector<LuaRegistration> ClientRegistrations();

// Adds every part's lines to the options (whose waits and checks the caller sets).
void WireClientParts(ClientOptions& options);
