/*
 * Builds the body of a multipart form post: NewFormBoundary makes the separator, then
 * BuildFormBody writes each text or file part between boundary lines and closes with the final
 * boundary, with the file bytes read whole into the body string by AppendFile.
 */
#include "lua/http/form_body.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "lua/http/mime_types.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/stream/StdioFileStream.h"

namespace lua {
namespace {

constexpr std::size_t kBoundaryLength = 40;
constexpr std::size_t kReadBlock = 1024;

// Appends the file in 1 KiB blocks until its reported size is reached; a read that fails or yields
// nothing ends the loop, and true is still returned with what was read so far.
bool AppendFile(const std::string& path, std::string* out) {
  talk_base::StdioFileStream file;
  int error = 0;
  if (!file.Open(path, "rb", &error)) {
    LOG(LS_INFO) << "打开文件(" << path << ")错误:" << error;
    return false;
  }
  std::size_t size = 0;
  if (!file.GetSize(&size)) {
    LOG(LS_INFO) << "获取文件(" << path << ")大小错误";
    return false;
  }
  std::size_t total = 0;
  char block[kReadBlock];
  while (total < size) {
    std::size_t read = 0;
    if (file.Read(block, sizeof block, &read, &error) != talk_base::StreamResult::Success || read == 0) break;
    out->append(block, read);
    total += read;
    LOG(LS_INFO) << "Read file: " << total;
  }
  return true;
}

}  // namespace

std::optional<std::string> NewFormBoundary() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string boundary(28, '-');
  // Twelve draws, each keeping one hex digit from the low four bits of a random 32-bit value.
  while (boundary.size() < kBoundaryLength) {
    auto random = talk_base::NewRandomId32();
    if (!random.ok()) return std::nullopt;
    boundary += kDigits[*random % 16];
  }
  return boundary;
}

std::optional<std::string> BuildFormBody(const std::vector<HttpFormPart>& parts, const std::string& boundary) {
  std::string body;
  bool first = true;
  for (const HttpFormPart& part : parts) {
    if (part.type != "text" && part.type != "file") continue;
    // With one text part a=1 and boundary B the body reads --B, the disposition line, a blank
    // line, 1, then CRLF --B-- CRLF; with no usable parts only that closing line is written.
    if (!first) body += "\r\n";
    first = false;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (part.type == "text") {
      body += "\r\n\r\n" + part.value;
      continue;
    }
    body += ";filename=\"" + part.value + "\"\r\nContent-Type: " + MimeTypeOfPath(part.value) + "\r\n\r\n";
    if (!AppendFile(part.value, &body)) return std::nullopt;
  }
  body += "\r\n--" + boundary + "--\r\n";
  return body;
}

}  // namespace lua
