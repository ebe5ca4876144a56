// The list versions the servers hand out, kept so that the next login asks only for
// the lists that changed.
#pragma once

#include <cstdint>
#include <vector>

struct UserLoginVersion {
  std::int32_t personalVersion = 0;
  std::int32_t friendVersion = 0;
  std::int32_t teamVersion = 0;
};

struct GroupVersion {
  std::int64_t group_id = 0;
  std::int32_t groupInfoVersion = 0;
  std::int32_t groupMemberVersion = 0;
};
// Ascending by group id, one entry per id: the order the table is written and read in.
// One array, as many entries as groups, so a login with many groups reads them without
// an allocation each.
using GroupVersionList = std::vector<GroupVersion>;

struct DiscussVersion {
  std::int64_t discuss_id = 0;
  std::int32_t discussInfoVersion = 0;
  std::int32_t discussMemberVersion = 0;
};
// Ascending by discussion id, one entry per id.
using DiscussVersionList = std::vector<DiscussVersion>;

struct EnterpriseVersion {
  std::int64_t company_id = 0;
  std::int32_t enterpriseVersion = 0;
  std::int32_t departmentversion = 0;
  std::int32_t enterprisememberVersion = 0;
};
