// A stream that forwards to a stream it owns, and re-emits that stream's events as its
// own. Kinds of adapter override what they add (a tee, progress reports).
#pragma once

#include <memory>

#include "talk_base/base/sigslot.h"
#include "talk_base/stream/ByteStream.h"

namespace talk_base {

class StreamAdapter : public ByteStream, public sigslot::has_slots<> {
 public:
  explicit StreamAdapter(std::unique_ptr<ByteStream> stream);
  ~StreamAdapter() override;

  StreamState GetState() const override { return stream_->GetState(); }
  StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) override {
    return stream_->Read(buffer, length, read, error);
  }
  StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override {
    return stream_->Write(data, length, written, error);
  }
  void Close() override { stream_->Close(); }
  bool SetPosition(std::size_t position) override { return stream_->SetPosition(position); }
  bool GetPosition(std::size_t* position) const override { return stream_->GetPosition(position); }
  bool GetSize(std::size_t* size) const override { return stream_->GetSize(size); }
  bool GetAvailable(std::size_t* count) const override { return stream_->GetAvailable(count); }
  bool Flush() override { return stream_->Flush(); }
  bool ReserveSize(std::size_t size) override { return stream_->ReserveSize(size); }

  ByteStream* stream() const { return stream_.get(); }

 protected:
  virtual void OnEvent(ByteStream* stream, int events, int error);

 private:
  std::unique_ptr<ByteStream> stream_;  // never null
};

}  // namespace talk_base
