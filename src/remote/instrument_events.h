#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// One event a client of the instrument port can wait for.
struct InstrumentEvent {
  std::uint64_t number = 0;  // counts up from 1 per program run
  std::string kind;          // STATE, SETTINGS, COOLED, REFUSED, LINK_LOST, LINK_FOUND
  std::string detail;
};

// The events of a program run, numbered, with the newest KEPT of them kept for clients that
// read them later, and the listeners told of every event and of every change of the status
// (a change may leave the run's one word as it was, and a WAIT? checks it again). Thread-safe.
class InstrumentEventLog {
 public:
  static constexpr std::size_t KEPT = 1024;
  using Listener = std::function<void()>;

  // Records an event and tells the listeners; returns its number.
  std::uint64_t Append(std::string_view kind, std::string detail);
  // Tells the listeners that the status may have changed.
  void NotifyChanged();
  // The number of the newest event; 0 before any.
  std::uint64_t Newest() const;
  // The oldest event kept that is numbered after `after`; none when there is none yet.
  std::optional<InstrumentEvent> After(std::uint64_t after) const;

  // A listener is called on the thread that appended or notified, must not block, and must not
  // subscribe or unsubscribe. Returns the id Unsubscribe takes.
  std::uint64_t Subscribe(Listener listener);
  // Once it returns the listener is not called any more.
  void Unsubscribe(std::uint64_t id);

 private:
  void Tell();

  mutable std::mutex mutex_;
  std::deque<InstrumentEvent> events_;
  std::uint64_t newest_ = 0;
  // Held while listeners are called, so that an Unsubscribe returning means no call runs.
  std::mutex listenersMutex_;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t lastListener_ = 0;
};
