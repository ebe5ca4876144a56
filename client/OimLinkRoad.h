// The one road to the transfer link of the login in force, for any thread: a re-login
// or a log-out may replace or destroy the link at any moment, so its users never keep a
// pointer to it; they reach it through this road each time.
#pragma once

#include <functional>

class OimThread;

class OimLinkRoad {
 public:
  virtual ~OimLinkRoad() = default;
  // Runs `use` on the calling thread with the current link, which cannot be destroyed
  // while `use` runs. False, with `use` not run, when there is no link. `use` posts to
  // the link (its Post* calls return at once); it keeps no pointer to it and waits for
  // nothing that a re-login's thread may be doing.
  virtual bool WithTransferLink(const std::function<void(OimThread&)>& use) = 0;
  // The link's login state (0 none, 1 connecting, 2 logging in, 3 logged in, 4 closed);
  // 0 when there is no link.
  virtual int TransferLinkState() = 0;
};
