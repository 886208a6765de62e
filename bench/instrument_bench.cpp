// The remote ports' own cost on loopback, with applications that answer at once: what a lab
// script sees of the instrument port (queries per second, the latency of a small query while
// another client reads the settings in a loop), and how long the binary port takes to pass a
// STOP from a fresh connection to the application and back while the other connections are
// open. That last figure adds to the unit's own stop time, and the sum should stay within the
// unit's stop time + 100 ms: the overhead has to be far below 100 ms. The clients block on their
// sockets, so every figure is wall-clock time, not the CPU time of the benchmark's thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "remote/client_request_queue.h"
#include "remote/instrument_application.h"
#include "remote/instrument_server.h"
#include "remote/remote_application.h"
#include "remote/remote_client.h"
#include "remote/remote_codes.h"
#include "remote/remote_server.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds WAIT{10000};

// A settings file of a few KB, lines and all, as SETTings? sends it.
std::string SettingsFileOfAFewKb() {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings version=\"1.1\">\n";
  for (int channel = 1; text.size() < 4096; ++channel) {
    text += "  <channel number=\"" + std::to_string(channel) +
            "\" delay=\"0.000125\" width=\"0.0000025\" enabled=\"true\"/>\n";
  }
  return text + "</settings>\n";
}

// Set up and idle; every reader answers from memory and every operation returns at once.
class ImmediateInstrumentApplication : public IInstrumentApplication {
 public:
  InstrumentSnapshot Snapshot() const override { return {RunState::Set, 0, 17, 4711}; }
  std::string SettingsFileText() const override { return settings_; }
  std::optional<std::string> SettingsHash() const override { return std::string(64, 'c'); }
  std::optional<std::string> ChannelLimitsText(int) const override { return "dc=0.1,tc=10"; }
  std::optional<InstrumentError> InstrumentLoad(const std::string&) override { return {}; }
  std::optional<InstrumentError> InstrumentStart() override { return {}; }
  std::optional<InstrumentError> InstrumentStop() override { return {}; }
  InstrumentEventLog& Events() override { return events_; }
  void AppendText(std::string_view) override {}

 private:
  const std::string settings_ = SettingsFileOfAFewKb();
  InstrumentEventLog events_;
};

// A script's blocking client of the instrument port.
class BlockingLineClient {
 public:
  bool Connect(std::uint16_t port) {
    asio::error_code error;
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
    return !error;
  }

  bool Send(const std::string& line) {
    asio::error_code error;
    asio::write(socket_, asio::buffer(line), error);
    return !error;
  }

  std::optional<std::string> ReadLine() {
    asio::error_code error;
    const std::size_t end = asio::read_until(socket_, asio::dynamic_buffer(buffer_), '\n', error);
    if (error) {
      return std::nullopt;
    }
    std::string line = buffer_.substr(0, end - 1);
    buffer_.erase(0, end);
    return line;
  }

  // A definite-length block and its LF, read by its length; its size in bytes, none on error.
  std::optional<std::size_t> ReadBlock() {
    if (!Fill(2) || buffer_[0] != '#') {
      return std::nullopt;
    }
    const auto digits = static_cast<std::size_t>(buffer_[1] - '0');
    if (!Fill(2 + digits)) {
      return std::nullopt;
    }
    const std::size_t length = std::stoul(buffer_.substr(2, digits));
    const std::size_t whole = 2 + digits + length + 1;
    if (!Fill(whole)) {
      return std::nullopt;
    }
    buffer_.erase(0, whole);
    return length;
  }

  bool Query(const std::string& line) { return Send(line + "\n") && ReadLine().has_value(); }

 private:
  bool Fill(std::size_t bytes) {
    asio::error_code error;
    if (buffer_.size() < bytes) {
      asio::read(socket_, asio::dynamic_buffer(buffer_),
                 asio::transfer_at_least(bytes - buffer_.size()), error);
    }
    return !error;
  }

  asio::io_context io_;
  tcp::socket socket_{io_};
  std::string buffer_;
};

// The median, the 99th percentile and the slowest of the samples, as counters in microseconds.
void ReportLatencies(benchmark::State& state, std::vector<double> micros) {
  if (micros.empty()) {
    return;
  }
  std::sort(micros.begin(), micros.end());
  const auto at = [&micros](double share) {
    return micros[static_cast<std::size_t>(share * static_cast<double>(micros.size() - 1))];
  };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
}

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A running instrument port with its own request thread.
struct InstrumentPort {
  ImmediateInstrumentApplication app;
  ClientRequestQueue requests;
  InstrumentServer server{app, requests};
};

// ---- Instrument port --------------------------------------------------------------------------

