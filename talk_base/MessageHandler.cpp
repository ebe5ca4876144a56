/*
 * A handler's destructor passes itself to the queue registry's ClearHandler.
 */
#include "talk_base/MessageHandler.h"

#include "talk_base/MessageQueueRegistry.h"

namespace talk_base {

MessageHandler::~MessageHandler() { MessageQueueRegistry::ClearHandler(this); }

}  // namespace talk_base
