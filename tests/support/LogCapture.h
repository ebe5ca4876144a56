// Captures every log line of at least a given severity for the lifetime of the object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "talk_base/base/logging.h"
#include "talk_base/stream/ByteStream.h"

namespace test_support {

class LogCapture : public talk_base::ByteStream {
 public:
  explicit LogCapture(int min_severity = talk_base::LS_SENSITIVE);
  ~LogCapture() override;

  std::string Text() const;
  bool Contains(const std::string& needle) const { return Text().find(needle) != std::string::npos; }

  talk_base::StreamState GetState() const override { return talk_base::StreamState::Open; }
  talk_base::StreamResult Read(void*, std::size_t, std::size_t*, int*) override {
    return talk_base::StreamResult::EndOfStream;
  }
  talk_base::StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override;
  void Close() override {}

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace test_support
