// Comma-separated attribute lists ("Cache-Control" values, authentication challenges),
// quoting, and the HTTP date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace talk_base {

using HeaderParam = std::pair<std::string, std::string>;
using HeaderParamList = std::vector<HeaderParam>;

// Appends the name/value pairs in the order read. A name keeps "=" characters that are
// followed by white space, "=" or the end, so a Base64 token stays whole.
void HttpParseAttributes(const char* data, std::size_t length, HeaderParamList* attributes);
// The first entry whose name equals name exactly; value may be null.
bool HttpHasAttribute(const HeaderParamList& attributes, const std::string& name, std::string* value);
bool HttpHasNthAttribute(const HeaderParamList& attributes, std::size_t index, std::string* name,
                         std::string* value);
// The text in double quotes with '"' and '\' escaped by a backslash.
std::string HttpQuote(const std::string& text);

// An RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT", or a numeric zone "+0100") to
// seconds since 1970; false for another form or an unknown zone.
bool HttpDateToSeconds(const std::string& date, std::int64_t* seconds);

}  // namespace talk_base
