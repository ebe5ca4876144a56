// A list of named listeners in attachment order, walked for each event. Listeners may
// attach or remove listeners (their own included) while an event is being delivered.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "app/main_object/UiEvent.h"

// UI thread only.
class ListenerList {
 public:
  // Appends; entries with the same name may repeat. id: what Remove matches later.
  void Attach(ListenerRecord record, int id);
  // Drops every entry with this name and id, handing each to release first; an id not
  // found, or found under another name, changes nothing.
  void Remove(std::string_view name, int id, const std::function<void(const ListenerRecord&)>& release);
  void RemoveAll();
  // Calls every live entry named like the event, in order; an entry attached meanwhile
  // is called too, an entry removed meanwhile is not, and none is skipped because
  // another went. The number of entries when the walk began.
  int Notify(const UiEvent& event);
  std::size_t size() const;

 private:
  struct Entry {
    ListenerRecord record;
    int id = 0;
    bool removed = false;  // kept in place until no walk is under way
  };
  void Compact();

  std::vector<Entry> entries_;
  int walking_ = 0;  // nested deliveries: a listener may raise another event
};
