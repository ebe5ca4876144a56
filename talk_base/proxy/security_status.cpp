// Names of the security package's status codes, for the TLS and proxy-authentication logs.
#include "talk_base/proxy/security_status.h"

#include <cstdio>

namespace talk_base {
namespace {

// One row of the lookup table: a status code and its constant's name.
struct StatusLabel {
  std::uint32_t code;
  const char* label;
};

// Searched linearly, so the order of the rows does not matter.
constexpr StatusLabel kSecurityStatusLabels[] = {
    {0x00090314, "SEC_I_COMPLETE_AND_CONTINUE"},
    {0x00090313, "SEC_I_COMPLETE_NEEDED"},
    {0x00090317, "SEC_I_CONTEXT_EXPIRED"},
    {0x00090312, "SEC_I_CONTINUE_NEEDED"},
    {0x00090320, "SEC_I_INCOMPLETE_CREDENTIALS"},
    {0x00090321, "SEC_I_RENEGOTIATE"},
    {0x80090328, "SEC_E_CERT_EXPIRED"},
    {0x80090318, "SEC_E_INCOMPLETE_MESSAGE"},
    {0x80090300, "SEC_E_INSUFFICIENT_MEMORY"},
    {0x80090304, "SEC_E_INTERNAL_ERROR"},
    {0x80090301, "SEC_E_INVALID_HANDLE"},
    {0x80090308, "SEC_E_INVALID_TOKEN"},
    {0x8009030C, "SEC_E_LOGON_DENIED"},
    {0x80090311, "SEC_E_NO_AUTHENTICATING_AUTHORITY"},
    {0x8009030E, "SEC_E_NO_CREDENTIALS"},
    {0x80090306, "SEC_E_NOT_OWNER"},
    {0x00000000, "SEC_E_OK"},
    {0x80090305, "SEC_E_SECPKG_NOT_FOUND"},
    {0x80090303, "SEC_E_TARGET_UNKNOWN"},
    {0x8009030D, "SEC_E_UNKNOWN_CREDENTIALS"},
    {0x80090302, "SEC_E_UNSUPPORTED_FUNCTION"},
    {0x80090325, "SEC_E_UNTRUSTED_ROOT"},
    {0x80090322, "SEC_E_WRONG_PRINCIPAL"},
};

}  // namespace

const char* FindSecurityStatusLabel(std::uint32_t code) {
  for (const StatusLabel& row : kSecurityStatusLabels) {
    if (row.code == code) return row.label;
  }
  return nullptr;
}

std::string SecurityStatusName(std::uint32_t code) {
  // Zero returns here before the table is consulted, so the table's zero row is reached only
  // through FindSecurityStatusLabel.
  if (code == 0) return "No error";
  if (const char* label = FindSecurityStatusLabel(code)) return label;
  // Sixteen bytes hold "0x", eight hex digits and the terminator; 0x1234 prints as "0x00001234".
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", code);
  return text;
}

}  // namespace talk_base
