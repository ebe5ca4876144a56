// Names and paths that a peer or a server hands a transfer, made safe before they touch
// the disk: '\' is read as '/', and nothing may name a place outside the folder the
// user chose.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Status.h"

// The name an offer gives a single file: one part, no folder, nothing "." or "..";
// nullopt otherwise.
std::optional<std::string> OfferedFileName(std::u16string_view wide);
std::optional<std::string> OfferedFileName(std::string_view utf8);

// Where an item of a received folder goes: below the folder's root, by the item's path
// inside the folder (refused when it would leave the root or pass through a link).
platform::Result<std::string> FolderItemTarget(const std::string& folder_root, std::string_view wire_path);
