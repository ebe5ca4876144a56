/*
 * For the object's lifetime, installs a host lookup that fails names ending in ".invalid" with
 * platform::kWsaHostNotFound and passes every other name to SystemHostLookup. The destructor puts
 * back whatever lookup was installed before.
 */
#include "tests/support/FakeResolver.h"

#include <string>
#include <vector>

#include "platform/error_numbers.h"

namespace test_support {
namespace {

int NotFoundUnderInvalid(const std::string& hostname, std::vector<talk_base::IpAddressValue>* addresses) {
  constexpr std::string_view kInvalid = ".invalid";
  std::string name = hostname;
  // Dropping one trailing dot lets "a.invalid." match as "a.invalid" does.
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.size() >= kInvalid.size() && name.compare(name.size() - kInvalid.size(), kInvalid.size(), kInvalid) == 0) {
    return platform::kWsaHostNotFound;
  }
  return talk_base::SystemHostLookup(hostname, addresses);
}

}  // namespace

ScopedNotFoundNames::ScopedNotFoundNames() : previous_(talk_base::SetHostLookupForTesting(&NotFoundUnderInvalid)) {}

ScopedNotFoundNames::~ScopedNotFoundNames() { talk_base::SetHostLookupForTesting(previous_); }

}  // namespace test_support
