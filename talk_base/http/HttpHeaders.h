// The headers of one HTTP message: an ordered multimap from name to value. Names match
// case-insensitively; entries that share a name keep their insertion order.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "talk_base/http/http_common.h"

namespace talk_base {

struct HttpNameLess {
  bool operator()(const std::string& a, const std::string& b) const { return HttpCompareNoCase(a, b) < 0; }
};

class HttpHeaders {
 public:
  using Map = std::multimap<std::string, std::string, HttpNameLess>;
  using const_iterator = Map::const_iterator;

  // See HeaderCombine; HC_AUTO adds for the headers that may repeat and combines the rest.
  void Change(const std::string& name, const std::string& value, HeaderCombine mode);
  void Remove(const std::string& name);
  void Clear() { entries_.clear(); }
  // The first entry of that name; value may be null.
  bool Find(const std::string& name, std::string* value) const;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::pair<const_iterator, const_iterator> Range(const std::string& name) const {
    return entries_.equal_range(name);
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  Map entries_;
};

}  // namespace talk_base
