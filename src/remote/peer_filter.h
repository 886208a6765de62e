#pragma once

#include <array>
#include <asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which peers may connect to the remote-control ports: the configuration's remote_allowed_peers
// (docs/config.md). Checked when a connection is accepted, before a byte of it is read.
class PeerFilter {
 public:
  // Parses a list of IPv4/IPv6 addresses and CIDR ranges ("192.168.1.0/24", "10.0.0.7", "::1",
  // "fd00::/8") separated by commas and/or white space. Empty (or only white space): any peer.
  // Returns none and sets *error (when error is not nullptr) to a text naming the bad entry for
  // a malformed list: an entry that is no address, a prefix length that is not a number or above
  // 32 (IPv4) or 128 (IPv6), an IPv6 scope id (the filter matches addresses, not interfaces).
  // A range whose address has host bits set ("192.168.1.7/24") is taken as the range it lies in
  // (192.168.1.0/24): whoever wrote it meant the network, and refusing it would keep a server
  // shut over a detail. An IPv4-mapped IPv6 entry ("::ffff:10.0.0.7") is the IPv4 address.
  static std::optional<PeerFilter> Parse(std::string_view list, std::string* error);

  // True for an empty list.
  bool AllowsAny() const { return ranges_.empty(); }

  // Whether peer lies in one of the ranges. An IPv4-mapped IPv6 peer (::ffff:a.b.c.d, how a
  // dual-stack socket sees an IPv4 client) is matched as the IPv4 address.
  bool Allows(const asio::ip::address& peer) const;

  // The list as parsed, normalised ("10.0.0.0/8, 192.168.1.7, fd00::/8": host bits cleared, a
  // single address without its prefix length, IPv6 in its short form), for the message window;
  // "any" when empty.
  std::string Text() const;

 private:
  // Every range is kept in the IPv6 space (an IPv4 range as its IPv4-mapped range), so that one
  // comparison serves both families.
  struct Range {
    std::array<std::uint8_t, 16> network{};
    unsigned prefix = 0;  // of the 128 bits
    bool ipv4 = false;    // written as IPv4 (prefix counts 96 + the IPv4 prefix)
  };

  static std::optional<Range> ParseRange(std::string_view entry, std::string* error);
  static std::string RangeText(const Range& range);

  std::vector<Range> ranges_;
};

// The address the remote-control ports listen on: the configuration's remote_bind_address.
// Empty (or only white space) is 0.0.0.0, every IPv4 address of the computer. Returns none and
// sets *error (when error is not nullptr) for a text that is not one IPv4 or IPv6 address.
std::optional<asio::ip::address> ParseBindAddress(std::string_view text, std::string* error);
