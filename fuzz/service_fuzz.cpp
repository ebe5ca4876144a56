// What one service server sends on its connection: frames, each header checked against
// that server's size table before its body is read, and each accepted frame handed whole
// to the service's dispatcher, as the connection's receive thread does. A refused header
// or a body cut short ends the stream there, as it ends the receive thread. Built once per
// server: ORVANE_FUZZ_SERVER is 1 (main), 3 (group), 4 (enterprise) or 5 (discussion).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/OvServer.h"
#include "app/services/UserService.h"
#include "fuzz/service_fakes.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketHeader.h"
#include "talk_base/wire/size_tables.h"

namespace {

constexpr int kServer = ORVANE_FUZZ_SERVER;
static_assert(kServer == packet::kMainServer || kServer == packet::kGroupServer ||
              kServer == packet::kEnterpriseServer || kServer == packet::kDiscussServer);

// Never connected: whatever the dispatcher sends back is refused at once.
struct Links {
  OvServer main{0x0100007F, 1, packet::kMainServer};
  OvServer own{0x0100007F, 1, kServer};
};

template <class Service>
void Feed(Service& service, int server_number, std::span<const std::uint8_t> stream) {
  while (stream.size() >= packet::kPacketHeaderSize) {
    const packet::PacketHeader header = *packet::ReadPacketHeader(stream);
    if (!packet::AcceptHeader(server_number, header)) return;
    const std::size_t total = header.total_length;
    if (stream.size() < total) return;
    service.OnServerPacket(header, stream.subspan(packet::kPacketHeaderSize, total - packet::kPacketHeaderSize));
    stream = stream.subspan(total);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);  // a line per frame would be all the fuzzer does
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  fuzz::NullServiceHost host;
  fuzz::NullStores stores;
  fuzz::NullChatLink chat;
  Links links;
  if constexpr (kServer == packet::kMainServer) {
    UserService service(&links.own, &host, &stores, &chat);
    Feed(service, kServer, stream);
  } else if constexpr (kServer == packet::kGroupServer) {
    GroupService service(&links.main, &links.own, &host, &stores, &chat);
    Feed(service, kServer, stream);
  } else if constexpr (kServer == packet::kEnterpriseServer) {
    EnterpriseService service(&links.main, &links.own, &host, &stores, &chat);
    Feed(service, kServer, stream);
  } else {
    DiscussService service(&links.main, &links.own, &host, &stores, &chat);
    Feed(service, kServer, stream);
  }
  return 0;
}
