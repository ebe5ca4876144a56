/*
 * Edits and looks up entries in the case-insensitive header multimap. Change turns HC_AUTO and
 * HC_REPLACE into an add, or into a combine on the first entry of a name. Find reads that first
 * entry.
 */
#include "talk_base/http/HttpHeaders.h"

namespace talk_base {

void HttpHeaders::Change(const std::string& name, const std::string& value, HeaderCombine mode) {
  if (mode == HC_AUTO) {
    HttpHeader header;
    const bool repeatable = FindHttpHeader(name, &header) &&
                            (header == HH_PROXY_AUTHENTICATE || header == HH_SET_COOKIE ||
                             header == HH_WWW_AUTHENTICATE);
    // For example, two "Set-Cookie" values stay as two separate entries, while two "Accept" values
    // become one entry "a,b".
    mode = repeatable ? HC_ADD : HC_COMBINE;
  }
  if (mode == HC_REPLACE) {
    entries_.erase(name);
    mode = HC_ADD;
  }
  if (mode == HC_ADD) {
    entries_.emplace(name, value);  // a multimap inserts after the equal keys
    return;
  }
  // For any other mode, such as HC_COMBINE or HC_NEW, a missing name is added; an existing first
  // entry changes only under HC_COMBINE.
  auto it = entries_.lower_bound(name);  // the first of that name, which find() need not give
  // The comparator ignores case, so this equality check settles whether lower_bound landed on the
  // same name or only on the next one.
  if (it == entries_.end() || !HttpEqualNoCase(it->first, name)) {
    entries_.emplace(name, value);
  } else if (mode == HC_COMBINE) {
    it->second += ",";
    it->second += value;
  }
}

void HttpHeaders::Remove(const std::string& name) { entries_.erase(name); }

bool HttpHeaders::Find(const std::string& name, std::string* value) const {
  auto it = entries_.lower_bound(name);
  if (it == entries_.end() || !HttpEqualNoCase(it->first, name)) return false;
  if (value != nullptr) *value = it->second;
  return true;
}

}  // namespace talk_base
