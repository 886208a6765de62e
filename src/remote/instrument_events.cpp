/*
 * Keeps a numbered log of events and calls the listeners after each addition or notice of change.
 * One mutex guards the events, the other the listener table and the calls made from it.
 */
#include "remote/instrument_events.h"

#include <algorithm>
#include <utility>

std::uint64_t InstrumentEventLog::Append(std::string_view kind, std::string detail) {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    number = ++newest_;
    events_.push_back({number, std::string(kind), std::move(detail)});
    if (events_.size() > KEPT) {
      events_.pop_front();
    }
  }
  // mutex_ is released by now, so a listener may call Newest() or After().
  Tell();
  return number;
}

void InstrumentEventLog::NotifyChanged() {
  Tell();
}

std::uint64_t InstrumentEventLog::Newest() const {
  std::lock_guard lock(mutex_);
  return newest_;
}

std::optional<InstrumentEvent> InstrumentEventLog::After(std::uint64_t after) const {
  std::lock_guard lock(mutex_);
  // Numbers rise along the deque, so the first match is the oldest one still kept.
  const auto next = std::find_if(events_.begin(), events_.end(),
                                 [after](const InstrumentEvent& e) { return e.number > after; });
  if (next == events_.end()) {
    return std::nullopt;
  }
  return *next;
}

std::uint64_t InstrumentEventLog::Subscribe(Listener listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_.emplace(++lastListener_, std::move(listener));
  return lastListener_;
}

void InstrumentEventLog::Unsubscribe(std::uint64_t id) {
  std::lock_guard lock(listenersMutex_);
  listeners_.erase(id);
}

void InstrumentEventLog::Tell() {
  std::lock_guard lock(listenersMutex_);
  for (const auto& [id, listener] : listeners_) {
    listener();
  }
}
