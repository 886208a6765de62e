#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "controlunit/d2xx.h"

class SimulatedD2xx;

// Serves one simulated control unit on a pseudo-terminal, so that programs reach it through the
// serial backend as if it sat behind a USB-serial tty. Bytes written to the terminal go to the
// unit; its replies come back at the line's speed. Unplugging closes the terminal (an open
// port hangs up, as when a USB device vanishes) and removes the link; plugging in opens a new
// terminal and points the link at it. The server is driven from one thread (Serve).
class PtyUnitServer {
 public:
  // What the owner asks for between rounds.
  enum class Request { None, Unplug, Replug, Stop };
  // Reports "pty PATH" when a terminal is ready and "unplugged" when it is gone.
  using Events = std::function<void(const std::string& event)>;
  // Frames crossing the terminal: 'W' towards the unit, 'R' its replies (grouped per burst).
  using Trace = std::function<void(char direction, std::span<const std::uint8_t> bytes)>;

  // unit: its device 0 is served. link: a symlink to the terminal to keep up to date.
  PtyUnitServer(SimulatedD2xx& unit, std::optional<std::filesystem::path> link, Events events = {},
                Trace trace = {});
  ~PtyUnitServer();
  PtyUnitServer(const PtyUnitServer&) = delete;
  PtyUnitServer& operator=(const PtyUnitServer&) = delete;

  // Opens the terminal and the unit's device; throws std::runtime_error with the reason.
  void Plug();
  // Closes the terminal and unplugs the unit's device; does nothing when unplugged.
  void Unplug();
  // Plugs the unit's device back and opens a new terminal.
  void Replug();

  // The terminal's path, empty while unplugged.
  std::filesystem::path PtyPath() const { return ptyPath_; }

  // Moves bytes both ways, waiting up to `wait` for the first; returns after one round.
  void Pump(std::chrono::milliseconds wait);

  // Plugs in and serves until nextRequest() says Stop, acting on Unplug and Replug.
  void Serve(const std::function<Request()>& nextRequest);

 private:
  void ClosePty();
  bool LineIs38400_8N1() const;
  void TraceBytes(char direction, std::span<const std::uint8_t> bytes);
  void FlushTrace();

  SimulatedD2xx& unit_;
  std::optional<std::filesystem::path> link_;
  Events events_;
  Trace trace_;
  int master_ = -1;
  int slave_ = -1;  // kept open so that the terminal lives between the client's opens
  std::filesystem::path ptyPath_;
  FT_HANDLE device_ = nullptr;
  std::vector<std::uint8_t> toTerminal_;  // replies the terminal has not taken yet
  char traceDirection_ = 0;
  std::vector<std::uint8_t> traceBytes_;
  std::chrono::steady_clock::time_point lastTraffic_{};
};
