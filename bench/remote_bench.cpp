// Round trip of one request on loopback: through the remote server with an application that
// answers at once, and through a bare blocking echo of the same bytes as the baseline. The
// difference is the server's own overhead per request.
#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "remote/remote_client.h"
#include "remote/remote_codes.h"
#include "remote/remote_server.h"

namespace {

constexpr std::chrono::milliseconds WAIT{10000};

// Always in the Set state; starting returns at once without a UI thread in between.
class ImmediateApplication : public IRemoteApplication {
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

void RoundTrips(benchmark::State& state, RemoteClient& client) {
  const std::vector<std::uint8_t> start = RemoteClient::StartRequest();
  for (auto _ : state) {
    if (!client.Send(start, WAIT).empty() ||
        client.ReadReply(WAIT).status != RemoteReplyStatus::Received) {
      state.SkipWithError("no reply");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RemoteServerRoundTrip(benchmark::State& state) {
  ImmediateApplication app;
  RemoteServer server(app);
  if (!server.Listen(0)) {
    state.SkipWithError("cannot listen");
    return;
  }
  RemoteClient client;
  if (!client.Connect("127.0.0.1", server.BoundPort(), WAIT).empty()) {
    state.SkipWithError("cannot connect");
    return;
  }
  RoundTrips(state, client);
}
BENCHMARK(BM_RemoteServerRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_LoopbackEchoRoundTrip(benchmark::State& state) {
  using asio::ip::tcp;
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::thread echo([&acceptor] {
    asio::io_context peerIo;
    tcp::socket peer(peerIo);
    asio::error_code error;
    acceptor.accept(peer, error);
    std::uint8_t request[5];
    const std::uint8_t reply = REMOTE_ERROR_NONE;
    while (!error && asio::read(peer, asio::buffer(request), error) == sizeof request) {
      asio::write(peer, asio::buffer(&reply, 1), error);
    }
  });
  RemoteClient client;
  if (client.Connect("127.0.0.1", acceptor.local_endpoint().port(), WAIT).empty()) {
    RoundTrips(state, client);
  } else {
    state.SkipWithError("cannot connect");
  }
  client.Close();
  echo.join();
}
BENCHMARK(BM_LoopbackEchoRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
