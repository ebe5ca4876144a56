// The shipped client's wiring: once a user has logged in, the file and picture records
// are that user's, under the client's data root.
#include <gtest/gtest.h>

#include "file/tarnbookDB.h"
#include "platform/files.h"
#include "tests/rig/LoginRig.h"
#include "tests/support/WaitUntil.h"

TEST(ShippedFileRecords, FollowTheUserWhoLoggedIn) {
  test_rig::LoginRig rig(test_rig::ShippedSettings());
  EXPECT_EQ(tarnbookDB::SavePicPathDB("pic", "/p.png"), 0) << "no one has logged in";
  rig.LogIn("77", "secret");
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  const std::string images = rig.client.root() + "/Users/77/Images";
  ASSERT_TRUE(test_support::WaitUntil([&] { return tarnbookDB::SavePicPathDB("pic", images + "/pic.png") == 1; },
                                      test_support::PollStep()));
  std::string path;
  EXPECT_EQ(tarnbookDB::QueryImagePath("pic", &path, 77), 1);
  EXPECT_EQ(path, images + "/pic.png");
  EXPECT_EQ(tarnbookDB::GetUserPathW(77), rig.client.root() + "/Users/77");
  EXPECT_TRUE(platform::PathInfo(images + "/imagecache.db").ok());
}
