// The MIME type a form upload declares for a file, by the file name's extension.
#pragma once

#include <string>
#include <string_view>

// Compared without regard to case; "application/octet-stream" without a match or a path.
std::string MimeTypeOfPath(std::string_view path);
