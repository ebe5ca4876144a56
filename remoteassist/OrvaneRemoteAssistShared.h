// What the files of the remote-assistance controller share: the session number a posted
// message carries, the idle test and the texts that more than one of them shows.
#pragma once

#include <cstdint>

#include "remoteassist/OrvaneRemoteAssist.h"
#include "talk_base/thread/MessageData.h"

namespace remote_assist {

using SessionData = talk_base::TypedMessageData<std::uint64_t>;

inline constexpr const char* kTextNetworkStop = "网络异常，远程协助终止。";
inline constexpr const char* kTextSendFailed = "网络异常，远程协助指令发送失败。";

inline bool IsIdle(int state) { return state == OrvaneRemoteAssist::kIdle || state == OrvaneRemoteAssist::kStopping; }

}  // namespace remote_assist
