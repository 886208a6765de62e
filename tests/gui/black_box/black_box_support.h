#pragma once

// Helpers of the tests that run the real KORVENT and korventctl programs.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <asio.hpp>
#include <cstdint>
#include <filesystem>
#include <string>

struct ToolRun {
  int exitCode = -1;
  std::string out;
};

// Runs a program to its end (at most a minute); its standard output and error together.
inline ToolRun RunTool(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  ToolRun run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.exitCode = process.exitCode();
  run.out =
      process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString();
  return run;
}

// How often what occurs in text.
inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// A TCP port that is free right now.
inline std::uint16_t FreePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, {asio::ip::tcp::v4(), 0});
  const std::uint16_t port = probe.local_endpoint().port();
  probe.close();
  return port;
}

// Writes the shipped configuration with the remote port replaced to target (scrambled); the
// error text, or "" on success.
inline std::string WriteConfigWithPort(const QString& korventctl, std::uint16_t port,
                                       const std::filesystem::path& target) {
  const ToolRun decoded =
      RunTool(korventctl, {"config", "decode", "-i", QString(KORVENT_DEFAULT_CONFIG)});
  if (decoded.exitCode != 0) {
    return "decode: " + decoded.out;
  }
  std::string plain = decoded.out;
  const std::string from = "\"remote_port_number\" value=\"31500\"";
  const auto at = plain.find(from);
  if (at == std::string::npos) {
    return "no remote port in the shipped configuration";
  }
  plain.replace(at, from.size(), "\"remote_port_number\" value=\"" + std::to_string(port) + "\"");
  QProcess encode;
  encode.start(korventctl, {"config", "encode", "-o", QString::fromStdString(target.string())});
  encode.write(plain.data(), static_cast<qint64>(plain.size()));
  encode.closeWriteChannel();
  if (!encode.waitForFinished(60000) || encode.exitCode() != 0) {
    return "encode: " + encode.readAllStandardError().toStdString();
  }
  return "";
}
