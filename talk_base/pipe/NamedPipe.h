// One end of a named pipe: a Unix stream socket in the runtime dir. One thread may read
// while another writes; close may come from any thread and wakes both.
#pragma once

#include <cstddef>

#include "talk_base/pipe/Channel.h"
#include "talk_base/pipe/LocalMutex.h"
#include "talk_base/pipe/Pipe.h"

namespace talk_base {

class NamedPipe : public Channel, public Pipe {
 public:
  // Takes the connected socket; server_side when PipeServer::accept made it.
  NamedPipe(int handle, bool server_side);
  ~NamedPipe() override;  // closes; nothing it throws leaves
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  // Block without time-out until at least one byte moved. IOException: "Invalid pipe
  // handle" once closed; "The Pipe's read function failed after ReadFile calling (...)"
  // and the other texts of the system's pipes, the system error in parentheses.
  std::size_t read(void* buffer, std::size_t length) override;
  std::size_t write(const void* buffer, std::size_t length) override;
  // Idempotent on both sides: the peer reads the end, our waiting reader and writer wake.
  void close() override;
  virtual int getHandle() const;
  bool isServerSide() const { return server_side_; }

  // Every write holds it; hold it around a command of several writes (an id, then a
  // value or a string) so that another thread's command cannot come in between.
  LocalMutex& getWriteLock() { return write_lock_; }

 private:
  int handle_;              // the socket; -1 once closed (guarded by io_lock_)
  LocalMutex close_lock_;
  LocalMutex write_lock_;
  const bool server_side_;
};

}  // namespace talk_base
