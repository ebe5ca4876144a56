// The protocol engine of the transfer link, as its client sees it: frames received
// bytes into packets and dispatches them to handlers by level, and turns the packets
// the tasks send into bytes for its output handler. It opens no socket and runs no
// thread; every call comes from the transfer-link thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class OimLoginTask;
class Packet;

// Receives the bytes the engine writes and closes the connection under it.
class OimOutputHandler {
 public:
  virtual ~OimOutputHandler() = default;
  // 0 when taken (sent or buffered), else the socket's error number.
  virtual int WriteOutput(const std::uint8_t* bytes, std::size_t length) = 0;
  virtual void CloseConnection() = 0;
};

// Hears every state change once, at the end of the outermost engine call that made it.
// It may delete the engine from inside OnStateChange.
class OimSessionHandler {
 public:
  virtual ~OimSessionHandler() = default;
  virtual void OnStateChange(int state) = 0;
};

// A registered packet handler (a feature task). True when it accepted the packet; a
// handler keeps nothing of the packet unless it copies it.
class OimResponseHandler {
 public:
  virtual ~OimResponseHandler() = default;
  virtual bool HandlePacket(Packet* packet) = 0;
};

class OimEngine {
 public:
  enum State {
    STATE_NONE = 0,     // reported by a client without an engine
    STATE_START = 1,    // being configured
    STATE_OPENING = 2,  // socket connected, login under way
    STATE_OPEN = 3,     // logged in
    STATE_CLOSED = 4,   // final
  };
  enum Error {
    ERROR_NONE = 0,
    ERROR_SERVER_REFUSED = 6,      // login answered with the error acknowledgement
    ERROR_UNEXPECTED_ANSWER = 7,   // login answered with another command, or too short
    ERROR_LOGIN_STATUS = 8,        // login status neither 1 nor 3
    ERROR_CONNECTION_CLOSED = 9,   // orderly close
    ERROR_CONNECTION_DROPPED = 11, // close with an error; the subcode is the socket's
    ERROR_BAD_FRAME = 12,          // a header whose length no packet can have; subcode 0
  };
  enum Return { RETURN_OK = 0, RETURN_BAD_ARGUMENT = 1, RETURN_BAD_STATE = 2 };

  // Handler levels: level 1 sees every packet, levels 2..5 are asked in turn until one
  // accepts, level 0 is registered but never asked.
  static constexpr int kHandlerLevels = 6;

  virtual ~OimEngine() = default;

  virtual int SetOutputHandler(OimOutputHandler* handler) = 0;
  virtual int HandleInput(const std::uint8_t* bytes, std::size_t length) = 0;
  virtual int ConnectionClosed(int subcode) = 0;
  virtual void SignalError(int error, int subcode) = 0;
  virtual int SetUser(std::uint64_t user_id) = 0;
  virtual const std::uint64_t& GetUser() = 0;
  virtual int SetAuthText(const std::string& text) = 0;
  virtual std::string GetAuthText() = 0;
  virtual int SetLoginFlag(bool flag) = 0;
  virtual bool GetLoginFlag() = 0;
  virtual int SetSessionHandler(OimSessionHandler* handler) = 0;
  virtual int Connect() = 0;
  virtual State GetState() = 0;
  virtual void ResetState() = 0;
  virtual Error GetError(int* subcode) = 0;
  virtual int Disconnect() = 0;
  virtual int AddPacketHandler(OimResponseHandler* handler, int level) = 0;
  virtual int RemovePacketHandler(OimResponseHandler* handler) = 0;
  virtual int SendPacket(const Packet* packet) = 0;
  virtual std::uint32_t NextSequence() = 0;
  virtual OimLoginTask* GetLoginTask() = 0;
  virtual void SetLoginTask(OimLoginTask* task) = 0;  // takes ownership; null is ignored
};
