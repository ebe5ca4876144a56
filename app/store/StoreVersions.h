// The list versions the servers hand out, kept so that the next login asks only for
// the lists that changed.
#pragma once

#include <cstdint>
#include <map>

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
using GroupVersionMap = std::map<std::int64_t, GroupVersion>;

struct DiscussVersion {
  std::int64_t discuss_id = 0;
  std::int32_t discussInfoVersion = 0;
  std::int32_t discussMemberVersion = 0;
};
using DiscussVersionMap = std::map<std::int64_t, DiscussVersion>;

struct EnterpriseVersion {
  std::int64_t company_id = 0;
  std::int32_t enterpriseVersion = 0;
  std::int32_t departmentversion = 0;
  std::int32_t enterprisememberVersion = 0;
};
