// The network check's platform side on whatever host runs the tests.
#include "platform/network_presence.h"

#include <gtest/gtest.h>

TEST(NetworkPresence, LoopbackCountsOnlyWhenAsked) {
  // Every test host has an up loopback interface; other interfaces vary.
  const platform::NetworkPresence local = platform::QueryNetworkPresence(true);
  EXPECT_TRUE(local.up && local.lan && local.wan);
  const platform::NetworkPresence outside = platform::QueryNetworkPresence(false);
  EXPECT_EQ(outside.up, outside.lan);
}
