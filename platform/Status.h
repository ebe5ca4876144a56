// One status type for our own layers: success is empty and free, an error carries a
// code (a Windows/Winsock number where one applies) and a message with its context.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  static Status OK() { return Status(); }
  static Status Error(int code, std::string message) {
    Status st;
    st.error_ = std::make_unique<Detail>(Detail{code, std::move(message)});
    return st;
  }
  static Status Error(std::string message) { return Error(-1, std::move(message)); }

  bool ok() const { return error_ == nullptr; }
  int code() const { return error_ ? error_->code : 0; }
  const std::string& message() const {
    static const std::string kEmpty;
    return error_ ? error_->message : kEmpty;
  }
  // Adds what the caller was doing as the error travels up.
  Status WithPrefix(const std::string& prefix) && {
    if (error_) error_->message = prefix + error_->message;
    return std::move(*this);
  }
  Status Clone() const { return ok() ? Status() : Error(error_->code, error_->message); }

 private:
  struct Detail {
    int code;
    std::string message;
  };
  std::unique_ptr<Detail> error_;  // null means success
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit, like a return value
  Result(Status status) : status_(std::move(status)) {
    if (status_.ok()) status_ = Status::Error("Result built from a success status");
  }
  Result(Result&&) noexcept = default;
  Result& operator=(Result&&) noexcept = default;

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  Status move_as_status() { return std::move(status_); }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace platform
