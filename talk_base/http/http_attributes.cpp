/*
 * Header attribute lists are scanned into name/value pairs, text is quoted, and RFC 1123 dates are
 * converted to seconds since 1970. HttpDateToSeconds reads the fields with sscanf, then maps the
 * month name with MonthFromName and the zone with ZoneOffset. DaysFromCivil turns the date into a
 * day count, and the zone offset is subtracted to get UTC.
 */
#include "talk_base/http/http_attributes.h"

#include <cstdio>
#include <cstring>

#include "talk_base/http/http_common.h"

namespace talk_base {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as part of the previous year, so each counted year starts in March
  // and a leap day falls at its end.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // doy is the day within the March-based year, with March 1 as 0. For example, January 1 gives
  // (153*10+2)/5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080. That gives 4*146097+135080-719468
  // = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Month 1-12 from the third letter of its name, 0 when it names none.
unsigned MonthFromName(const char* name) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  // The third letter is enough to tell most months apart. Jan and Jun differ in their second
  // letter, and Mar and Apr in their first. The caller guarantees at least three characters.
  switch (lower(name[2])) {
    case 'n': return lower(name[1]) == 'a' ? 1 : 6;
    case 'b': return 2;
    case 'r': return lower(name[0]) == 'm' ? 3 : 4;
    case 'y': return 5;
    case 'l': return 7;
    case 'g': return 8;
    case 'p': return 9;
    case 't': return 10;
    case 'v': return 11;
    case 'c': return 12;
    default: return 0;
  }
}

// Offset east of UTC in seconds; false for a zone we do not know.
bool ZoneOffset(const char* zone, std::int64_t* offset) {
  // For "+0130", hh=1 and mm=30, which gives 5400 seconds. A leading '-' negates the offset.
  if (zone[0] == '+' || zone[0] == '-') {
    for (int i = 1; i <= 4; ++i) {
      if (zone[i] < '0' || zone[i] > '9') return false;
    }
    const int hh = (zone[1] - '0') * 10 + (zone[2] - '0');
    const int mm = (zone[3] - '0') * 10 + (zone[4] - '0');
    const std::int64_t value = hh * 3600 + mm * 60;
    *offset = zone[0] == '-' ? -value : value;
    return true;
  }
  struct Named {
    const char* name;
    int hours;
  };
  static constexpr Named kZones[] = {{"UT", 0},   {"GMT", 0}, {"EST", -5}, {"EDT", -4}, {"CST", -6},
                                     {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const Named& z : kZones) {
    if (HttpEqualNoCase(zone, z.name)) {
      *offset = static_cast<std::int64_t>(z.hours) * 3600;
      return true;
    }
  }
  // Military letters: A-M without J west of UTC, N-Y east of it.
  if (zone[0] != '\0' && zone[1] == '\0') {
    char c = zone[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'M' && c != 'J') {
      // 'J' is skipped, so 'K' gives 11-1 = 10 hours west and 'M' gives 12 hours west.
      const int hours = c - 'A' + 1 - (c > 'J' ? 1 : 0);
      *offset = -static_cast<std::int64_t>(hours) * 3600;
      return true;
    }
    if (c >= 'N' && c <= 'Y') {
      *offset = static_cast<std::int64_t>(c - 'N' + 1) * 3600;
      return true;
    }
  }
  return false;
}

}  // namespace

void HttpParseAttributes(const char* data, std::size_t length, HeaderParamList* attributes) {
  std::size_t pos = 0;
  while (true) {
    while (pos < length && IsSpace(data[pos])) ++pos;
    if (pos >= length) return;
    const std::size_t start = pos;
    // A name also ends at ",", or "no-store, max-age=0" would give the name "no-store,".
    while (pos < length && !IsSpace(data[pos]) && data[pos] != ',' &&
           !(data[pos] == '=' && pos + 1 < length && !IsSpace(data[pos + 1]) && data[pos + 1] != '=')) {
      ++pos;
    }
    HeaderParam attribute;
    attribute.first.assign(data + start, pos - start);
    if (pos < length && data[pos] == '=') {
      ++pos;
      if (pos < length && data[pos] == '"') {
        ++pos;
        while (pos < length && data[pos] != '"') {
          // A backslash takes the next character literally, so \" adds a quote.
          if (data[pos] == '\\' && pos + 1 < length) ++pos;
          attribute.second.push_back(data[pos]);
          ++pos;
        }
        // A value with no closing quote takes the rest of the data.
        if (pos < length) ++pos;  // the closing quote
      } else {
        while (pos < length && !IsSpace(data[pos]) && data[pos] != ',') {
          attribute.second.push_back(data[pos]);
          ++pos;
        }
      }
    }
    attributes->push_back(std::move(attribute));
    if (pos < length && data[pos] == ',') ++pos;
  }
}

bool HttpHasAttribute(const HeaderParamList& attributes, const std::string& name, std::string* value) {
  for (const HeaderParam& attribute : attributes) {
    // The name must match exactly, including case.
    if (attribute.first == name) {
      if (value != nullptr) *value = attribute.second;
      return true;
    }
  }
  return false;
}

bool HttpHasNthAttribute(const HeaderParamList& attributes, std::size_t index, std::string* name,
                         std::string* value) {
  if (index >= attributes.size()) return false;
  if (name != nullptr) *name = attributes[index].first;
  if (value != nullptr) *value = attributes[index].second;
  return true;
}

std::string HttpQuote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

bool HttpDateToSeconds(const std::string& date, std::int64_t* seconds) {
  char month_name[4] = {0};
  char zone[6] = {0};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // %5c reads exactly five characters or fails, so a short zone is padded first.
  std::string padded = date + "     ";
  // %*3s skips the day name. sscanf counts only the fields it stores, so 7 means the zone was read
  // too.
  if (std::sscanf(padded.c_str(), "%*3s, %d %3s %d %d:%d:%d %5c", &day, month_name, &year, &hour, &minute,
                  &second, zone) < 7) {
    return false;
  }
  for (char& c : zone) {
    // The padding spaces become NULs, so "GMT  " reads as "GMT". zone[5] stays 0 as the
    // terminator.
    if (c == ' ') c = '\0';
  }
  if (std::strlen(month_name) < 3) return false;
  const unsigned month = MonthFromName(month_name);
  if (month == 0) return false;
  // A second of 60 is allowed so that a leap second is accepted.
  if (day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 ||
      year < 0 || year > 9999) {
    return false;
  }
  std::int64_t offset = 0;
  if (!ZoneOffset(zone, &offset)) return false;
  const std::int64_t utc = DaysFromCivil(year, month, static_cast<unsigned>(day)) * 86400 + hour * 3600 +
                           minute * 60 + second;
  *seconds = utc - offset;
  return true;
}

}  // namespace talk_base
