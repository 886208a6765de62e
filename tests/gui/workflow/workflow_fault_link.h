#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "controlunit/frame_decoder.h"
#include "controlunit/pod_codes.h"
#include "controlunit/simulator/simulated_d2xx.h"

// The simulated unit's link with faults aimed at one command, and optionally at one thread:
// "drop the reply to the next two state queries the UI thread makes". Every exchange of Pod
// holds the link lock from its write to its read, so arming the simulator's drop just before
// the chosen write cannot hit another thread's exchange.
class FaultLink final : public D2xx {
 public:
  explicit FaultLink(SimulatedD2xx& usb) : usb_(usb) {}

  // The replies to the next `count` commands `command`, written by `thread` (any when none),
  // are lost; the unit still carries the commands out.
  void DropRepliesTo(std::uint8_t command, int count,
                     std::optional<std::thread::id> thread = std::nullopt) {
    std::lock_guard lock(mutex_);
    command_ = command;
    left_ = count;
    thread_ = thread;
    threadName_.clear();
  }
  // The same for the commands written by the thread whose (system, cut) name starts with the
  // first 15 characters of threadName: a client's requests run on the remote listener thread.
  void DropRepliesOnThreadNamed(std::uint8_t command, int count, std::string_view threadName) {
    std::lock_guard lock(mutex_);
    command_ = command;
    left_ = count;
    thread_.reset();
    threadName_ = std::string(threadName.substr(0, 15));
  }
  // True while an armed drop has not been used up.
  bool Armed() const {
    std::lock_guard lock(mutex_);
    return left_ > 0;
  }
  // How many replies were dropped so far.
  int Dropped() const { return dropped_.load(); }

  // One valid reply that reached the program: the command it answered, its code (payload byte
  // 0: a state, an acknowledgement or a refusal), whether it was long enough to count as a
  // state answer, and when it was read.
  struct Heard {
    std::uint8_t command = 0;
    std::uint8_t code = 0;
    bool stateAnswer = false;
    std::chrono::steady_clock::time_point at;
  };
  // True when, between from and to, the program heard `command` answered with a code
  // `accepted` takes.
  template <typename Accepted>
  bool HeardBetween(std::uint8_t command, Accepted accepted,
                    std::chrono::steady_clock::time_point from,
                    std::chrono::steady_clock::time_point to) const {
    std::lock_guard lock(mutex_);
    for (const Heard& heard : heard_) {
      if (heard.command == command && heard.at >= from && heard.at <= to &&
          (command != POD_CMD_GET_STATE || heard.stateAnswer) && accepted(heard.code)) {
        return true;
      }
    }
    return false;
  }
  // Forgets the replies heard before `before`.
  void ForgetHeardBefore(std::chrono::steady_clock::time_point before) {
    std::lock_guard lock(mutex_);
    std::erase_if(heard_, [before](const Heard& heard) { return heard.at < before; });
  }

  FT_STATUS ListDevices(void* a1, void* a2, std::uint32_t flags) override {
    return usb_.ListDevices(a1, a2, flags);
  }
  FT_STATUS Open(int n, FT_HANDLE* h) override { return usb_.Open(n, h); }
  FT_STATUS OpenEx(void* a1, std::uint32_t flags, FT_HANDLE* h) override {
    return usb_.OpenEx(a1, flags, h);
  }
  FT_STATUS SetTimeouts(FT_HANDLE h, std::uint32_t r, std::uint32_t w) override {
    return usb_.SetTimeouts(h, r, w);
  }
  FT_STATUS SetBaudRate(FT_HANDLE h, std::uint32_t baud) override {
    return usb_.SetBaudRate(h, baud);
  }
  FT_STATUS SetDataCharacteristics(FT_HANDLE h, std::uint8_t w, std::uint8_t s,
                                   std::uint8_t p) override {
    return usb_.SetDataCharacteristics(h, w, s, p);
  }
  FT_STATUS Write(FT_HANDLE h, const void* buffer, std::uint32_t n,
                  std::uint32_t* written) override {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::lock_guard lock(mutex_);
    lastCommand_ = 0;
    if (n > PACKET_HEADER_LEN && bytes[1] == PACKET_TYPE_COMMAND) {
      lastCommand_ = bytes[PACKET_HEADER_LEN];
      if (left_ > 0 && bytes[PACKET_HEADER_LEN] == command_ &&
          (!thread_ || *thread_ == std::this_thread::get_id()) &&
          (threadName_.empty() || CurrentThreadName() == threadName_)) {
        --left_;
        ++dropped_;
        usb_.DropNextReplies(1);
      }
    }
    return usb_.Write(h, buffer, n, written);
  }
  FT_STATUS GetStatus(FT_HANDLE h, std::uint32_t* rx, std::uint32_t* tx,
                      std::uint32_t* events) override {
    return usb_.GetStatus(h, rx, tx, events);
  }
  FT_STATUS Read(FT_HANDLE h, void* buffer, std::uint32_t n, std::uint32_t* got) override {
    const FT_STATUS status = usb_.Read(h, buffer, n, got);
    if (status == FT_OK && got != nullptr && *got > 0) {
      FrameDecoder decoder;
      const auto frames =
          decoder.FeedAll(std::span(static_cast<const std::uint8_t*>(buffer), *got));
      std::lock_guard lock(mutex_);
      for (const FrameDecoder::DecodedFrame& frame : frames) {
        if (frame.type == PACKET_TYPE_COMMAND && !frame.payload.empty()) {
          heard_.push_back({lastCommand_, frame.payload[0], frame.payload.size() > 4,
                            std::chrono::steady_clock::now()});
        }
      }
    }
    return status;
  }
  FT_STATUS Close(FT_HANDLE h) override { return usb_.Close(h); }

 private:
  SimulatedD2xx& usb_;
  mutable std::mutex mutex_;
  std::uint8_t lastCommand_ = 0;
  std::vector<Heard> heard_;
  std::uint8_t command_ = 0;
  int left_ = 0;
  std::optional<std::thread::id> thread_;
  std::string threadName_;

  static std::string CurrentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
  }
  std::atomic<int> dropped_{0};
};
