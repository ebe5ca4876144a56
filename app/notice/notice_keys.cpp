#include "app/notice/notice_keys.h"

#include "talk_base/base/json_module.h"

std::optional<NoticeKeys> ReadNoticeKeys(std::string_view json_text) {
  const talk_base::JsonModuleCalls& json = talk_base::JsonModule();
  NoticeKeys keys;
  if (!json.loaded || json_text.empty() ||
      json.notice_keys(json_text.data(), json_text.size(), &keys.member_id, &keys.flag) == 0) {
    return std::nullopt;
  }
  return keys;
}
