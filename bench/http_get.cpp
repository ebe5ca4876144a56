// Fetches one URL through the project's HTTP request into a stream that keeps nothing, as
// a download whose caller only counts it would; prints the status and the bytes received.
#include <cstdio>
#include <memory>

#include "talk_base/http/HttpUrl.h"
#include "talk_base/stream/ByteStream.h"
#include "talk_base/web/HttpRequest.h"

namespace {

class CountingSink : public talk_base::ByteStream {
 public:
  talk_base::StreamState GetState() const override { return talk_base::StreamState::Open; }
  talk_base::StreamResult Read(void*, std::size_t, std::size_t*, int* error) override {
    if (error) *error = -1;
    return talk_base::StreamResult::Error;
  }
  talk_base::StreamResult Write(const void*, std::size_t length, std::size_t* written, int*) override {
    bytes += length;
    if (written) *written = length;
    return talk_base::StreamResult::Success;
  }
  void Close() override {}
  unsigned long long bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: http_get http://127.0.0.1:port/path\n");
    return 2;
  }
  const talk_base::HttpUrl url(argv[1]);
  talk_base::HttpRequest request("orvane");
  request.set_host(url.host());
  request.set_port(url.port());
  request.set_timeout(600000);
  request.request().path = url.full_path();
  auto sink = std::make_unique<CountingSink>();
  CountingSink* counted = sink.get();
  request.response().set_body(std::move(sink));
  request.Send();
  std::printf("status %u, %llu bytes\n", request.response().scode, counted->bytes);
  return request.error() == talk_base::HE_NONE && request.response().scode == 200 ? 0 : 1;
}
