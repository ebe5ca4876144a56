// A conversation written out as UTF-8 text: sender, local date and plain text per record.
#pragma once

#include <string>

#include "lua/ChatRecordStore.h"

namespace lua {

class ChatEnvironment;

// The text after the font prefix (everything up to the second "$" goes), made plain.
std::string PlainText(const std::string& message);
// Writes every non-empty record, oldest first, to path (truncated). False when the records
// cannot be read or the file cannot be written; each failure is logged.
bool ExportConversation(ChatEnvironment& env, ChatRecordStore& store, const ConversationKey& key,
                        const std::string& path);

}  // namespace lua
