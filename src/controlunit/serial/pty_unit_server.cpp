/*
 * Carries bytes between a pseudo-terminal and device 0 of a SimulatedD2xx, so that a client
 * opening the terminal talks to the simulated unit. Serve calls Plug once, then alternates between
 * taking a request and running one Pump round; master_ >= 0 is the mark of being plugged in.
 * Client bytes go from master_ straight to device_, while replies wait in toTerminal_ until the
 * terminal takes them. Both directions share one trace buffer, which is flushed when the direction
 * changes, after a quiet gap, and on stop, unplug and destruction.
 */
#include "controlunit/serial/pty_unit_server.h"

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "controlunit/simulator/simulated_d2xx.h"

namespace fs = std::filesystem;

namespace {

// How long after the last byte the server keeps polling finely (a reply may still be coming).
constexpr auto BUSY_AFTER_TRAFFIC = std::chrono::seconds(2);
// Poll step while busy: well below the time the link waits for a reply to complete.
constexpr auto BUSY_STEP = std::chrono::milliseconds(1);
// Bytes of one direction this far apart start a new trace line.
constexpr auto TRACE_GAP = std::chrono::milliseconds(30);

// Reads errno, so it must run right after the failed call, before any cleanup that could overwrite
// it.
std::runtime_error Failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PtyUnitServer::PtyUnitServer(SimulatedD2xx& unit, std::optional<fs::path> link, Events events,
                             Trace trace)
    : unit_(unit), link_(std::move(link)), events_(std::move(events)), trace_(std::move(trace)) {}

// Still uses unit_, which is only a reference: the unit must outlive the server. Unlike Unplug,
// this sends no event and leaves the unit's device plugged in.
PtyUnitServer::~PtyUnitServer() {
  FlushTrace();
  if (device_ != nullptr) {
    unit_.Close(device_);
  }
  ClosePty();
}

void PtyUnitServer::Plug() {
  if (master_ >= 0) {
    return;
  }
  // Checked before anything is opened, so that refusing leaves nothing to undo. A missing path or
  // an old symlink passes.
  if (link_) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(*link_, ec)) && !fs::is_symlink(fs::symlink_status(*link_))) {
      throw std::runtime_error(link_->string() + " exists and is not a symlink; not replacing it");
    }
  }
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) {
    throw Failure("cannot open a pseudo-terminal");
  }
  std::array<char, 128> name{};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name.data(), name.size()) != 0) {
    // Built before ClosePty, whose own calls may change errno.
    const auto error = Failure("cannot set up the pseudo-terminal");
    ClosePty();
    throw error;
  }
  // Pump reads until nothing is left; on a blocking descriptor its last read would wait for the
  // client.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  ptyPath_ = name.data();
  // Line settings belong to the terminal, not to a descriptor: this one sets them now and later
  // shows LineIs38400_8N1 what a client has chosen.
  slave_ = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  termios settings{};
  if (slave_ < 0 || tcgetattr(slave_, &settings) != 0) {
    const auto error = Failure("cannot open " + ptyPath_.string());
    ClosePty();
    throw error;
  }
  // Raw from the start: no echo or line editing before a client has set the line up.
  cfmakeraw(&settings);
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  tcsetattr(slave_, TCSANOW, &settings);

  if (device_ == nullptr) {
    FT_HANDLE device = nullptr;
    // The handle stays in a local until every setting has succeeded, so device_ never holds a
    // half-configured device.
    if (unit_.Open(0, &device) != FT_OK || unit_.SetTimeouts(device, 1, 0) != FT_OK ||
        unit_.SetBaudRate(device, POD_BAUD_RATE) != FT_OK ||
        unit_.SetDataCharacteristics(device, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE) != FT_OK) {
      if (device != nullptr) {
        unit_.Close(device);
      }
      ClosePty();
      throw std::runtime_error("the simulated unit cannot be opened");
    }
    device_ = device;
  }

  if (link_) {
    // Replace atomically, so that a client never sees the link missing or half made.
    const fs::path temporary = link_->string() + ".new";
    std::error_code ec;
    fs::remove(temporary, ec);
    fs::create_symlink(ptyPath_, temporary);
    fs::rename(temporary, *link_);
  }
  // Sent last, so that the link already leads to the new terminal when the owner hears of it.
  if (events_) {
    events_("pty " + ptyPath_.string());
  }
}

void PtyUnitServer::Unplug() {
  if (master_ < 0) {
    return;
  }
  FlushTrace();
  unit_.Unplug(0);
  if (device_ != nullptr) {
    unit_.Close(device_);  // FT_IO_ERROR while unplugged; the handle is released all the same
    device_ = nullptr;
  }
  ClosePty();
  // Replies meant for the old terminal must not reach the client of the next one.
  toTerminal_.clear();
  if (events_) {
    events_("unplugged");
  }
}

void PtyUnitServer::Replug() {
  if (master_ >= 0) {
    return;
  }
  // The unit comes first, because Plug opens its device 0 again.
  unit_.Replug(0);
  Plug();
}