void BM_InstrumentIdnQueries(benchmark::State& state) {
  InstrumentPort port;
  BlockingLineClient client;
  if (!port.server.Listen(0) || !client.Connect(port.server.BoundPort())) {
    state.SkipWithError("cannot connect");
    return;
  }
  for (auto _ : state) {
    if (!client.Query("*IDN?")) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InstrumentIdnQueries)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A second client reads SETTings? in a loop (argument 1) or is not there (0): what the first
// client's STATe? waits for the other connection on the same network thread.
void BM_InstrumentStateWhileSettingsAreRead(benchmark::State& state) {
  InstrumentPort port;
  BlockingLineClient client;
  BlockingLineClient reader;
  if (!port.server.Listen(0) || !client.Connect(port.server.BoundPort()) ||
      !reader.Connect(port.server.BoundPort())) {
    state.SkipWithError("cannot connect");
    return;
  }
  std::atomic<bool> reading{state.range(0) != 0};
  std::atomic<std::int64_t> blocks{0};
  std::thread hammer([&] {
    while (reading && reader.Send("SETTings?\n") && reader.ReadBlock()) {
      ++blocks;
    }
  });
  std::vector<double> micros;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!client.Query("STATe?")) {
      state.SkipWithError("no answer");
      break;
    }
    micros.push_back(MicrosSince(start));
  }
  reading = false;
  hammer.join();
  ReportLatencies(state, std::move(micros));
  state.counters["settings_blocks_per_s"] =
      benchmark::Counter(static_cast<double>(blocks.load()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstrumentStateWhileSettingsAreRead)
    ->ArgName("settings_reader")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// ---- Binary port ------------------------------------------------------------------------------

// In remote mode and set up; STOP and the rest return at once, without a UI thread in between.
class ImmediateRemoteApplication : public IRemoteApplication {
 public:
  ApplicationState GetApplicationState() const override { return ApplicationStateSet; }
  bool IsRemoteModeEnabled() const override { return true; }
  RemoteStatus GetRemoteStatus() const override { return {RunState::Set, 0, 1, true}; }
  int RemoteStartWithDelegate(bool, std::stop_token) override { return REMOTE_ERROR_NONE; }
  int RemoteChangeStateWithDelegate(AppStateCont, std::stop_token) override {
    return REMOTE_ERROR_NONE;
  }
  int RemoteLoadFileWithDelegate(const std::string&, std::stop_token) override { return 0; }
  void AppendText(std::string_view) override {}
};

// Counts the connections the server has ended, so that the next fresh connection finds its
// slot free instead of the backlog.
class EndedConnections {
 public:
  void Add() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }

  bool WaitFor(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, WAIT, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

bool Stops(RemoteClient& client) {
  if (!client.Send(RemoteClient::StopRequest(), WAIT).empty()) {
    return false;
  }
  const RemoteReplyResult reply = client.ReadReply(WAIT);
  return reply.status == RemoteReplyStatus::Received && reply.code == REMOTE_ERROR_NONE;
}

// Time from sending STOP on a fresh connection to its reply, with argument-many other
// connections open and idle (7: the port is full with the fresh one). Connecting and closing are
// not timed.
void BM_RemoteStopOnAFreshConnection(benchmark::State& state) {
  ImmediateRemoteApplication app;
  // Before the server: its network thread counts the connections it ends until it has stopped.
  EndedConnections ended;
  RemoteServer server(app);
  server.SetConnectionEnded([&ended](const RemoteClientId&) { ended.Add(); });
  if (!server.Listen(0)) {
    state.SkipWithError("cannot listen");
    return;
  }
  std::vector<std::unique_ptr<RemoteClient>> idle;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    idle.push_back(std::make_unique<RemoteClient>());
    // One exchange each: the server has taken the connection, it is not in the backlog.
    if (!idle.back()->Connect("127.0.0.1", server.BoundPort(), WAIT).empty() ||
        !Stops(*idle.back())) {
      state.SkipWithError("cannot open the idle connections");
      return;
    }
  }
  std::vector<double> micros;
  std::uint64_t closed = 0;
  for (auto _ : state) {
    RemoteClient fresh;
    if (!fresh.Connect("127.0.0.1", server.BoundPort(), WAIT).empty()) {
      state.SkipWithError("cannot connect");
      break;
    }
    const Clock::time_point start = Clock::now();
    const bool stopped = Stops(fresh);
    const double took = MicrosSince(start);
    if (!stopped) {
      state.SkipWithError("no reply");
      break;
    }
    state.SetIterationTime(took / 1e6);
    micros.push_back(took);
    fresh.Close();
    if (!ended.WaitFor(++closed)) {
      state.SkipWithError("the closed connection was not ended");
      break;
    }
  }
  ReportLatencies(state, std::move(micros));
}
BENCHMARK(BM_RemoteStopOnAFreshConnection)
    ->ArgName("idle")
    ->Arg(0)
    ->Arg(7)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
