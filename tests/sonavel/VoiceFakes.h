// Recording stand-ins for what the voice client's network and conference objects call:
// the console, the network handler, the control pipe and the audio devices. Each keeps
// what it saw under one lock and lets the test wait for a condition with a deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sonavel/AsyncNetIO.h"
#include "sonavel/VoiceConsole.h"
#include "sonavel/VoiceSeams.h"
#include "tests/support/Recorder.h"

namespace sonavel_test {

using test_support::Recorder;

// Recorder's Change and Read wrap every append and copy, so lines() returns a snapshot: Has scans
// that copy and can miss a line appended after it was taken.
class RecordingConsole : public sonavel::VoiceConsole, public Recorder {
 public:
  void AppendLine(const std::string& text) override {
    Change([&] { lines_.push_back(text); });
  }
  std::vector<std::string> lines() {
    return Read([&] { return lines_; });
  }
  // Matches a substring anywhere in a line, not a whole line, so Has("userid") is true for
  // "create: userid = 42".
  bool Has(const std::string& needle) {
    for (const std::string& line : lines()) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return false;
  }
  bool WaitFor(const std::string& needle) {
    // The predicate reads lines_ directly, not through lines(), and is checked again by
    // Recorder::WaitFor until it holds or the deadline passes; the result is whatever
    // Recorder::WaitFor returns.
    return Recorder::WaitFor([&] {
      for (const std::string& line : lines_) {
        if (line.find(needle) != std::string::npos) return true;
      }
      return false;
    });
  }

 private:
  std::vector<std::string> lines_;
};

// Each record and datagram is copied into a vector it owns, so what the test inspects does not
// depend on the caller's buffer once the call returns.
class RecordingHandler : public sonavel::NetIOHandler, public Recorder {
 public:
  void HandleControlRecord(const std::uint8_t* bytes, std::size_t length) override {
    Change([&] { records_.emplace_back(bytes, bytes + length); });
  }
  void HandleDatagram(const std::uint8_t* bytes, std::size_t length) override {
    Change([&] { datagrams_.emplace_back(bytes, bytes + length); });
  }
  void HandleNetworkError(int code) override {
    Change([&] { errors_.push_back(code); });
  }
  std::vector<std::vector<std::uint8_t>> records() {
    return Read([&] { return records_; });
  }
  std::vector<std::vector<std::uint8_t>> datagrams() {
    return Read([&] { return datagrams_; });
  }
  std::vector<int> errors() {
    return Read([&] { return errors_; });
  }
  // n is a running total since construction, not a count of new arrivals: after three records,
  // WaitForRecords(2) succeeds at once.
  bool WaitForRecords(std::size_t n) {
    return WaitFor([&] { return records_.size() >= n; });
  }
  bool WaitForDatagrams(std::size_t n) {
    return WaitFor([&] { return datagrams_.size() >= n; });
  }
  // True once any error has ever been recorded, including ones seen before this call.
  bool WaitForError() {
    return WaitFor([&] { return !errors_.empty(); });
  }

 private:
  std::vector<std::vector<std::uint8_t>> records_;
  std::vector<std::vector<std::uint8_t>> datagrams_;
  std::vector<int> errors_;
};

// The pipe messages as their ids: 1, 4, 10, 11.
class RecordingPipe : public sonavel::VoicePipeSink, public Recorder {
 public:
  void SendCreateDone() override { Add(1); }
  void SendConnectDone() override { Add(4); }
  // Kind 0 maps to 10 and every other kind to 11, so two different nonzero kinds cannot be told
  // apart in messages().
  void SendErrorMsg(int kind) override { Add(kind == 0 ? 10 : 11); }
  std::vector<int> messages() {
    return Read([&] { return messages_; });
  }
  bool WaitForMessages(std::size_t n) {
    return WaitFor([&] { return messages_.size() >= n; });
  }
  // Searches the whole history, so a message sent before the wait began also satisfies it.
  bool WaitForMessage(int id) {
    return WaitFor([&] {
      for (int m : messages_) {
        if (m == id) return true;
      }
      return false;
    });
  }

 private:
  void Add(int id) {
    Change([&] { messages_.push_back(id); });
  }
  std::vector<int> messages_;
};

// The capture and playback objects made by RecordingDevices hold only a raw pointer to this log,
// so the log must outlive every one of them.
struct DeviceLog : Recorder {
  struct Packet {
    // Because the packet keeps this shared_ptr, a TalkerRecord stays alive as long as its packet
    // is in the log, even after the caller drops its own reference.
    std::shared_ptr<sonavel::TalkerRecord> talker;  // held as a player would
    std::vector<std::uint8_t> payload;
    std::uint32_t sequence;
  };
  void Event(const std::string& what) {
    Change([&] { events.push_back(what); });
  }
  void AddPacket(Packet packet) {
    Change([&] { packets.push_back(std::move(packet)); });
  }
  std::vector<std::string> Events() {
    return Read([&] { return events; });
  }
  bool WaitForPackets(std::size_t n) {
    return WaitFor([&] { return packets.size() >= n; });
  }
  bool WaitForEvent(const std::string& what) {
    return WaitFor([&] {
      for (const std::string& e : events) {
        if (e == what) return true;
      }
      return false;
    });
  }
  std::vector<Packet> Packets() {
    return Read([&] { return packets; });
  }
  // These fields are public, but touching them directly bypasses the lock; Events() and Packets()
  // copy them under it.
  std::vector<std::string> events;
  std::vector<Packet> packets;
};

class RecordingDevices : public sonavel::VoiceDevices {
 public:
  explicit RecordingDevices(DeviceLog* log) : log_(log) {}
  // The AsyncNetIO argument is ignored; the capture only logs Start and Stop.
  std::unique_ptr<sonavel::VoiceCapture> CreateCapture(sonavel::AsyncNetIO*) override;
  std::unique_ptr<sonavel::VoicePlayback> CreatePlayback() override;

 private:
  DeviceLog* log_;
};

inline std::unique_ptr<sonavel::VoiceCapture> RecordingDevices::CreateCapture(sonavel::AsyncNetIO*) {
  struct Capture : sonavel::VoiceCapture {
    explicit Capture(DeviceLog* l) : log(l) {}
    // Start and Stop are logged as fixed strings, so a test can check their order against other
    // events through Events() or WaitForEvent.
    void Start() override { log->Event("capture start"); }
    void Stop() override { log->Event("capture stop"); }
    DeviceLog* log;
  };
  return std::make_unique<Capture>(log_);
}

inline std::unique_ptr<sonavel::VoicePlayback> RecordingDevices::CreatePlayback() {
  struct Playback : sonavel::VoicePlayback {
    explicit Playback(DeviceLog* l) : log(l) {}
    void Start() override { log->Event("playback start"); }
    void Stop() override { log->Event("playback stop"); }
    void AddPacket(const std::shared_ptr<sonavel::TalkerRecord>& talker, const std::uint8_t* payload,
                   std::size_t length, std::uint32_t sequence) override {
      // The payload is copied out of the caller's buffer; the talker and sequence are kept exactly
      // as given.
      log->AddPacket({talker, std::vector<std::uint8_t>(payload, payload + length), sequence});
    }
    void RemovePlayer(const sonavel::TalkerRecord* talker) override {
      // talker is dereferenced, so it must not be null; a talker whose user_id is 42 logs "remove
      // 42".
      log->Event("remove " + std::to_string(talker->user_id));
    }
    DeviceLog* log;
  };
  return std::make_unique<Playback>(log_);
}

}  // namespace sonavel_test
