// What the voice controller needs of the client around it. The program plugs in the main
// object (MainDllVoiceHost); tests plug in a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace OrvaneAudio {

// Every operation may be called from any thread.
class VoiceHost {
 public:
  virtual ~VoiceHost() = default;
  virtual std::uint64_t OwnUserId() = 0;
  // True for a peer in the user's team of blocked users.
  virtual bool IsBlocked(std::uint64_t peer) = 0;
  // The numbered UI event with its 20-byte payload, delivered synchronously to the main
  // window; called with no lock of the controller held.
  virtual void SendUiEvent(std::uint32_t event_id, const void* payload, std::uint32_t length) = 0;
  // The transfer link's login state (3 logged in), and a voice command posted to it:
  // false when there is no link to take it.
  virtual int TransferLinkState() = 0;
  virtual bool PostVoiceCommand(std::uint64_t peer, std::uint32_t code) = 0;
  // "host:port" of the voice server.
  virtual std::string VoiceServerAddress() = 0;
  // A client of this user on this machine, logged in as peer (its main window's title).
  virtual bool PeerWindowExists(std::uint64_t peer) = 0;
};

// The main object's: its user, its user service, its UI event road, its transfer link and
// the server directory's voice server.
std::unique_ptr<VoiceHost> MakeMainDllVoiceHost();

}  // namespace OrvaneAudio
