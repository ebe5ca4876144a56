// What the transfer server sends on the transfer link: the engine frames the stream
// (cut here into pieces of a size the input picks) and hands each packet to the login
// step or to the receiving tasks, which put chat text together from its pieces, read
// picture notes and file offers, and match the acknowledgements of what was sent.
//
// Input: one byte of mode (bit 0: the login is still under way), one byte giving the
// piece size less one, then the stream.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/FileTransferTask.h"
#include "client/PictureChatReceiveTask.h"
#include "client/PictureChatSendTask.h"
#include "client/TextChatReceiveTask.h"
#include "client/TextChatSendTask.h"
#include "fuzz/transfer_link.h"
#include "talk_base/base/logging.h"

using fuzz::Link;
using fuzz::Runner;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool logging_in = (data[0] & 1) != 0;
  const std::size_t piece = static_cast<std::size_t>(data[1]) + 1;
  data += 2;
  size -= 2;

  Runner runner;  // owns the link and the tasks (children of the link) from Start on
  auto* link = new Link(&runner, logging_in);
  link->Start();
  OimTask* tasks[] = {new TextChatReceiveTask(link, [] { return 1000u; }), new PictureChatReceiveTask(link),
                      new TextChatSendTask(link), new PictureChatSendTask(link), new FileTransferTask(link)};
  for (OimTask* task : tasks) task->Start();
  runner.RunTasks();
  for (std::size_t at = 0; at < size; at += piece) {
    link->engine.HandleInput(data + at, size - at < piece ? size - at : piece);
    runner.RunTasks();
  }
  return 0;
}
