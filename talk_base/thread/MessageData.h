// The data a message carries: a base whose destructor is its only virtual operation,
// and a holder of one copied value.
#pragma once

#include <utility>

namespace talk_base {

// The queue owns the data of every message it holds and deletes it when it discards the
// message; a handler owns the data of a message handed to it.
class MessageData {
 public:
  MessageData() = default;
  MessageData(const MessageData&) = delete;
  MessageData& operator=(const MessageData&) = delete;
  virtual ~MessageData() = default;
};

// Holds one copy of a T; a pointer payload is kept, never followed or freed.
template <class T>
class TypedMessageData : public MessageData {
 public:
  explicit TypedMessageData(const T& value) : value_(value) {}
  explicit TypedMessageData(T&& value) : value_(std::move(value)) {}
  const T& data() const { return value_; }
  T& data() { return value_; }

 private:
  T value_;
};

}  // namespace talk_base
