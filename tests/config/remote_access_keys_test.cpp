// The keys of who may connect to the remote-control ports: read with their defaults, never
// written back (a configuration the operator cannot change must be readable as it is).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "config_test_file.h"

namespace {

std::string Text(bool value) {
  return value ? "true" : "false";
}

// Joins the return code and the output value, so that one string shows both. The 7 is a marker
// that no case stores: "2/7" means a rejected value left the output untouched, while "1/5025"
// means a missing key still had the default written to it.
std::string Port(const AppConfig& config) {
  std::uint32_t port = 7;
  const int code = config.GetInstrumentPort(port);
  return std::to_string(code) + "/" + std::to_string(port);
}

struct KeyCase {
  const char* name;
  std::string_view key;
  std::optional<std::string> stored;
  // Wraps the getter under test and turns its result into text, so that ports, switches and
  // strings fit one table.
  std::function<std::string(const AppConfig&)> read;
  std::string result;
};

TEST(RemoteAccessKeys, ReadWithTheirDefaultsAndWriteNothing) {
  auto enabled = [](const AppConfig& c) { return Text(c.GetInstrumentPortEnabled()); };
  auto peers = [](const AppConfig& c) { return c.GetRemoteAllowedPeers(); };
  auto bind = [](const AppConfig& c) { return c.GetRemoteBindAddress(); };
  auto stopOnDisconnect = [](const AppConfig& c) { return Text(c.GetRemoteStopOnDisconnect()); };
  using A = AppConfig;
  // A malformed port is reported through its code, but a malformed switch silently reads as false,
  // the same as a missing one. Peers and the bind address are passed on as stored, so whoever uses
  // the peer list has to cope with an entry such as 10.0.0.300.
  const KeyCase cases[] = {
      {"port", A::INSTRUMENT_PORT, "5026", Port, "0/5026"},
      {"port with blanks", A::INSTRUMENT_PORT, " 5025 ", Port, "0/5025"},
      {"port 0", A::INSTRUMENT_PORT, "0", Port, "0/0"},
      {"port 65535", A::INSTRUMENT_PORT, "65535", Port, "0/65535"},
      {"port missing", A::INSTRUMENT_PORT, std::nullopt, Port, "1/5025"},
      {"port 65536", A::INSTRUMENT_PORT, "65536", Port, "2/7"},
      {"port negative", A::INSTRUMENT_PORT, "-1", Port, "2/7"},
      {"port malformed", A::INSTRUMENT_PORT, "50x5", Port, "2/7"},
      {"port empty", A::INSTRUMENT_PORT, "", Port, "2/7"},
      {"enabled", A::INSTRUMENT_PORT_ENABLED, "true", enabled, "true"},
      {"enabled True", A::INSTRUMENT_PORT_ENABLED, " True ", enabled, "true"},
      {"enabled false", A::INSTRUMENT_PORT_ENABLED, "false", enabled, "false"},
      {"enabled missing", A::INSTRUMENT_PORT_ENABLED, std::nullopt, enabled, "false"},
      {"enabled malformed", A::INSTRUMENT_PORT_ENABLED, "yes", enabled, "false"},
      {"peers", A::REMOTE_ALLOWED_PEERS, "10.0.0.0/8, ::1", peers, "10.0.0.0/8, ::1"},
      {"peers missing", A::REMOTE_ALLOWED_PEERS, std::nullopt, peers, ""},
      {"peers malformed are given as stored", A::REMOTE_ALLOWED_PEERS, "10.0.0.300", peers,
       "10.0.0.300"},
      {"bind", A::REMOTE_BIND_ADDRESS, "127.0.0.1", bind, "127.0.0.1"},
      {"bind empty", A::REMOTE_BIND_ADDRESS, "", bind, ""},
      {"bind missing", A::REMOTE_BIND_ADDRESS, std::nullopt, bind, "0.0.0.0"},
      {"stop on disconnect", A::REMOTE_STOP_ON_DISCONNECT, "TRUE", stopOnDisconnect, "true"},
      {"stop on disconnect missing", A::REMOTE_STOP_ON_DISCONNECT, std::nullopt, stopOnDisconnect,
       "false"},
      {"stop on disconnect malformed", A::REMOTE_STOP_ON_DISCONNECT, "1", stopOnDisconnect,
       "false"},
  };
  ConfigTestFile file;
  // One object serves the whole table although the file is replaced for each case, so the getters
  // have to return what the file holds at the time of the call, not what it held at construction.
  const AppConfig config(file.Path(), NumberFormat('.', ','));
  for (const KeyCase& c : cases) {
    // The unrelated entry keeps the document from being empty when the key under test is left out.
    const std::string entries =
        ConfigTestFile::Entry("other", "1") +
        (c.stored ? ConfigTestFile::Entry(c.key, *c.stored) : std::string());
    file.Store(ConfigTestFile::Document(entries));
    // Taken after Store and before the getter runs, so a difference afterwards can only come from
    // the read, for instance from a default being written back for a missing key.
    const std::string before = ScratchDir::Read(file.Path());
    EXPECT_EQ(c.read(config), c.result) << c.name;
    EXPECT_EQ(ScratchDir::Read(file.Path()), before) << c.name << ": file rewritten";
  }
}

// A file that cannot be read is not "no restriction": the caller learns that the list could not
// be read. (A file that reads but is broken has every key absent, and so also
// remote_management_allowed and instrument_port_enabled: neither port opens.)
TEST(RemoteAccessKeys, AFileThatCannotBeReadIsAnErrorNotTheDefault) {
  ConfigTestFile file;
  // The parent directory does not exist, so opening the file must fail. Constructing the object is
  // outside the expectations below: it has to succeed, and the error appears only when a getter is
  // called.
  const AppConfig config(file.Dir() / "missing" / "KORVENT.kcfg");
  EXPECT_THROW(config.GetRemoteAllowedPeers(), std::filesystem::filesystem_error);
  EXPECT_THROW(config.GetRemoteBindAddress(), std::filesystem::filesystem_error);
  EXPECT_THROW(config.GetInstrumentPortEnabled(), std::filesystem::filesystem_error);
}

}  // namespace
