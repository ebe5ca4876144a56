/*
 * Adds itself to the log's streams on construction and removes itself on destruction; Write and
 * Text share one mutex, so a test may read the text while another thread is still logging.
 */
#include "tests/support/LogCapture.h"

#include "talk_base/stream/log_stream.h"

namespace test_support {

LogCapture::LogCapture(int min_severity) { talk_base::AddLogStream(this, min_severity); }
LogCapture::~LogCapture() { talk_base::RemoveLogStream(this); }

std::string LogCapture::Text() const {
  std::scoped_lock guard(mutex_);
  return text_;
}

talk_base::StreamResult LogCapture::Write(const void* data, std::size_t length, std::size_t* written, int* error) {
  std::scoped_lock guard(mutex_);
  text_.append(static_cast<const char*>(data), length);
  if (written) *written = length;
  if (error) *error = 0;
  return talk_base::StreamResult::Success;
}

}  // namespace test_support
