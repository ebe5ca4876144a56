// The listener list's walk with removals deferred past it.
#include "app/main_object/ListenerList.h"

#include <algorithm>
#include <utility>

void ListenerList::Attach(ListenerRecord record, int id) { entries_.push_back({std::move(record), id, false}); }

void ListenerList::Remove(std::string_view name, int id, const std::function<void(const ListenerRecord&)>& release) {
  for (Entry& entry : entries_) {
    if (entry.removed || entry.id != id || entry.record.name != name) continue;
    if (release) release(entry.record);
    entry.removed = true;
  }
  Compact();
}

void ListenerList::RemoveAll() {
  for (Entry& entry : entries_) entry.removed = true;
  Compact();
}

int ListenerList::Notify(const UiEvent& event) {
  const int count = static_cast<int>(size());
  ++walking_;
  // By index with the size read again each step: a callback may append and so move
  // the storage, so nothing of an entry is held across the call.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (entry.removed || entry.record.name != event.name || entry.record.callback == nullptr) continue;
    const UiListenerCallback callback = entry.record.callback;
    callback(entry.record.context, entry.record.reference, &event);
  }
  --walking_;
  Compact();
  return count;
}

std::size_t ListenerList::size() const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.removed; }));
}

void ListenerList::Compact() {
  if (walking_ > 0) return;
  std::erase_if(entries_, [](const Entry& e) { return e.removed; });
}