void PtyUnitServer::ClosePty() {
  // Removes the link only while it still points at this terminal; one redirected elsewhere stays.
  // The comparison needs ptyPath_, which is therefore cleared last.
  if (link_ && !ptyPath_.empty()) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(*link_, ec)) &&
        fs::read_symlink(*link_, ec) == ptyPath_) {
      fs::remove(*link_, ec);
    }
  }
  // Closing the master hangs the terminal up for whoever still has it open.
  if (slave_ >= 0) {
    ::close(slave_);
    slave_ = -1;
  }
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
  ptyPath_.clear();
}

bool PtyUnitServer::LineIs38400_8N1() const {
  termios settings{};
  if (tcgetattr(slave_, &settings) != 0) {
    return false;
  }
  return cfgetospeed(&settings) == B38400 && (settings.c_cflag & CSIZE) == CS8 &&
         (settings.c_cflag & (PARENB | CSTOPB)) == 0;
}

void PtyUnitServer::Pump(std::chrono::milliseconds wait) {
  const auto now = std::chrono::steady_clock::now();
  // poll() watches only the terminal, so a reply from the unit does not wake it. With traffic 1 s
  // ago a wait of 50 ms shrinks to 1 ms; after 2 s of quiet it stays 50 ms.
  if (now - lastTraffic_ < BUSY_AFTER_TRAFFIC) {
    wait = std::min<std::chrono::milliseconds>(wait, BUSY_STEP);
  }
  // Sleeps while unplugged too, or the loop in Serve would spin.
  if (master_ < 0) {
    ::poll(nullptr, 0, static_cast<int>(wait.count()));
    return;
  }
  // POLLOUT is requested only while replies are pending: a terminal with room is nearly always
  // writable and would end each wait at once.
  pollfd terminal{master_, static_cast<short>(POLLIN | (toTerminal_.empty() ? 0 : POLLOUT)), 0};
  const int ready = ::poll(&terminal, 1, static_cast<int>(wait.count()));

  if (ready > 0 && (terminal.revents & POLLIN) != 0) {
    std::array<std::uint8_t, 4096> buffer{};
    ssize_t n = 0;
    while ((n = ::read(master_, buffer.data(), buffer.size())) > 0) {
      const std::span bytes(buffer.data(), static_cast<std::size_t>(n));
      // Set before the line check, so bytes that are then dropped count as traffic too.
      lastTraffic_ = std::chrono::steady_clock::now();
      // With other line settings the unit would see only noise.
      if (!LineIs38400_8N1()) {
        continue;
      }
      TraceBytes('W', bytes);
      std::uint32_t written = 0;
      unit_.Write(device_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
    }
  }

  std::uint32_t rx = 0;
  std::uint32_t tx = 0;
  std::uint32_t events = 0;
  if (unit_.GetStatus(device_, &rx, &tx, &events) == FT_OK && rx > 0) {
    std::vector<std::uint8_t> reply(rx);
    std::uint32_t got = 0;
    if (unit_.Read(device_, reply.data(), rx, &got) == FT_OK && got > 0) {
      reply.resize(got);
      TraceBytes('R', reply);
      toTerminal_.insert(toTerminal_.end(), reply.begin(), reply.end());
      lastTraffic_ = std::chrono::steady_clock::now();
    }
  }
  if (!toTerminal_.empty()) {
    // The terminal may take only a part: if it accepts 6 of 10 bytes, the last 4 stay in order for
    // the next round. After a failed write all of them stay.
    const ssize_t n = ::write(master_, toTerminal_.data(), toTerminal_.size());
    if (n > 0) {
      toTerminal_.erase(toTerminal_.begin(), toTerminal_.begin() + n);
    }
  }
  if (!traceBytes_.empty() && std::chrono::steady_clock::now() - lastTraffic_ > TRACE_GAP) {
    FlushTrace();
  }
}

// One request is taken per round, so on a quiet line it may wait about 50 ms. Stop leaves the
// terminal open; Unplug or the destructor closes it.
void PtyUnitServer::Serve(const std::function<Request()>& nextRequest) {
  Plug();
  for (;;) {
    switch (nextRequest()) {
      case Request::Stop:
        FlushTrace();
        return;
      case Request::Unplug:
        Unplug();
        break;
      case Request::Replug:
        Replug();
        break;
      case Request::None:
        break;
    }
    Pump(std::chrono::milliseconds(50));
  }
}

void PtyUnitServer::TraceBytes(char direction, std::span<const std::uint8_t> bytes) {
  if (!trace_) {
    return;
  }
  // Bursts W, W, R reach trace_ as one joined W block and then one R block.
  if (direction != traceDirection_) {
    FlushTrace();
    traceDirection_ = direction;
  }
  traceBytes_.insert(traceBytes_.end(), bytes.begin(), bytes.end());
}

void PtyUnitServer::FlushTrace() {
  if (trace_ && !traceBytes_.empty()) {
    trace_(traceDirection_, traceBytes_);
  }
  traceBytes_.clear();
  // 0 matches neither 'W' nor 'R', so the next burst sets its direction afresh.
  traceDirection_ = 0;
}

#endif  // _WIN32
