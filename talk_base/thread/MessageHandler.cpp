/*
 * Destroying a handler purges its pending messages, with their data, from every registered queue.
 */
#include "talk_base/thread/MessageHandler.h"

#include "talk_base/thread/MessageQueueRegistry.h"

namespace talk_base {

MessageHandler::~MessageHandler() { MessageQueueRegistry::ClearHandler(this); }

}  // namespace talk_base
