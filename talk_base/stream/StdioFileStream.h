// A stream over a stdio file: the log file, HTTP uploads and downloads, settings and
// version files. Reads and writes on a closed stream report the end of the stream.
#pragma once

#include <cstdio>
#include <string>

#include "talk_base/stream/ByteStream.h"

namespace talk_base {

class StdioFileStream : public ByteStream {
 public:
  StdioFileStream() = default;
  ~StdioFileStream() override;
  StdioFileStream(const StdioFileStream&) = delete;
  StdioFileStream& operator=(const StdioFileStream&) = delete;

  // Closes a file still open, then opens the UTF-8 path ('\' read as '/') with a stdio
  // mode. The error is errno on failure, -1 when the path cannot be made absolute.
  bool Open(const std::string& path, const char* mode, int* error);
  // The same: files are not locked against other openers here.
  bool OpenShared(const std::string& path, const char* mode, int share_flag, int* error);
  bool DisableBuffering();

  StreamState GetState() const override;
  StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) override;
  StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override;
  void Close() override;
  bool SetPosition(std::size_t position) override;
  bool GetPosition(std::size_t* position) const override;
  // Counts bytes still in the write buffer, so the size never trails the position.
  bool GetSize(std::size_t* size) const override;
  bool GetAvailable(std::size_t* count) const override;
  bool Flush() override;

 protected:
  virtual void CloseFile();

 private:
  std::FILE* file_ = nullptr;  // null when closed
};

}  // namespace talk_base
